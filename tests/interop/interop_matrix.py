#!/usr/bin/env python3
"""Interoperability matrix: archives built by interop_host x readers nobody
here wrote -> the outcome each reader must give.

    interop_matrix.py generate --host HOST --dir DIR
        (re)creates DIR and has the host build every archive into it
    interop_matrix.py check --host HOST --dir DIR --reader NAME [--reader ...]
        runs those readers' columns and compares every cell with the matrix

"ok" means the reader accepted the archive and delivered every entry with
the expected name and contents, byte for byte, in order. Any other expected
outcome is a refusal that the reader makes by design; the archive stays in
the matrix for the others. A cell fails when the reader does something else
than its expected outcome, in either direction: a reader that starts to
accept what the matrix says it refuses fails too, so the matrix stays true.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

# Rows, in the order the host builds them (interop_host.cpp, `cases`).
ARCHIVES = [
    "empty-archive",
    "empty-entry",
    "empty-name",
    "duplicate-names",
    "high-byte-names",
    "chunk-boundaries",
    "incompressible-1mib",
    "text-16mib",
    "after-retrieval-first",
    "after-retrieval-second",
    "fixed-buffer-refusal",
    "entries-65534",
    "entries-65535",
]

READERS = ["libzip", "unzip", "zipfile", "bsdtar"]

# Every cell not listed here expects "ok".
EXPECTED_REFUSALS = {
    # Info-ZIP treats an archive without entries as a warning-level error and
    # exits with 1 ("zipfile is empty"), although the 22-byte end record is
    # all a ZIP file without entries can hold.
    ("empty-archive", "unzip"): "refused:zipfile-is-empty",
    # Info-ZIP keeps the previous name in its buffer when a local header has
    # a name of length 0, compares that stale name with the central one and
    # warns 'mismatching "local" filename', exit 1. Every entry still tests
    # OK and extracts intact; an archive written by Python's zipfile with the
    # same names gets the same warning.
    ("empty-name", "unzip"): "warning:stale-local-name",
    # libarchive will not deliver an entry whose name is empty ("Archive
    # entry has empty or unreadable filename ... skipping", exit 1); the
    # entries with names are listed and extracted intact.
    ("empty-name", "bsdtar"): "refused:empty-name",
    # libzip's consistency check (ZIP_CHECKCONS) rejects an archive that
    # holds two entries of the same name, with ZIP_ER_EXISTS; without the
    # check it opens it.
    ("duplicate-names", "libzip"): "refused:ZIP_ER_EXISTS",
}


def expected_outcome(archive, reader):
    return EXPECTED_REFUSALS.get((archive, reader), "ok")


class Entry:
    def __init__(self, name, data):
        self.name = name
        self.data = data


def load_expected(directory, archive):
    """The entries the host put into the archive, from its .entries/.contents."""
    base = os.path.join(directory, archive)
    with open(base + ".contents", "rb") as f:
        contents = f.read()
    entries = []
    offset = 0
    with open(base + ".entries", "r", encoding="ascii") as f:
        for line in f:
            size, hexname = line.rstrip("\n").split(" ", 1)
            size = int(size)
            entries.append(Entry(bytes.fromhex(hexname), contents[offset:offset + size]))
            offset += size
    if offset != len(contents):
        raise RuntimeError(f"{base}.contents holds bytes beyond its listing")
    return entries


def run(command):
    # The C locale keeps every tool from translating names into a character
    # set of the machine that happens to run the test.
    env = dict(os.environ, LC_ALL="C", LANG="C")
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, check=False)


def compare_names(got, expected, same):
    if len(got) != len(expected):
        return f"{len(got)} entries, expected {len(expected)}"
    for index, (name, entry) in enumerate(zip(got, expected)):
        if not same(name, entry.name):
            return f"entry {index}: name {name!r}, expected {entry.name!r}"
    return None


def compare_entries(got, expected):
    """got: (raw name, data) pairs in archive order."""
    problem = compare_names([name for name, _ in got], expected, lambda a, b: a == b)
    if problem:
        return problem
    for index, ((_, data), entry) in enumerate(zip(got, expected)):
        if data != entry.data:
            return f"entry {index} ({entry.name!r}): {len(data)} bytes differ from the expected {len(entry.data)}"
    return None


def tail(stream, limit=300):
    text = stream.decode("latin-1").strip().replace("\n", " | ")
    return text[-limit:]


# --- readers: each returns (outcome, detail) --------------------------------

def read_with_zipfile(path, expected):
    try:
        with zipfile.ZipFile(path) as archive:
            bad = archive.testzip()
            if bad is not None:
                return "mismatch", f"testzip() reports {bad!r}"
            got = []
            for info in archive.infolist():
                # Without the UTF-8 flag zipfile decodes names as cp437, a
                # byte-for-byte mapping; encoding back gives the raw bytes.
                raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
                got.append((raw, archive.read(info)))
    except (zipfile.BadZipFile, zipfile.LargeZipFile, NotImplementedError, OSError, EOFError) as error:
        return f"refused:{type(error).__name__}", str(error)
    problem = compare_entries(got, expected)
    return ("mismatch", problem) if problem else ("ok", f"{len(got)} entries identical")


UNZIP_TESTED = re.compile(rb"^\s+testing: .*\s+OK$", re.MULTILINE)


def read_with_unzip(path, expected):
    test = run(["unzip", "-t", path])
    output = test.stdout + test.stderr
    if test.returncode == 1 and b"zipfile is empty" in output:
        return "refused:zipfile-is-empty", tail(output)
    outcome = "ok"
    if test.returncode == 1 and b'mismatching "local" filename' in output:
        outcome = "warning:stale-local-name"
    elif test.returncode != 0 or b"No errors detected" not in output:
        return f"refused:exit-{test.returncode}", tail(output)
    tested = len(UNZIP_TESTED.findall(test.stdout))
    if tested != len(expected):
        return "mismatch", f"unzip -t tested {tested} entries OK, expected {len(expected)}"

    # unzip shows names without the UTF-8 flag translated from the DOS code
    # page to ISO 8859-1, so only ASCII names can be compared as bytes; for
    # the others the length must still agree.
    listing = run(["unzip", "-Z1", path])
    if listing.returncode != 0:
        return "mismatch", "unzip -Z1: " + tail(listing.stderr)
    names = listing.stdout.split(b"\n")[:-1]
    problem = compare_names(names, expected,
                            lambda got, want: got == want if want.isascii() else len(got) == len(want))
    if problem:
        return "mismatch", "unzip -Z1: " + problem

    # -p writes every entry's data to standard output in archive order.
    extract = run(["unzip", "-p", path])
    if extract.returncode != test.returncode:
        return "mismatch", f"unzip -p exit {extract.returncode}: " + tail(extract.stderr)
    if extract.stdout != b"".join(entry.data for entry in expected):
        return "mismatch", f"unzip -p delivered {len(extract.stdout)} bytes that differ from the entries"
    return outcome, f"{tested} entries tested and identical"


BSDTAR_ESCAPE = re.compile(rb"\\([0-7]{3}|.)", re.DOTALL)
BSDTAR_SIMPLE_ESCAPES = {b"a": b"\a", b"b": b"\b", b"f": b"\f", b"n": b"\n", b"r": b"\r",
                         b"t": b"\t", b"v": b"\v", b"\\": b"\\"}


def bsdtar_name(shown):
    """bsdtar prints bytes it cannot show in the C locale as \\ooo escapes."""
    def unescape(match):
        code = match.group(1)
        if len(code) == 3:
            return bytes([int(code, 8)])
        return BSDTAR_SIMPLE_ESCAPES.get(code, b"\\" + code)
    return BSDTAR_ESCAPE.sub(unescape, shown)


BSDTAR_EMPTY_NAME = b"Archive entry has empty or unreadable filename"


def read_with_bsdtar(path, expected):
    listing = run(["bsdtar", "-tvf", path])
    extract = run(["bsdtar", "-xOf", path])
    skipped = BSDTAR_EMPTY_NAME in listing.stderr and BSDTAR_EMPTY_NAME in extract.stderr
    outcome = "ok"
    if skipped:
        # What libarchive still delivers must be exactly the named entries.
        outcome = "refused:empty-name"
        expected = [entry for entry in expected if entry.name]
    else:
        for step in (listing, extract):
            if step.returncode != 0 or step.stderr:
                return f"refused:exit-{step.returncode}", tail(step.stderr)
    # -tv lines: mode, links, owner, group, size, three date fields, name.
    got = []
    for line in listing.stdout.split(b"\n")[:-1]:
        fields = line.split(None, 8)
        if len(fields) != 9:
            return "mismatch", f"unexpected listing line {line!r}"
        got.append((bsdtar_name(fields[8]), int(fields[4])))
    problem = compare_names([name for name, _ in got], expected, lambda a, b: a == b)
    if problem:
        return "mismatch", "bsdtar -tv: " + problem
    for index, ((_, size), entry) in enumerate(zip(got, expected)):
        if size != len(entry.data):
            return "mismatch", f"bsdtar -tv: entry {index} has {size} bytes, expected {len(entry.data)}"
    # -xO writes the entries' data back to back; with the sizes above that
    # pins every entry's contents.
    if extract.stdout != b"".join(entry.data for entry in expected):
        return "mismatch", f"bsdtar -xO delivered {len(extract.stdout)} bytes that differ from the entries"
    return outcome, f"{len(got)} entries listed and identical"


def libzip_column(host, directory):
    """libzip runs in-process inside the host, over each archive in memory."""
    result = subprocess.run([host, "libzip", directory] + ARCHIVES, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"interop_host libzip failed: {tail(result.stderr)}")
    cells = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        archive, outcome, detail = line.split("\t", 2)
        cells[archive] = (outcome, detail)
    return cells


def column(reader, host, directory):
    if reader == "libzip":
        return libzip_column(host, directory)
    read = {"unzip": read_with_unzip, "zipfile": read_with_zipfile, "bsdtar": read_with_bsdtar}[reader]
    return {archive: read(os.path.join(directory, archive + ".zip"), load_expected(directory, archive))
            for archive in ARCHIVES}


def check_archive_set(directory):
    """The host and this table must agree on the rows: none unchecked."""
    built = sorted(name[:-4] for name in os.listdir(directory) if name.endswith(".zip"))
    if built != sorted(ARCHIVES):
        raise RuntimeError(f"archives in {directory} {built} differ from the matrix rows {sorted(ARCHIVES)}")


def check(host, directory, readers):
    check_archive_set(directory)
    failures = 0
    for reader in readers:
        cells = column(reader, host, directory)
        for archive in ARCHIVES:
            want = expected_outcome(archive, reader)
            got, detail = cells.get(archive, ("missing", "no result"))
            verdict = "pass" if got == want else "FAIL"
            failures += got != want
            print(f"{verdict}  {reader:8} {archive:24} expected {want:26} got {got:26} {detail}")
    return 1 if failures else 0


def generate(host, directory):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    result = subprocess.run([host, "write", directory], check=False)
    return result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["generate", "check"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--reader", action="append", choices=READERS)
    args = parser.parse_args()
    if args.command == "generate":
        return generate(args.host, args.dir)
    return check(args.host, args.dir, args.reader or READERS)


if __name__ == "__main__":
    sys.exit(main())
