"""Checks the archive that PackageHost.cs writes: unzip -t and Python's
zipfile accept it, it holds exactly the fixed entries with their data, and,
given a reference archive (the Linux build's), it has the same bytes apart
from the modification time and date of each entry (2 + 2 bytes in its local
header and in its central directory header), which tell when it was built.

usage: check_package_archive.py ARCHIVE [REFERENCE]
"""

import struct
import subprocess
import sys
import zipfile

LOCAL_SIGNATURE = b"PK\x03\x04"
CENTRAL_SIGNATURE = b"PK\x01\x02"
# Offsets of the time and date fields in each kind of header.
LOCAL_TIME_OFFSET = 10
CENTRAL_TIME_OFFSET = 12


def noise(length):
    state, data = 7, bytearray(length)
    for i in range(length):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        data[i] = state >> 24
    return bytes(data)


EXPECTED = [
    ("hello.txt", b"Hello from the package\n"),
    ("data/zeros.bin", bytes(100000)),
    ("data/noise.bin", noise(5000)),
    ("data/slice.bin", noise(5000)[1000:3000]),
    ("empty/", b""),
    # A string that is not ASCII: its UTF-8 bytes, flagged as UTF-8.
    ("flagged caf\u00e9.txt", b"named in UTF-8\n"),
    ("dated.txt", b"stored, with a time of its own\n"),
]

# How the entries with options are stored: (method, made by, st_mode, extra field).
STORED_AS = {
    "empty/": (zipfile.ZIP_STORED, 3, 0o40755, b""),
    "dated.txt": (zipfile.ZIP_STORED, 0, 0, struct.pack("<HHBi", 0x5455, 5, 1, 981173106)),
}


def fail(message):
    sys.exit("check_package_archive.py: " + message)


def check_contents(path):
    result = subprocess.run(["unzip", "-tq", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        fail("unzip -t rejects %s:\n%s" % (path, result.stdout.decode(errors="replace")))
    with zipfile.ZipFile(path) as archive:
        if archive.testzip() is not None:
            fail("%s: zipfile finds %s damaged" % (path, archive.testzip()))
        found = [(info.filename if info.flag_bits & 0x800 == 0 else "flagged " + info.filename, archive.read(info))
                 for info in archive.infolist()]
        for info in archive.infolist():
            stored = (info.compress_type, info.create_system, info.external_attr >> 16, info.extra)
            if info.filename in STORED_AS and stored != STORED_AS[info.filename]:
                fail("%s: %s is stored as %r, expected %r" % (path, info.filename, stored, STORED_AS[info.filename]))
    if [name for name, _ in found] != [name for name, _ in EXPECTED]:
        fail("%s lists %r, expected %r" % (path, [n for n, _ in found], [n for n, _ in EXPECTED]))
    for (name, data), (_, expected) in zip(found, EXPECTED):
        if data != expected:
            fail("%s: %s holds other data than the host wrote" % (path, name))


def time_fields(data):
    """The offsets of every time and date field, found by walking the
    central directory from its end record and each entry's local header."""
    end = data.rfind(b"PK\x05\x06")
    if end < 0:
        fail("no end of central directory record")
    count, _, start = struct.unpack_from("<HII", data, end + 10)
    fields, at = [], start
    for _ in range(count):
        if data[at:at + 4] != CENTRAL_SIGNATURE:
            fail("no central directory header at offset %d" % at)
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[local:local + 4] != LOCAL_SIGNATURE:
            fail("no local header at offset %d" % local)
        fields += [at + CENTRAL_TIME_OFFSET, local + LOCAL_TIME_OFFSET]
        at += 46 + name + extra + comment
    return fields


def masked(path):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    for offset in time_fields(data):
        data[offset:offset + 4] = b"\0\0\0\0"
    return bytes(data)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    check_contents(sys.argv[1])
    if len(sys.argv) == 3:
        archive, reference = masked(sys.argv[1]), masked(sys.argv[2])
        if archive != reference:
            differing = next(i for i in range(min(len(archive), len(reference))) if archive[i] != reference[i]) \
                if len(archive) == len(reference) else "their lengths (%d, %d)" % (len(archive), len(reference))
            fail("%s and %s differ beyond their time stamps, first at %s" % (sys.argv[1], sys.argv[2], differing))


if __name__ == "__main__":
    main()
