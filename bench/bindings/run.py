#!/usr/bin/env python3
"""The bindings benchmark: each language's ravczip binding against the ZIP
writer that language's users would otherwise reach for, on the same input.

  run.py --library LIB --build DIR [--cpu N] [--jvm-cpus N,M] [--rounds R]
         [--smoke] [--languages LANG,...] [--workloads NAME,...] [--docs FILE]

LIB is the shared library every binding loads (given to the programs as
RAVCZIP_LIBRARY). DIR receives the input files, the programs' builds, the
archives and results.json. --docs FILE puts the table into FILE (normally
docs/benchmarks.md) between <!-- bindings:begin --> and
<!-- bindings:end -->; bench/report.py keeps that section when it rewrites
the file. --smoke runs tiny workloads once, checks the archives and writes
no docs.

Program interface. Each language has one program under bench/bindings/LANG/,
called as

  PROGRAM WRITER WORKLOAD TEXT_FILE OUT_ZIP [ARCHIVES]

  WRITER    one of the writers the program offers; "ravczip" is the binding.
  WORKLOAD  COUNTxSIZE, e.g. 65535x100: COUNT entries of SIZE bytes; entry i
            is bytes [i*SIZE, (i+1)*SIZE) of TEXT_FILE, named "%06d.txt"
            (six digits, zero-padded), compressed with deflate at level 9.
  OUT_ZIP   where the program writes the finished archive, untimed.
  ARCHIVES  given to the programs of languages with a warm-up (Java's JIT
            compiler) only: build that many archives one after another in
            the process and report the first and the last.

The program reads its input and loads the library (a linked C host has it
loaded before main; a binding loads it with its first archive, which it
creates and closes for that) before the clock starts, then times building
one archive: from creating the writer to holding the finished archive in
memory as one byte array of its language (bytes, Buffer, byte[]). It
prints one JSON line on standard output:

  {"seconds": 1.234, "archive_bytes": 5678}

(with ARCHIVES, "seconds" is the first archive's time and "warm_seconds"
the last one's) and exits 0. The driver runs every (language, writer,
workload) in a fresh process, pinned with taskset to one core (the JVM to
--jvm-cpus, two cores: its compiler threads would otherwise take the core
from the program), all languages and writers taking turns within each of
--rounds rounds; it reads every archive back with Python's zipfile (names,
count and the concatenated contents against the input's SHA-256), records
the process's peak RSS, and reports the median time. The C program, which
calls the exports directly, is the row every binding is compared with:
it runs right before each language's block of every round, and a row's
"vs C" is the median of its times over those runs' (see run_all).

Adding a language: write its program, add a prepare function that builds it
under DIR and returns the program's argv prefix (or raises Unavailable with
the reason when its toolchain is missing), and add a Language to LANGUAGES.
"""
import argparse
import collections
import glob
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import textwrap
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import marked_section  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
ROOT = os.path.dirname(BENCH)
MiB = 1 << 20
JNA_JAR = "/usr/share/java/jna.jar"

# name, description, count, size. The empty entries give the cost of one
# call: what a binding adds to it, over the C program's, against what its
# language's bare FFI adds (BARE_FFI).
FULL_WORKLOADS = [("tiny", "65,535 entries of 100 bytes", 65535, 100),
                  ("large", "one 64 MiB text entry", 1, 64 * MiB),
                  ("empty", "200,000 empty entries", 200000, 0)]
SMOKE_WORKLOADS = [("tiny", "300 entries of 100 bytes", 300, 100),
                   ("large", "one 256 KiB text entry", 1, 256 << 10),
                   ("empty", "300 empty entries", 300, 0)]

# jvm: runs on --jvm-cpus and builds ARCHIVES archives per process.
Language = collections.namedtuple("Language", "name writers prepare jvm", defaults=(False,))
# Archives per JVM process: the first, then warm-up, the last reported as warmed.
JVM_ARCHIVES = 4
SMOKE_JVM_ARCHIVES = 2


class Unavailable(Exception):
    """A language's toolchain is missing; its rows are left out."""


def log(message):
    print(message, file=sys.stderr, flush=True)


def npm_ci(folder):
    """Installs the folder's locked packages unless node_modules already has
    them (npm records what it installed in node_modules/.package-lock.json)."""
    installed = os.path.join(folder, "node_modules", ".package-lock.json")
    locked = os.path.join(folder, "package-lock.json")
    if not os.path.exists(installed) or os.path.getmtime(installed) < os.path.getmtime(locked):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], cwd=folder, check=True,
                       stdout=sys.stderr)


def prepare_c(build):
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise Unavailable("no C compiler (cc) on the PATH")
    out = os.path.join(build, "c")
    os.makedirs(out, exist_ok=True)
    program = os.path.join(out, "bench")
    subprocess.run([compiler, "-O2", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(ROOT, "include"),
                    "-o", program, os.path.join(HERE, "c", "bench.c"), "-ldl"], check=True, stdout=sys.stderr)
    return [program]


def prepare_python(build):
    return [sys.executable, os.path.join(HERE, "python", "bench.py")]


def prepare_node(build):
    if not shutil.which("node") or not shutil.which("npm"):
        raise Unavailable("node or npm is missing")
    npm_ci(os.path.join(ROOT, "bindings", "node"))
    npm_ci(os.path.join(BENCH, "js"))
    return ["node", os.path.join(HERE, "node", "bench.js")]


def binding_sources(language, pattern):
    return sorted(glob.glob(os.path.join(ROOT, "bindings", language, pattern)))


def prepare_csharp(build):
    mcs, mono = shutil.which("mcs"), shutil.which("mono")
    if not mcs or not mono:
        raise Unavailable("mcs or mono is missing (Debian: mono-mcs, mono-runtime)")
    out = os.path.join(build, "csharp")
    os.makedirs(out, exist_ok=True)
    # The binding as users get it, the assembly Ravczip.Net.dll beside the program.
    assembly = os.path.join(out, "Ravczip.Net.dll")
    subprocess.run([mcs, "-nologo", "-optimize+", "-target:library", "-out:" + assembly]
                   + binding_sources("csharp", "*.cs"), check=True, stdout=sys.stderr)
    program = os.path.join(out, "Bench.exe")
    subprocess.run([mcs, "-nologo", "-optimize+", "-r:System.IO.Compression.dll", "-r:" + assembly,
                    "-out:" + program, os.path.join(HERE, "csharp", "Bench.cs")],
                   check=True, stdout=sys.stderr)
    return [mono, program]


def prepare_java(build):
    javac, java = shutil.which("javac"), shutil.which("java")
    if not javac or not java:
        raise Unavailable("javac or java is missing")
    if not os.path.isfile(JNA_JAR):
        raise Unavailable("%s is missing (Debian: libjna-java)" % JNA_JAR)
    classes = os.path.join(build, "java", "classes")
    shutil.rmtree(classes, ignore_errors=True)
    subprocess.run([javac, "--release", "11", "-cp", JNA_JAR, "-d", classes,
                    os.path.join(HERE, "java", "Bench.java")] + binding_sources("java", "org/ravczip/*.java"),
                   check=True, stdout=sys.stderr)
    return [java, "-cp", JNA_JAR + os.pathsep + classes, "Bench"]


LANGUAGES = [
    Language("C", ("ravczip",), prepare_c),
    Language("Python", ("ravczip", "ravczip-options", "ctypes", "zipfile"), prepare_python),
    Language("Node.js", ("ravczip", "ravczip-options", "koffi", "fflate", "jszip"), prepare_node),
    Language("C#", ("ravczip", "ravczip-options", "pinvoke", "ziparchive"), prepare_csharp),
    Language("Java", ("ravczip", "ravczip-options", "jna", "zipoutputstream"), prepare_java, jvm=True),
]
# Each language's writer that calls the same export as the binding through
# the FFI alone, the reference for the binding's cost per call.
BARE_FFI = {"Python": "ctypes", "Node.js": "koffi", "C#": "pinvoke", "Java": "jna"}
WRITER_LABELS = {"ravczip": "ravczip binding", "ravczip warmed": "ravczip binding, warmed",
                 "ravczip-options": "ravczip binding, options on every entry (level 9, a mode)",
                 "ctypes": "bare ctypes, CZIPDoAction declared", "koffi": "bare koffi, CZIPDoAction declared",
                 "zipoutputstream warmed": "java.util.zip.ZipOutputStream (level 9), warmed",
                 "ziparchive": "System.IO.Compression.ZipArchive on Mono (CompressionLevel.Optimal: zlib level 6)",
                 "zipoutputstream": "java.util.zip.ZipOutputStream (level 9)",
                 "pinvoke": "bare P/Invoke, CZIPDoAction declared with [DllImport]",
                 "jna": "bare JNA direct mapping, CZIPDoAction registered (the name as UTF-8 bytes)",
                 "jna warmed": "bare JNA direct mapping, CZIPDoAction registered (the name as UTF-8 bytes), warmed",
                 "ravczip-options warmed": "ravczip binding, options on every entry (level 9, a mode), warmed",
                 "zipfile": "zipfile (ZIP_DEFLATED, level 9)", "fflate": "fflate zipSync (level 9)",
                 "jszip": "JSZip generateAsync (DEFLATE, level 9)"}


# The driver reads its files in pieces: a forked child starts with its
# parent's peak RSS, which the kernel then reports as the child's own when
# that is smaller, so the driver's peak must stay below any program's.
PIECE = 1 << 20


def copy_in_pieces(source, digest, limit=None):
    left = limit
    while left is None or left > 0:
        piece = source.read(PIECE if left is None else min(PIECE, left))
        if not piece:
            break
        digest.update(piece)
        if left is not None:
            left -= len(piece)
    return left or 0


def input_digest(path, count, size):
    digest = hashlib.sha256()
    with open(path, "rb") as handle:
        if copy_in_pieces(handle, digest, count * size):
            raise SystemExit("%s holds fewer than %d bytes" % (path, count * size))
    return digest.hexdigest()


def check_archive(path, count, digest):
    """The archive must hold exactly the workload's entries, in order, with
    the input's bytes; zipfile checks every CRC while reading."""
    contents = hashlib.sha256()
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        if names != ["%06d.txt" % i for i in range(count)]:
            raise SystemExit("%s: unexpected entries (%d of them)" % (path, len(names)))
        for name in names:
            with archive.open(name) as entry:
                copy_in_pieces(entry, contents)
    if contents.hexdigest() != digest:
        raise SystemExit("%s: the entries do not hold the input" % path)


def run_once(args, language, prefix, writer, workload, text, out):
    _, _, count, size = workload
    argv = prefix + [writer, "%dx%d" % (count, size), text, out]
    cpus = args.cpu if not language.jvm else args.jvm_cpus
    if language.jvm:
        argv.append(str(args.jvm_archives))
    if cpus is not None:
        argv = ["taskset", "-c", str(cpus)] + argv
    env = dict(os.environ, RAVCZIP_LIBRARY=args.library)
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed (exit %d): %s" % (os.waitstatus_to_exitcode(status), " ".join(argv)))
    result = json.loads(output.decode().strip().splitlines()[-1])
    if language.jvm and "warm_seconds" not in result:
        raise SystemExit("%s reported no warm_seconds: %s" % (" ".join(argv), result))
    result["max_rss_kb"] = usage.ru_maxrss
    return result


def prepare_all(args, chosen, skipped):
    """(language, argv prefix) of every chosen language whose toolchain is there."""
    prepared = []
    for language in LANGUAGES:
        if chosen is not None and language.name not in chosen:
            continue
        try:
            prepared.append((language, language.prepare(args.build)))
        except Unavailable as reason:
            skipped[language.name] = str(reason)
            log("   %s skipped: %s" % (language.name, reason))
    return prepared


def measured_run(args, language, prefix, writer, workload, text, digest):
    name, _, count, _ = workload
    out = os.path.join(args.build, "archives", "%s-%s-%s.zip" % (
        language.name.lower().replace(".", "").replace("#", "sharp"), writer, name))
    result = run_once(args, language, prefix, writer, workload, text, out)
    check_archive(out, count, digest)
    if result["archive_bytes"] != os.path.getsize(out):
        raise SystemExit("%s: the program reported %d bytes" % (out, result["archive_bytes"]))
    return result


def summary(results, seconds_key, count):
    row = {"seconds": [r[seconds_key] for r in results],
           "median_s": statistics.median(r[seconds_key] for r in results),
           "archive_bytes": results[-1]["archive_bytes"],
           "max_rss_kb": max(r["max_rss_kb"] for r in results)}
    if all("c_seconds" in r for r in results):
        row["vs_c"] = statistics.median(r[seconds_key] / r["c_seconds"] for r in results)
        # What the row adds to each entry over the C program, in us.
        row["added_us"] = statistics.median((r[seconds_key] - r["c_seconds"]) / count * 1e6 for r in results)
    return row


def run_all(args, prepared, workloads, text, digests):
    """Every round runs every language's every writer once, one after the
    other, each language's block right after a run of the C program, which
    its times are divided by: a change in the machine's load between the
    blocks falls on both sides of each ratio alike. Returns {language:
    {row: {workload: summary}}}; a JVM writer has a second row, "WRITER
    warmed"."""
    rows = {language.name: {} for language, _ in prepared}
    c_program = next((entry for entry in prepared if entry[0].name == "C"), None)
    others = [entry for entry in prepared if entry[0].name != "C"]
    for workload in workloads:
        name = workload[0]
        runs = {(language.name, writer): [] for language, _ in prepared for writer in language.writers}

        def run(language, prefix, writer):
            result = measured_run(args, language, prefix, writer, workload, text, digests[name])
            runs[(language.name, writer)].append(result)
            return result

        for round_number in range(args.rounds):
            log("== %s, round %d of %d" % (name, round_number + 1, args.rounds))
            if c_program is not None and not others:
                run(c_program[0], c_program[1], "ravczip")
            for language, prefix in others:
                reference = run(c_program[0], c_program[1], "ravczip") if c_program is not None else None
                for writer in language.writers:
                    result = run(language, prefix, writer)
                    if reference is not None:
                        result["c_seconds"] = reference["seconds"]
        for language, _ in prepared:
            for writer in language.writers:
                results = runs[(language.name, writer)]
                phases = [(writer, "seconds")] + ([(writer + " warmed", "warm_seconds")] if language.jvm else [])
                for row_name, key in phases:
                    row = rows[language.name].setdefault(row_name, {})
                    row[name] = summary(results, key, workload[2])
                    log("   %-8s %-24s %-6s median %8.3f s %s %10d bytes  %7.1f MiB RSS" % (
                        language.name, row_name, name, row[name]["median_s"],
                        " %5.2f x C" % row[name]["vs_c"] if "vs_c" in row[name] else "          ",
                        row[name]["archive_bytes"], row[name]["max_rss_kb"] / 1024))
    return rows


def seconds_text(row, input_bytes):
    if not input_bytes:
        return "%.3f s" % row["median_s"]
    return "%.3f s (%.1f MB/s)" % (row["median_s"], input_bytes / 1e6 / row["median_s"])


def binding_row(rows, row_name):
    """The binding's row a writer's row is compared with: of the same phase."""
    return rows["ravczip warmed" if row_name.endswith(" warmed") else "ravczip"]


def ratio_text(row):
    return "%.2f x" % row["vs_c"] if "vs_c" in row else "-"


def table(results):
    # The empty entries have a table of their own (call_cost_table).
    workloads = [workload for workload in results["workloads"] if workload[3]]
    header = ["language", "writer"]
    for name, description, _, _ in workloads:
        header += ["%s: time" % name, "%s: vs C" % name, "%s: vs binding" % name,
                   "%s: archive bytes" % name, "%s: peak RSS" % name]
    lines = ["| " + " | ".join(header) + " |", "|---|---|" + "---:|" * (len(header) - 2)]
    for language, rows in results["languages"].items():
        for row_name, row in rows.items():
            label = "C interface (the exports)" if language == "C" else WRITER_LABELS.get(row_name, row_name)
            cells = [language, label]
            for name, _, count, size in workloads:
                own = row[name]
                binding = binding_row(rows, row_name)[name]
                cells += [seconds_text(own, count * size), "1.00 x" if language == "C" else ratio_text(own),
                          "-" if language == "C" else "%.2f x" % (own["median_s"] / binding["median_s"]),
                          "{:,}".format(own["archive_bytes"]), "%.0f MiB" % (own["max_rss_kb"] / 1024)]
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def call_cost_table(results):
    """The cost of one call on an empty entry: each row's time per entry,
    what it adds to the C program's, and that against what the bare FFI of
    its language adds."""
    name, _, count, _ = next(w for w in results["workloads"] if w[3] == 0)
    lines = ["| language | writer | us per entry | added over C, us per entry | added, against the bare FFI's |",
             "|---|---|---:|---:|---:|"]
    for language, rows in results["languages"].items():
        for row_name, row in rows.items():
            own = row[name]
            # A JVM's warmed row against the bare FFI's warmed row.
            bare_name = BARE_FFI.get(language, "") + (" warmed" if row_name.endswith(" warmed") else "")
            bare = rows.get(bare_name, {}).get(name, {}).get("added_us")
            if language != "C" and "added_us" not in own:
                continue
            label = "C interface (the exports)" if language == "C" else WRITER_LABELS.get(row_name, row_name)
            added = "-" if language == "C" else "%.3f" % own["added_us"]
            ratio = "%.2f x" % (own["added_us"] / bare) if bare and language != "C" else "-"
            lines.append("| %s | %s | %.3f | %s | %s |" % (language, label, own["median_s"] / count * 1e6, added, ratio))
    return "\n".join(lines)


def pinning_text(results):
    if results["cpu"] is None:
        return "The processes were not pinned to CPUs."
    return textwrap.fill("Each process was pinned to CPU %s, the JVM's to CPUs %s (two: its JIT compiler "
                         "threads would otherwise take a large part of one core from the program)."
                         % (results["cpu"], results["jvm_cpus"]), 76)


def section(results):
    workloads = "; ".join("%s, %s" % (name, description) for name, description, _, _ in results["workloads"])
    return """## Bindings against each language's own writer

Generated by `bash scripts/bench-bindings.sh` (`bench/bindings/run.py`).
Workloads: %s.
Input: the first %s of the real text that `bench/gen_corpus.py` writes
(SHA-256 `%s`);
every entry deflated at level 9. Each program times one archive in a fresh process, from
creating the writer to holding the whole archive as one byte array of its
language (`bytes`, `Buffer`, `byte[]`), the library already loaded (the
bindings' programs create and close one archive before the clock, as a
linked C host has the library loaded before `main`).
%s The times are the
median of %d rounds, each of which runs every language's every writer once,
one after the other, each language's block right after a run of the C
interface (`bench/bindings/c/bench.c`, calling the exports directly).
"vs C" is the median over the rounds of the row's time over that C run's
time, so that a change in the machine's load between blocks falls on both
sides of each ratio; the C row's time is the median of all its runs.
"vs binding" is the row's time over the ravczip binding's time in the
same language (above 1: the binding is faster). Java builds %d archives
per process: its first rows are the first archive (JIT compilation
included), its "warmed" rows the last. Peak RSS is the process's, runtime
and input included. Every archive was read back by Python's zipfile and
compared with the input.

%s

The cost of one call, from the empty entries: each row's time per entry,
what it adds to the C program's time per entry (the median over the rounds
of the difference with the C run just before it), and that against what
the bare FFI of its language adds (ctypes, koffi, P/Invoke or JNA's direct
mapping calling `CZIPDoAction` with its prototype declared, the data passed
as they are, the name as each FFI takes a string: ctypes and JNA as UTF-8
bytes encoded on every call; Java's warmed rows against the bare FFI's
warmed row):

%s

- ravczip's archive of 65,535 entries is 76 bytes longer than zipfile's and
  JSZip's: from 65,535 entries on the library writes the ZIP64 end records.
- fflate deflates with a compressor of its own (its archives differ in
  size); zipfile, JSZip (through pako) and ravczip give the same deflate
  data. Under Node.js the library is loaded with `RTLD_DEEPBIND`, so it
  deflates with its own zlib, not the one built into node.
- Mono's `ZipArchive` offers no level 9: `CompressionLevel.Optimal` is
  zlib's level 6 (the 64 MiB entry's deflate stream has exactly the length
  of zlib's at level 6), which makes it faster and its archives larger.
- `ZipOutputStream` writes a 16-byte data descriptor after every entry,
  1,048,560 bytes for the 65,535 tiny ones.
- The C# time and Java's first archive include each runtime's warm-up in its
  fresh process (JIT compilation; JNA's stubs).
%s- The run took %.0f minutes.
""" % (workloads, size_text(results["input_bytes"]), results["text_sha256"], pinning_text(results),
       results["rounds"], results["jvm_archives"], table(results), call_cost_table(results), spread_text(results),
       results["duration_s"] / 60)


def spread_text(results):
    """How far the C program's own runs spread: what the ratios are good to."""
    c_rows = results["languages"].get("C", {}).get("ravczip")
    if not c_rows:
        return ""
    spreads = ", ".join("%s from %.3f to %.3f s" % (name, min(c_rows[name]["seconds"]), max(c_rows[name]["seconds"]))
                        for name, _, _, _ in results["workloads"])
    return textwrap.fill("The C interface's own runs took %s: a single time moves by that much where "
                         "the machine is shared with other work, which is why each ratio is taken against "
                         "the C run just before it." % spreads, 76,
                         initial_indent="- ", subsequent_indent="  ") + "\n"


def size_text(length):
    return "%d MiB" % (length // MiB) if length % MiB == 0 else "{:,} bytes".format(length)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--library", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--jvm-cpus", help="the CPUs of the JVM's processes, e.g. 0,1 (default: --cpu "
                        "and the next one)")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--languages", help="comma-separated subset, e.g. C,Python,Node.js")
    parser.add_argument("--workloads", help="comma-separated subset, e.g. empty (not with --docs)")
    parser.add_argument("--docs")
    args = parser.parse_args()
    args.library = os.path.abspath(args.library)
    args.build = os.path.abspath(args.build)
    if args.jvm_cpus is None and args.cpu is not None:
        args.jvm_cpus = "%d,%d" % (args.cpu, args.cpu + 1)
    args.jvm_archives = SMOKE_JVM_ARCHIVES if args.smoke else JVM_ARCHIVES
    if args.smoke:
        args.rounds = 1
    started = time.time()
    workloads = SMOKE_WORKLOADS if args.smoke else FULL_WORKLOADS
    if args.workloads:
        if args.docs:
            parser.error("--docs takes every workload: leave out --workloads")
        workloads = [workload for workload in workloads if workload[0] in args.workloads.split(",")]
    needed = max(count * size for _, _, count, size in workloads)
    data = os.path.join(args.build, "data")
    subprocess.run([sys.executable, os.path.join(BENCH, "gen_corpus.py"), "--out", data,
                    "--text-bytes", str(needed), "--random-bytes", "0"], check=True, stdout=sys.stderr)
    os.makedirs(os.path.join(args.build, "archives"), exist_ok=True)
    text = os.path.join(data, "text.bin")
    digests = {name: input_digest(text, count, size) for name, _, count, size in workloads}

    chosen = set(args.languages.split(",")) if args.languages else None
    results = {"workloads": workloads, "cpu": args.cpu, "jvm_cpus": args.jvm_cpus, "rounds": args.rounds,
               "jvm_archives": args.jvm_archives, "input_bytes": needed,
               "text_sha256": input_digest(text, 1, needed), "languages": {}, "skipped": {}}
    prepared = prepare_all(args, chosen, results["skipped"])
    results["languages"] = run_all(args, prepared, workloads, text, digests)
    results["duration_s"] = time.time() - started
    with open(os.path.join(args.build, "results.json"), "w") as handle:
        json.dump(results, handle, indent=1)
    print(table(results))
    if any(workload[3] == 0 for workload in workloads):
        print(call_cost_table(results))
    if args.docs and args.smoke:
        log("smoke run: %s left as it is" % args.docs)
    elif args.docs:
        marked_section.replace(args.docs, marked_section.BINDINGS, section(results))
    log("bindings benchmark finished in %.0f s" % results["duration_s"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
