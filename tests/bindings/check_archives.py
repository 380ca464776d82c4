"""Runs a binding's test program with a folder for its archives, then reads
every archive it wrote with Python's zipfile and with unzip -t.

The program writes its archives into the folder and lists them in
manifest.txt there, one block per archive:

    archive NAME.zip [any-order]
    entry HEX_NAME SHA256_OF_DATA [KEY=VALUE...]
                                       (one line per entry, in order; - for an empty name)

Every archive must test clean, hold exactly the listed entries (names
compared as the raw bytes stored) with the listed contents, in the listed
order unless the archive line says any-order, and every .zip file in the
folder must be listed. An entry's KEY=VALUE pairs say how it is stored:

    method=stored|deflated   the compression method
    utf8=yes|no              general-purpose bit 11, the name's UTF-8 flag
    mode=OCTAL|none          made by Unix with this st_mode in the external
                             attributes, or made by MS-DOS with none
    mtime=SECONDS            the MS-DOS time is the local time of SECONDS (to
                             two seconds, within 1980-2107) and, for 0 to
                             2^31 - 1, both headers carry it in an extended
                             timestamp (0x5455); otherwise neither has one

An archive with a mode or an mtime is also extracted by unzip, which must
restore them: the permission bits and the type (a directory, a symbolic
link to the data), and the time of each file.

usage: check_archives.py -- COMMAND...
"""

import hashlib
import os
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
from zip_fields import EXTENDED_TIMESTAMP, extra_fields, local_header  # noqa: E402


def read_manifest(path):
    archives = {}
    unordered = set()
    current = None
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            fields = line.split()
            if fields[:1] == ["archive"] and (len(fields) == 2 or fields[2:] == ["any-order"]):
                current = archives.setdefault(fields[1], [])
                if len(fields) == 3:
                    unordered.add(fields[1])
            elif len(fields) >= 3 and fields[0] == "entry" and current is not None \
                    and all("=" in field for field in fields[3:]):
                current.append((b"" if fields[1] == "-" else bytes.fromhex(fields[1]), fields[2],
                                dict(field.split("=", 1) for field in fields[3:])))
            else:
                sys.exit("manifest line %d is malformed: %r" % (number, line))
    return archives, unordered


def stored_name(info):
    # zipfile decodes a flagged name as UTF-8, any other as code page 437,
    # which maps every byte: encoding it back gives the stored bytes.
    return info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def stored_entries(path):
    with zipfile.ZipFile(path) as z:
        damaged = z.testzip()
        if damaged is not None:
            sys.exit("%s: entry %r is damaged" % (path, damaged))
        return [(stored_name(info), hashlib.sha256(z.read(info)).hexdigest(), info) for info in z.infolist()]


def dos_time(seconds):
    """The MS-DOS date and time that a writer gives the local time of SECONDS."""
    local = time.localtime(seconds)[:6]
    if local[0] < 1980:
        return (1980, 1, 1, 0, 0, 0)
    if local[0] > 2107:
        return (2107, 12, 31, 23, 59, 58)
    return local[:5] + (local[5] // 2 * 2,)


def attribute_problems(path, info, attributes):
    """What differs between an entry and the KEY=VALUE pairs of its line."""
    problems = []
    for key, value in sorted(attributes.items()):
        if key == "method":
            expected = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED}[value]
            if info.compress_type != expected:
                problems.append("method %d, expected %s" % (info.compress_type, value))
        elif key == "utf8":
            if bool(info.flag_bits & 0x800) != (value == "yes"):
                problems.append("flags 0x%04x, expected utf8=%s" % (info.flag_bits, value))
        elif key == "mode":
            expected = (0, 0) if value == "none" else (3, int(value, 8))
            found = (info.create_system, info.external_attr >> 16)
            if found != expected:
                problems.append("made by %d with mode 0%o, expected mode=%s" % (found[0], found[1], value))
        elif key == "mtime":
            seconds = int(value)
            if info.date_time != dos_time(seconds):
                problems.append("MS-DOS time %s, expected %s" % (info.date_time, dos_time(seconds)))
            expected = struct.pack("<Bi", 1, seconds) if 0 <= seconds <= 0x7FFFFFFF else None
            for header, extra in (("central", info.extra), ("local", local_header(path, info)[1])):
                found = extra_fields(extra).get(EXTENDED_TIMESTAMP)
                if found != expected:
                    problems.append("%s extended timestamp %r, expected %r" % (header, found, expected))
        else:
            sys.exit("%s: unknown entry attribute %s" % (path, key))
    return problems


def check_extracted(path, entries):
    """unzip restores the modes and times that the manifest lists."""
    with tempfile.TemporaryDirectory() as folder:
        result = subprocess.run(["unzip", "-q", "-o", path, "-d", folder], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        if result.returncode != 0:
            sys.exit("%s: unzip could not extract it:\n%s" % (path, result.stdout.decode(errors="replace")))
        for name, digest, attributes in entries:
            where = os.path.join(folder, os.fsdecode(name))
            found = os.lstat(where)
            mode = attributes.get("mode", "none")
            if mode != "none":
                mode = int(mode, 8)
                # A link's own permission bits mean nothing on Linux.
                if stat.S_IFMT(found.st_mode) != stat.S_IFMT(mode) or \
                        (stat.S_IMODE(found.st_mode) != stat.S_IMODE(mode) and not stat.S_ISLNK(mode)):
                    sys.exit("%s: unzip made %r with mode 0%o, expected 0%o" % (path, name, found.st_mode, mode))
                if stat.S_ISLNK(mode) and hashlib.sha256(os.fsencode(os.readlink(where))).hexdigest() != digest:
                    sys.exit("%s: unzip made %r a link to %r, not to the entry's data" % (path, name,
                                                                                          os.readlink(where)))
            if "mtime" in attributes and not stat.S_ISLNK(found.st_mode):
                # Without an extended timestamp, unzip takes the MS-DOS time.
                seconds = int(attributes["mtime"])
                if not 0 <= seconds <= 0x7FFFFFFF:
                    seconds = int(time.mktime(dos_time(seconds) + (0, 0, -1)))
                if int(found.st_mtime) != seconds:
                    sys.exit("%s: unzip gave %r the time %d, expected %d" % (path, name, found.st_mtime, seconds))


def check_with_unzip(path, expected):
    # unzip reports an empty archive as a warning (status 1); zipfile has
    # already read that one.
    if not expected:
        return
    result = subprocess.run(["unzip", "-tq", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit("%s: unzip -t failed:\n%s" % (path, result.stdout.decode(errors="replace")))


def main():
    command = sys.argv[sys.argv.index("--") + 1:]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(command + [folder], check=True, timeout=600)
        archives, unordered = read_manifest(os.path.join(folder, "manifest.txt"))
        written = sorted(name for name in os.listdir(folder) if name.endswith(".zip"))
        if not archives or sorted(archives) != written:
            sys.exit("the manifest lists %s, the folder holds %s" % (sorted(archives), written))
        for name, expected in sorted(archives.items()):
            path = os.path.join(folder, name)
            found = stored_entries(path)
            if name in unordered:
                found, expected = sorted(found, key=lambda e: e[:2]), sorted(expected, key=lambda e: e[:2])
            if [e[:2] for e in found] != [e[:2] for e in expected]:
                sys.exit("%s holds %r, expected %r" % (name, [e[:2] for e in found], [e[:2] for e in expected]))
            for (entry, _, info), (_, _, attributes) in zip(found, expected):
                problems = attribute_problems(path, info, attributes)
                if problems:
                    sys.exit("%s: entry %r: %s" % (name, entry, "; ".join(problems)))
            check_with_unzip(path, expected)
            if any("mode" in attributes or "mtime" in attributes for _, _, attributes in expected):
                check_extracted(path, expected)
        print("%d archives read back by zipfile and unzip -t" % len(archives))


if __name__ == "__main__":
    main()
