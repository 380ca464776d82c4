#!/usr/bin/env python3
"""Runs every benchmark peer on every workload, each (peer, workload) in a
fresh process, and writes the results.

  run.py --build DIR [--smoke] [--cpu N] [--docs DIR] [--peers A,B] [--workloads A,B]
         [--entry-options]

DIR holds the built programs (see scripts/bench.sh) and receives data/ and
results.json. --smoke runs ravczip and the floor only, on tiny sizes, and
checks the output instead of writing docs. --docs writes benchmarks.md and
benchmarks.png there. --cpu pins every process to that core. --peers and
--workloads run a subset while iterating: only the workload tables (the floor
always among the peers), no per-entry, allocator or retrieval figures, and
no docs. --entry-options runs only the entry options' section (stored
entries and levels 1, 6 and 9 against zlib alone), again without docs.
"""
import argparse
import hashlib
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MiB = 1 << 20

# name, description, input file, entries, entry size
FULL_WORKLOADS = [
    ("tiny", "65,535 tiny entries of 100 bytes", "text", 65535, 100),
    ("medium", "2,000 entries of 64 KiB", "text", 2000, 64 << 10),
    ("large", "one 64 MiB text entry", "text", 1, 64 * MiB),
    ("random", "one 16 MiB incompressible entry", "random", 1, 16 * MiB),
]
SMOKE_WORKLOADS = [
    ("tiny", "2,000 tiny entries of 100 bytes", "text", 2000, 100),
    ("medium", "16 entries of 64 KiB", "text", 16, 64 << 10),
    ("large", "one 1 MiB text entry", "text", 1, MiB),
    ("random", "one 1 MiB incompressible entry", "random", 1, MiB),
]
# CZIPDoActionEx's stored entries and levels, each against zlib alone doing
# the same work: workload, description, entries, entry size (of the text).
FULL_OPTION_WORKLOADS = [
    ("tiny", "65,535 tiny entries of 100 bytes", 65535, 100),
    ("large", "one 64 MiB text entry", 1, 64 * MiB),
]
SMOKE_OPTION_WORKLOADS = [
    ("tiny", "2,000 tiny entries of 100 bytes", 2000, 100),
    ("large", "one 1 MiB text entry", 1, MiB),
]
# mode, repetitions per process: a stored archive takes milliseconds, so it
# is built more often to steady its median.
ENTRY_MODES = (("stored", 15), ("1", 3), ("6", 3), ("9", 3))
FULL_FLAT = [1000, 10000, 100000]
SMOKE_FLAT = [100, 1000, 4000]
NATIVE = ("floor", "floor-plain", "ravczip", "libzip", "minizip")
ALL_PEERS = ("floor", "ravczip", "libzip", "minizip", "python-zipfile", "fflate", "jszip",
             "go-archive-zip", "java-zip")
ZLIB_PEERS = ("libzip", "minizip", "python-zipfile", "java-zip", "jszip")
# Host-side allocator settings (what a host may set with mallopt at start),
# given here through glibc's environment variables.
HOST_TUNED = {"MALLOC_TRIM_THRESHOLD_": str(64 * MiB)}
HOST_PADDED = {"MALLOC_TOP_PAD_": str(MiB)}
# A host that keeps the memory it frees: nothing goes back to the kernel, so
# a later archive writes into pages that are already mapped.
HOST_KEEPS_MEMORY = {"MALLOC_MMAP_THRESHOLD_": str(1 << 30), "MALLOC_TRIM_THRESHOLD_": str(1 << 30)}


def command(build, peer, path, count, size, reps, extra=()):
    common = [path, str(count), str(size), str(reps)]
    if peer in NATIVE or peer in ("ravczip-fixed", "retrieval") or peer.startswith(("ravczip-", "zlib-")):
        return [os.path.join(build, "ravczip-bench"), peer] + common + list(extra)
    if peer == "python-zipfile":
        return [sys.executable, os.path.join(HERE, "python", "zipfile_bench.py")] + common
    if peer in ("fflate", "jszip"):
        return ["node", os.path.join(HERE, "js", "bench.mjs"), peer] + common
    if peer == "go-archive-zip":
        return [os.path.join(build, "go-bench")] + common
    if peer == "java-zip":
        return ["java", "-cp", os.path.join(build, "java"), "ZipBench"] + common
    raise ValueError(peer)


def run_peer(args, peer, path, count, size, reps, expected_hash, extra=(), env_extra=None):
    argv = command(args.build, peer, path, count, size, reps, extra)
    if args.cpu is not None:
        argv = ["taskset", "-c", str(args.cpu)] + argv
    env = dict(os.environ)
    env.update(env_extra or {})
    started = time.time()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit("%s failed (exit %d): %s" % (peer, child.returncode, " ".join(argv)))
    result = json.loads(output.decode().strip().splitlines()[-1])
    if result["sha256"] != expected_hash:
        raise SystemExit("%s saw different input: %s, expected %s" % (peer, result["sha256"], expected_hash))
    result["process_max_rss_kb"] = usage.ru_maxrss
    result["process_minor_faults"] = usage.ru_minflt
    result["wall_seconds"] = time.time() - started
    return result


def input_hash(path, count, size):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read(count * size)).hexdigest()


def summarise(result):
    seconds = result["seconds"]
    result["first_s"] = statistics.median(result.get("first_seconds", seconds[:1]))
    result["median_s"] = statistics.median(seconds)
    mb = result["input_bytes"] / 1e6
    result["first_mbps"] = mb / result["first_s"]
    result["median_mbps"] = mb / result["median_s"]
    return result


def log(message):
    print(message, file=sys.stderr, flush=True)


def merge_rounds(runs):
    """One result from several fresh processes: all their repetitions, and
    the first repetition of each process as the first-archive figures."""
    merged = dict(runs[0])
    merged["seconds"] = [s for run in runs for s in run["seconds"]]
    merged["first_seconds"] = [run["seconds"][0] for run in runs]
    if "retrieval_seconds" in merged:
        merged["retrieval_seconds"] = [s for run in runs for s in run["retrieval_seconds"]]
    if "minor_faults" in merged:
        merged["minor_faults"] = [f for run in runs for f in run["minor_faults"]]
        merged["first_minor_faults"] = [run["minor_faults"][0] for run in runs]
        merged["later_minor_faults"] = [f for run in runs for f in run["minor_faults"][1:]]
    for key in ("peak_heap", "process_max_rss_kb", "max_rss_kb"):
        if key in merged:
            merged[key] = max(run[key] for run in runs)
    return merged


def run_workloads(args, files, workloads, peers, reps, rounds):
    results = {}
    for name, description, source, count, size in workloads:
        path = files[source]
        digest = input_hash(path, count, size)
        log("== %s: %s (sha256 %s...)" % (name, description, digest[:16]))
        # Peers take turns, round after round, so that a slow spell of the
        # machine does not fall on one peer alone.
        runs = {peer: [] for peer in peers}
        for _ in range(rounds):
            for peer in peers:
                runs[peer].append(run_peer(args, peer, path, count, size, reps, digest))
        rows = {}
        for peer in peers:
            result = summarise(merge_rounds(runs[peer]))
            rows[peer] = result
            log("   %-15s first %8.3f s  median %8.3f s  %8.2f MB/s  %10d bytes" % (
                peer, result["first_s"], result["median_s"], result["median_mbps"],
                result["archive_bytes"]))
        if "ravczip" in rows:
            fixed = run_peer(args, "ravczip-fixed", path, count, size, 1, digest,
                             extra=[str(rows["ravczip"]["archive_bytes"])])
            rows["ravczip-fixed"] = summarise(fixed)
        results[name] = {"description": description, "entries": count, "entry_size": size,
                         "sha256": digest, "peers": rows}
    return results


def run_entry_options(args, path, workloads, rounds):
    """Each mode on each workload: ravczip through CZIPDoActionEx and zlib
    alone, taking turns round after round like the peers above."""
    results = {}
    for name, description, count, size in workloads:
        digest = input_hash(path, count, size)
        log("== entry options, %s: %s" % (name, description))
        modes = {}
        for mode, reps in ENTRY_MODES:
            runs = {"zlib": [], "ravczip": []}
            for _ in range(rounds):
                for peer in runs:
                    runs[peer].append(run_peer(args, "%s-%s" % (peer, mode), path, count, size, reps, digest))
            rows = {peer: summarise(merge_rounds(runs[peer])) for peer in runs}
            # Once more with the host keeping its memory: what is left
            # without the page faults of fresh memory.
            for peer in ("zlib", "ravczip"):
                rows[peer + "-kept"] = summarise(run_peer(args, "%s-%s" % (peer, mode), path, count, size, reps,
                                                          digest, env_extra=HOST_KEEPS_MEMORY))
            modes[mode] = rows
            log("   %-6s zlib %8.2f MB/s, ravczip %8.2f MB/s: %.3f median, %.3f first, %.3f memory kept" % (
                mode, rows["zlib"]["median_mbps"], rows["ravczip"]["median_mbps"],
                rows["ravczip"]["median_mbps"] / rows["zlib"]["median_mbps"],
                rows["ravczip"]["first_mbps"] / rows["zlib"]["first_mbps"],
                rows["ravczip-kept"]["median_mbps"] / rows["zlib-kept"]["median_mbps"]))
        results[name] = {"description": description, "entries": count, "entry_size": size,
                         "sha256": digest, "modes": modes}
    sys.path.insert(0, HERE)
    import report
    problems = report.check_entry_options(results)
    if problems:
        raise SystemExit("entry options: " + "; ".join(problems))
    return results


def run_flatness(args, files, counts, reps):
    rows = []
    for count in counts:
        digest = input_hash(files["text"], count, 100)
        for peer in ("floor", "ravczip"):
            result = summarise(run_peer(args, peer, files["text"], count, 100, reps, digest))
            rows.append({"peer": peer, "entries": count,
                         "median_us_per_entry": result["median_s"] / count * 1e6,
                         "first_us_per_entry": result["first_s"] / count * 1e6})
            log("   flatness %-8s %7d entries: %.2f us/entry median" % (
                peer, count, rows[-1]["median_us_per_entry"]))
    return rows


def run_allocator_settings(args, files, count, reps):
    """The tiny workload under the host-side settings docs/development.md describes."""
    digest = input_hash(files["text"], count, 100)
    rows = []
    for label, env in (("glibc defaults", {}), ("M_TRIM_THRESHOLD 64 MiB", HOST_TUNED),
                       ("M_TOP_PAD 1 MiB", HOST_PADDED)):
        for peer in ("floor-plain", "ravczip"):
            result = summarise(run_peer(args, peer, files["text"], count, 100, reps, digest,
                                        env_extra=env))
            rows.append({"setting": label, "peer": peer, "first_s": result["first_s"],
                         "median_s": result["median_s"], "first_faults": result["minor_faults"][0],
                         "later_faults": statistics.median(result["minor_faults"][1:] or [0])})
            log("   %-24s %-8s first %.3f s (%d faults), median %.3f s" % (
                label, peer, result["first_s"], rows[-1]["first_faults"], result["median_s"]))
    return rows


def run_retrieval(args, files, size, reps):
    digest = input_hash(files["random"], 1, size)
    result = run_peer(args, "retrieval", files["random"], 1, size, reps, digest)
    mb = result["archive_bytes"] / 1e6
    result["retrieval_mbps"] = mb / statistics.median(result["retrieval_seconds"])
    result["memcpy_mbps"] = mb / statistics.median(result["memcpy_seconds"])
    result["retrieval_first_mbps"] = mb / result["retrieval_seconds"][0]
    log("   retrieval %.0f MB/s, memcpy %.0f MB/s" % (result["retrieval_mbps"], result["memcpy_mbps"]))
    return result


def tool_version(argv, pattern=r"(\d+(\.\d+)+)"):
    try:
        text = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        match = re.search(pattern, text.stdout + text.stderr)
        return match.group(1) if match else "?"
    except (OSError, subprocess.SubprocessError):
        return "?"


def npm_version(package):
    try:
        with open(os.path.join(HERE, "js", "node_modules", package, "package.json")) as handle:
            return json.load(handle)["version"]
    except OSError:
        return "?"


def machine():
    lscpu = subprocess.run(["lscpu"], capture_output=True, text=True).stdout
    fields = dict(line.split(":", 1) for line in lscpu.splitlines() if ":" in line)
    with open("/proc/meminfo") as handle:
        memory_kb = int(re.search(r"MemTotal:\s+(\d+)", handle.read()).group(1))
    import zlib
    return {
        "cpu": fields.get("Model name", "?").strip(),
        "cpus": fields.get("CPU(s)", "?").strip(),
        "threads_per_core": fields.get("Thread(s) per core", "?").strip(),
        "caches": ", ".join("%s %s" % (k.strip(), fields[k].strip()) for k in fields
                            if k.strip().startswith(("L1d", "L2", "L3"))),
        "memory_gib": round(memory_kb / (1 << 20), 1),
        "kernel": platform.release(),
        "glibc": platform.libc_ver()[1],
        "gcc": tool_version(["gcc", "--version"]),
        "zlib": zlib.ZLIB_RUNTIME_VERSION,
        "libzip": tool_version(["pkg-config", "--modversion", "libzip"]),
        "minizip": tool_version(["pkg-config", "--modversion", "minizip"]),
        "python": platform.python_version(),
        "node": tool_version(["node", "--version"]),
        "go": tool_version(["go", "version"]),
        "java": tool_version(["java", "-version"]),
        "fflate": npm_version("fflate"),
        "jszip": npm_version("jszip"),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--docs")
    parser.add_argument("--peers", help="comma-separated subset of the peers")
    parser.add_argument("--workloads", help="comma-separated subset of the workloads (tiny, medium, ...)")
    parser.add_argument("--entry-options", action="store_true",
                        help="only the stored entries and levels against zlib alone")
    args = parser.parse_args()
    subset = bool(args.peers or args.workloads or args.entry_options)
    if subset and args.docs:
        log("a subset of the benchmark: %s/benchmarks.md is left as it is" % args.docs)
        args.docs = None
    args.build = os.path.abspath(args.build)
    data = os.path.join(args.build, "data")
    started = time.time()

    sizes = ["--text-bytes", str(8 * MiB), "--random-bytes", str(4 * MiB)] if args.smoke else \
        ["--text-bytes", str(128 * MiB), "--random-bytes", str(64 * MiB)]
    subprocess.run([sys.executable, os.path.join(HERE, "gen_corpus.py"), "--out", data] + sizes,
                   check=True, stdout=sys.stderr)
    with open(os.path.join(data, "manifest.json")) as handle:
        manifest = json.load(handle)
    files = {"text": os.path.join(data, "text.bin"), "random": os.path.join(data, "random.bin")}

    if args.smoke:
        peers, reps, rounds, workloads, flat = ("floor", "ravczip"), 2, 1, SMOKE_WORKLOADS, SMOKE_FLAT
        retrieval_size, settings_count = 4 * MiB, 1000
        option_workloads, option_rounds = SMOKE_OPTION_WORKLOADS, 1
    else:
        peers, reps, rounds, workloads, flat = ALL_PEERS, 3, 2, FULL_WORKLOADS, FULL_FLAT
        retrieval_size, settings_count = 64 * MiB, 65535
        option_workloads, option_rounds = FULL_OPTION_WORKLOADS, 3
    if args.entry_options:
        run_entry_options(args, files["text"], option_workloads, option_rounds)
        log("entry options finished in %.0f s" % (time.time() - started))
        return 0
    if args.peers:
        wanted = [p for p in args.peers.split(",") if p]
        unknown = sorted(set(wanted) - set(ALL_PEERS))
        if unknown:
            parser.error("unknown peers: " + ", ".join(unknown))
        peers = tuple(p for p in ALL_PEERS if p == "floor" or p in wanted)
    if args.workloads:
        wanted = [w for w in args.workloads.split(",") if w]
        unknown = sorted(set(wanted) - {w[0] for w in workloads})
        if unknown:
            parser.error("unknown workloads: " + ", ".join(unknown))
        workloads = [w for w in workloads if w[0] in wanted]
    if subset:
        run_workloads(args, files, workloads, peers, reps, rounds)
        log("subset finished in %.0f s" % (time.time() - started))
        return 0
    results = {
        "manifest": manifest,
        "pinned_cpu": args.cpu,
        "reps": reps,
        "rounds": rounds,
        "workloads": run_workloads(args, files, workloads, peers, reps, rounds),
        "entry_options": run_entry_options(args, files["text"], option_workloads, option_rounds),
        "option_rounds": option_rounds,
        "flatness": run_flatness(args, files, flat, reps),
        "allocator_settings": run_allocator_settings(args, files, settings_count, 3),
        "retrieval": run_retrieval(args, files, retrieval_size, 7),
        "machine": machine(),
        "smoke": args.smoke,
    }
    results["duration_s"] = time.time() - started
    with open(os.path.join(args.build, "results.json"), "w") as handle:
        json.dump(results, handle, indent=1)
    sys.path.insert(0, HERE)
    import report
    if args.smoke:
        report.check_smoke(results)
    if args.docs:
        report.write_docs(results, args.docs, args.build)
    log("benchmark finished in %.0f s" % results["duration_s"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
