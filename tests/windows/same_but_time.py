#!/usr/bin/env python3
"""Compares two ZIP archives byte for byte, apart from the modification time
and date (2 + 2 bytes) of each local and central header, which say when each
archive was made. Prints what matched, or exits 1 naming the first
difference."""
import struct
import sys
import zipfile


def masked(path):
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        central = archive.start_dir
    for info in infos:
        local = info.header_offset
        if data[local:local + 4] != b"PK\x03\x04":
            sys.exit(f"{path}: no local header at {local}")
        data[local + 10:local + 14] = bytes(4)
        if data[central:central + 4] != b"PK\x01\x02":
            sys.exit(f"{path}: no central header at {central}")
        data[central + 12:central + 16] = bytes(4)
        name, extra, comment = struct.unpack("<HHH", data[central + 28:central + 34])
        central += 46 + name + extra + comment
    return bytes(data), len(infos)


def main():
    (first, entries), (second, _) = masked(sys.argv[1]), masked(sys.argv[2])
    if first != second:
        at = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        sys.exit(f"{sys.argv[1]} ({len(first)} bytes) and {sys.argv[2]} ({len(second)} bytes) "
                 f"differ at byte {at}, apart from the time stamps")
    print(f"{len(first)} bytes, {entries} entries: the same apart from the time stamps")


if __name__ == "__main__":
    main()
