"""Runs a binding's test program with a folder for its archives, then reads
every archive it wrote with Python's zipfile and with unzip -t.

The program writes its archives into the folder and lists them in
manifest.txt there, one block per archive:

    archive NAME.zip [any-order]
    entry HEX_NAME SHA256_OF_DATA      (one line per entry, in order; - for an empty name)

Every archive must test clean, hold exactly the listed entries (names
compared as the raw bytes stored) with the listed contents, in the listed
order unless the archive line says any-order, and every .zip file in the
folder must be listed.

usage: check_archives.py -- COMMAND...
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import zipfile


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
            elif len(fields) == 3 and fields[0] == "entry" and current is not None:
                current.append((b"" if fields[1] == "-" else bytes.fromhex(fields[1]), fields[2]))
            else:
                sys.exit("manifest line %d is malformed: %r" % (number, line))
    return archives, unordered


def stored_entries(path):
    with zipfile.ZipFile(path) as z:
        damaged = z.testzip()
        if damaged is not None:
            sys.exit("%s: entry %r is damaged" % (path, damaged))
        # No character-set flag: zipfile decoded the names as code page 437,
        # which maps every byte, so encoding them back gives the stored bytes.
        return [(info.orig_filename.encode("cp437"), hashlib.sha256(z.read(info)).hexdigest())
                for info in z.infolist()]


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
                found, expected = sorted(found), sorted(expected)
            if found != expected:
                sys.exit("%s holds %r, expected %r" % (name, found, expected))
            check_with_unzip(path, expected)
        print("%d archives read back by zipfile and unzip -t" % len(archives))


if __name__ == "__main__":
    main()
