"""Turns results.json (written by run.py) into docs/benchmarks.md and a
chart, or, for the smoke run, into a check that every figure came out."""
import os
import statistics
import subprocess
import sys

import marked_section

MiB = 1 << 20
PEER_LABELS = {
    "floor": "zlib floor",
    "floor-plain": "zlib loop without guard",
    "ravczip": "ravczip",
    "libzip": "libzip",
    "minizip": "minizip",
    "python-zipfile": "Python zipfile",
    "fflate": "fflate",
    "jszip": "JSZip",
    "go-archive-zip": "Go archive/zip",
    "java-zip": "Java ZipOutputStream",
}
ZLIB_PEERS = ("libzip", "minizip", "python-zipfile", "java-zip", "jszip")
CHART_LABELS = {"python-zipfile": "Python", "go-archive-zip": "Go", "java-zip": "Java"}
COUNTED = ("floor", "floor-plain", "ravczip", "libzip", "minizip", "ravczip-fixed")
# Bytes the entry list holds per entry besides the name copy: the 56-byte
# central record with the list's growth slack of a quarter.
ENTRY_LIST_BYTES = 70
# The entry options' modes as the tables name them, and the least share of
# zlib alone's speed each should reach.
MODE_LABELS = {"stored": "stored", "1": "level 1", "6": "level 6", "9": "level 9"}
MODE_TARGETS = {"stored": 0.9, "1": 0.97, "6": 0.97, "9": 0.97}


def records_bytes(count):
    """What an archive of count entries named %06d.txt holds besides their
    data: a local header (30 bytes) and a central record (46) with the name
    each, the end record (22), and from 65535 entries on the ZIP64 end
    record and locator (56 + 20)."""
    names = sum(len("%06d.txt" % i) for i in range(count))
    return count * (30 + 46) + 2 * names + 22 + (56 + 20 if count >= 65535 else 0)


def check_entry_options(options):
    """ravczip and zlib alone did the same work: every mode reported, and the
    archive is zlib's data plus the records, to the byte (the same level and
    compressor, so the same deflate data; stored data unchanged)."""
    problems = []
    for name, workload in options.items():
        for mode in MODE_LABELS:
            rows = workload["modes"].get(mode)
            if rows is None or min(rows["zlib"]["seconds"] + rows["ravczip"]["seconds"]) <= 0:
                problems.append("%s: no result for %s" % (name, mode))
                continue
            data, archive = rows["zlib"]["archive_bytes"], rows["ravczip"]["archive_bytes"]
            expected = data + records_bytes(workload["entries"])
            if archive != expected:
                problems.append("%s %s: the archive has %d bytes, zlib's data and the records %d" % (
                    name, mode, archive, expected))
        stored = workload["modes"].get("stored")
        if stored and stored["zlib"]["archive_bytes"] != workload["entries"] * workload["entry_size"]:
            problems.append("%s: zlib alone did not copy every byte" % name)
    return problems


def check_smoke(results):
    """Fails when a figure is missing or absurd; never on a timing."""
    problems = []
    for name, workload in results["workloads"].items():
        peers = workload["peers"]
        for peer in ("floor", "ravczip", "ravczip-fixed"):
            row = peers.get(peer)
            if row is None or row["archive_bytes"] <= 0 or min(row["seconds"]) <= 0:
                problems.append("%s: no result for %s" % (name, peer))
        # The floor keeps memLevel 8 where ravczip may use larger tables for
        # incompressible data, which saves a few block headers: a margin.
        if peers["ravczip"]["archive_bytes"] <= 0.99 * peers["floor"]["archive_bytes"]:
            problems.append("%s: the archive is smaller than its raw deflate data" % name)
        if peers["ravczip-fixed"]["archive_bytes"] != peers["ravczip"]["archive_bytes"]:
            problems.append("%s: the fixed buffer gave another archive length" % name)
    if results["retrieval"]["archive_bytes"] <= 0:
        problems.append("retrieval: no archive")
    print(markdown_tables(results))
    if problems:
        sys.exit("benchmark smoke run: " + "; ".join(problems))
    print("smoke run complete: every peer and workload reported", file=sys.stderr)


def mb(value):
    return "%.2f" % value if value < 100 else "%.0f" % value


def size_text(value):
    if value >= 10 * MiB:
        return "%.1f MiB" % (value / MiB)
    if value >= 10 * 1024:
        return "%.0f KiB" % (value / 1024)
    return "%d B" % value


def memory_text(peer, row):
    if peer in COUNTED:
        return "%s heap, %.1f allocs/entry" % (size_text(row["peak_heap"]), row["allocations_per_entry"])
    return "%s RSS" % size_text(row["process_max_rss_kb"] * 1024)


def workload_table(workload):
    peers = workload["peers"]
    floor = peers["floor"]
    lines = [
        "| peer | MB/s median | MB/s first | vs floor median | vs floor first | archive bytes | memory | minor faults first / later |",
        "|---|---:|---:|---:|---:|---:|---|---:|",
    ]
    for peer, row in peers.items():
        if peer == "ravczip-fixed":
            continue
        faults = row.get("minor_faults")
        fault_text = "-"
        if faults:
            first = statistics.median(row.get("first_minor_faults", faults[:1]))
            later = row.get("later_minor_faults", faults[1:]) or [0]
            fault_text = "%d / %d" % (first, statistics.median(later))
        lines.append("| %s | %s | %s | %.3f | %.3f | %d | %s | %s |" % (
            PEER_LABELS.get(peer, peer), mb(row["median_mbps"]), mb(row["first_mbps"]),
            row["median_mbps"] / floor["median_mbps"], row["first_mbps"] / floor["first_mbps"],
            row["archive_bytes"], memory_text(peer, row), fault_text))
    return "\n".join(lines)


def memory_table(results):
    lines = ["| workload | archive | growable: peak heap | limit 2 x archive + 1 MiB | fixed: peak heap | "
             "limit buffer + 1 MiB + entry list |", "|---|---:|---:|---:|---:|---:|"]
    for name, workload in results["workloads"].items():
        grow = workload["peers"]["ravczip"]
        fixed = workload["peers"]["ravczip-fixed"]
        archive = grow["archive_bytes"]
        entry_list = workload["entries"] * (ENTRY_LIST_BYTES + 24)
        lines.append("| %s | %s | %s | %s | %s | %s |" % (
            name, size_text(archive), size_text(grow["peak_heap"]), size_text(2 * archive + MiB),
            size_text(fixed["peak_heap"]), size_text(archive + MiB + entry_list)))
    return "\n".join(lines)


def flatness_table(results):
    lines = ["| peer | entries | us/entry median | us/entry first |", "|---|---:|---:|---:|"]
    for row in results["flatness"]:
        lines.append("| %s | %d | %.2f | %.2f |" % (PEER_LABELS[row["peer"]], row["entries"],
                                                   row["median_us_per_entry"], row["first_us_per_entry"]))
    return "\n".join(lines)


def settings_table(results):
    lines = ["| host setting | peer | first archive | minor faults | later archives | minor faults |",
             "|---|---|---:|---:|---:|---:|"]
    for row in results["allocator_settings"]:
        lines.append("| %s | %s | %.3f s | %d | %.3f s | %d |" % (
            row["setting"], PEER_LABELS[row["peer"]], row["first_s"], row["first_faults"],
            row["median_s"], row["later_faults"]))
    return "\n".join(lines)


def retrieval_text(results):
    r = results["retrieval"]
    return ("CZIPGetBuffer of a finished %s archive: %.0f MB/s median (%.0f MB/s first), memcpy of the "
            "same length %.0f MB/s: ratio %.2f." % (
                size_text(r["archive_bytes"]), r["retrieval_mbps"], r["retrieval_first_mbps"],
                r["memcpy_mbps"], r["retrieval_mbps"] / r["memcpy_mbps"]))


def without_retrieval(row):
    """The median time of the ravczip runs less their CZIPGetBuffer part."""
    return statistics.median(s - r for s, r in zip(row["seconds"], row["retrieval_seconds"]))


def entry_options_table(workload):
    lines = ["| entries | zlib alone MB/s median | ravczip MB/s median | vs zlib median | vs zlib first | "
             "target | CZIPGetBuffer share | vs zlib without it | vs zlib, memory kept | zlib's data bytes | "
             "archive bytes |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for mode, label in MODE_LABELS.items():
        rows = workload["modes"][mode]
        zlib, rav = rows["zlib"], rows["ravczip"]
        lines.append("| %s | %s | %s | %.3f | %.3f | %.2f | %.0f%% | %.3f | %.3f | %d | %d |" % (
            label, mb(zlib["median_mbps"]), mb(rav["median_mbps"]), rav["median_mbps"] / zlib["median_mbps"],
            rav["first_mbps"] / zlib["first_mbps"], MODE_TARGETS[mode],
            100 * statistics.median(rav["retrieval_seconds"]) / rav["median_s"],
            zlib["median_s"] / without_retrieval(rav),
            rows["ravczip-kept"]["median_mbps"] / rows["zlib-kept"]["median_mbps"],
            zlib["archive_bytes"], rav["archive_bytes"]))
    return "\n".join(lines)


def entry_options_text(results):
    parts = []
    for name, workload in results.get("entry_options", {}).items():
        parts.append("### Entry options, %s: %s\n\nInput SHA-256 `%s`.\n\n%s\n" % (
            name, workload["description"], workload["sha256"], entry_options_table(workload)))
    return parts


def markdown_tables(results):
    parts = []
    for name, workload in results["workloads"].items():
        parts.append("### %s: %s\n\nInput SHA-256 `%s`, the same for every peer.\n\n%s\n" % (
            name, workload["description"], workload["sha256"], workload_table(workload)))
    parts.extend(entry_options_text(results))
    parts.append("### Cost per tiny entry as the archive grows\n\n" + flatness_table(results) + "\n")
    parts.append("### Peak heap of ravczip against the archive\n\n" + memory_table(results) + "\n")
    parts.append("### Retrieval\n\n" + retrieval_text(results) + "\n")
    parts.append("### Fresh process, first archive, and the host's allocator settings\n\n" +
                 settings_table(results) + "\n")
    return "\n".join(parts)


def targets(results):
    w = results["workloads"]
    lines = []
    ratios = []
    for name, workload in w.items():
        rav, floor = workload["peers"]["ravczip"], workload["peers"]["floor"]
        ratios.append("%s %.3f / %.3f" % (name, rav["median_mbps"] / floor["median_mbps"],
                                          rav["first_mbps"] / floor["first_mbps"]))
    lines.append("- At least 0.97 of the zlib floor (tiny entries: 1.10), median / first: " +
                 ", ".join(ratios) + ".")
    tiny = w["tiny"]["peers"]
    present = [p for p in ZLIB_PEERS if p in tiny]
    if present:
        best = max(present, key=lambda p: tiny[p]["median_mbps"])
        best_first = max(present, key=lambda p: tiny[p]["first_mbps"])
        lines.append("- Ahead of the zlib-based peers on tiny entries: ravczip / fastest of them = "
                     "%.2f median (%s), %.2f first (%s)." % (
                         tiny["ravczip"]["median_mbps"] / tiny[best]["median_mbps"], PEER_LABELS[best],
                         tiny["ravczip"]["first_mbps"] / tiny[best_first]["first_mbps"],
                         PEER_LABELS[best_first]))
        leads = []
        for name in ("medium", "large", "random"):
            peers = w[name]["peers"]
            top = max(present, key=lambda p: peers[p]["median_mbps"])
            leads.append("%s %s %+.1f%%" % (name, PEER_LABELS[top],
                                            100 * (peers[top]["median_mbps"] / peers["ravczip"]["median_mbps"] - 1)))
        lines.append("- Large entries, fastest zlib-based peer against ravczip (median; at most +3%): "
                     + ", ".join(leads) + ".")
    options = results.get("entry_options", {})
    for name, workload in options.items():
        ratios = []
        for mode, label in MODE_LABELS.items():
            zlib, rav = workload["modes"][mode]["zlib"], workload["modes"][mode]["ravczip"]
            ratios.append("%s %.3f / %.3f" % (label, rav["median_mbps"] / zlib["median_mbps"],
                                              rav["first_mbps"] / zlib["first_mbps"]))
        lines.append("- CZIPDoActionEx against zlib alone, %s, median / first (stored at least 0.9 of crc32 "
                     "plus memcpy, each level at least 0.97 of zlib): %s." % (workload["description"],
                                                                             ", ".join(ratios)))
    heap = []
    for name, workload in w.items():
        grow, fixed = workload["peers"]["ravczip"], workload["peers"]["ravczip-fixed"]
        archive = grow["archive_bytes"]
        heap.append("%s %.2f x archive + %s / fixed buffer + %s" % (
            name, grow["peak_heap"] / archive, size_text(max(0, grow["peak_heap"] - archive)),
            size_text(max(0, fixed["peak_heap"] - archive))))
    lines.append("- Peak heap (growable / fixed): " + "; ".join(heap) + ".")
    per_entry = [r["median_us_per_entry"] for r in results["flatness"] if r["peer"] == "ravczip"]
    lines.append("- Cost per tiny entry at %s entries: %s us, spread %.0f%% (limit 20%%)." % (
        " / ".join("{:,}".format(r["entries"]) for r in results["flatness"] if r["peer"] == "ravczip"),
        " / ".join("%.2f" % v for v in per_entry), 100 * (max(per_entry) / min(per_entry) - 1)))
    r = results["retrieval"]
    lines.append("- Retrieval against memcpy: %.2f (limit 0.8)." % (r["retrieval_mbps"] / r["memcpy_mbps"]))
    return "\n".join(lines)


def machine_text(results):
    m = results["machine"]
    pin = results["pinned_cpu"]
    return (
        "- CPU: %s, %s logical CPUs (%s threads per core); %s\n"
        "- Memory: %s GiB; Linux %s, glibc %s, gcc %s\n"
        "- zlib %s, libzip %s, minizip %s, Python %s, Node.js %s (fflate %s, JSZip %s), Go %s, Java %s\n"
        "- Every process pinned to CPU %s with taskset; %d rounds of fresh processes, %d repetitions "
        "each (first = median of the rounds' first archives; the entry options: %d rounds, 15 "
        "repetitions of a stored archive); "
        "text: %s bytes of %s text from /usr/include and /usr/share/doc, SHA-256 `%s`\n"
        "- The whole run took %.0f minutes." % (
            m["cpu"], m["cpus"], m["threads_per_core"], m["caches"], m["memory_gib"], m["kernel"],
            m["glibc"], m["gcc"], m["zlib"], m["libzip"], m["minizip"], m["python"], m["node"],
            m["fflate"], m["jszip"], m["go"], m["java"], "(none)" if pin is None else pin,
            results.get("rounds", 1), results["reps"], results.get("option_rounds", 1), "{:,}".format(results["manifest"]["text"]["bytes"]),
            results["manifest"]["text"]["kind"], results["manifest"]["text"]["sha256"],
            results["duration_s"] / 60))


def write_chart(results, docs, build):
    order = ["tiny", "medium", "large", "random"]
    peers = [p for p in PEER_LABELS if p in results["workloads"]["tiny"]["peers"]]
    data = os.path.join(build, "chart.dat")
    with open(data, "w") as handle:
        for peer in peers:
            rows = [results["workloads"][o]["peers"][peer] for o in order]
            handle.write('"%s" %s %s\n' % (CHART_LABELS.get(peer, PEER_LABELS[peer]), " ".join("%.4f" % r["median_mbps"] for r in rows),
                                           " ".join("%.4f" % r["first_mbps"] for r in rows)))
    titles = [results["workloads"][o]["description"] for o in order]
    script = """
set terminal pngcairo size 1400,900 font "DejaVu Sans,11"
set output '%(out)s'
set multiplot layout 2,1 title "ZIP writers building the same archives at level 9 (MB/s of input, log scale; higher is better)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [0.2:*]
set grid ytics
set key outside right top
set xtics nomirror
set ylabel "MB/s, median"
plot '%(data)s' using 2:xtic(1) title '%(t0)s', '' using 3 title '%(t1)s', '' using 4 title '%(t2)s', '' using 5 title '%(t3)s'
set ylabel "MB/s, first archive of a fresh process"
plot '%(data)s' using 6:xtic(1) title '%(t0)s', '' using 7 title '%(t1)s', '' using 8 title '%(t2)s', '' using 9 title '%(t3)s'
unset multiplot
""" % {"out": os.path.join(docs, "benchmarks.png"), "data": data,
       "t0": titles[0], "t1": titles[1], "t2": titles[2], "t3": titles[3]}
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def bindings_section(path):
    """The bindings driver's section of the current file, kept as it is:
    this run does not measure the bindings."""
    body = marked_section.read(path, marked_section.BINDINGS)
    if body is None:
        body = ("## Bindings against each language's own writer\n\n"
                "Not measured yet: run `bash scripts/bench-bindings.sh`.\n")
    return marked_section.block(marked_section.BINDINGS, body)


def write_docs(results, docs, build):
    os.makedirs(docs, exist_ok=True)
    write_chart(results, docs, build)
    template_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "benchmarks.md.in")
    with open(template_path) as handle:
        template = handle.read()
    path = os.path.join(docs, "benchmarks.md")
    text = (template.replace("@MACHINE@", machine_text(results))
            .replace("@TARGETS@", targets(results))
            .replace("@TABLES@", markdown_tables(results))
            .replace("@BINDINGS@", bindings_section(path)))
    with open(path, "w") as handle:
        handle.write(text)
