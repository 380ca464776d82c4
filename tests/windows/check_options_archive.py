#!/usr/bin/env python3
"""Checks the archive of tests/windows/load_host.c: the entries in order,
each with the method, flags, attributes, extra field and time its options
asked for. The extended timestamp's UTC second is compared exactly; the
MS-DOS fields hold Wine's local time, whatever zone it runs in.

    check_options_archive.py ARCHIVE
"""
import struct
import sys
import zipfile

NAMES = ["hello.txt", "dir/empty", "dir/block.bin", "stored.txt", "caf\u00e9.sh", "default"]


def main(path):
    problems = []
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        if [i.filename for i in infos] != NAMES:
            return ["names %r" % [i.filename for i in infos]]
        if z.testzip() is not None:
            problems.append("a CRC does not match")
        by_name = {i.filename: i for i in infos}
        plain = by_name["hello.txt"]
        stored = by_name["stored.txt"]
        script = by_name["caf\u00e9.sh"]
        default = by_name["default"]
        if stored.compress_type != zipfile.ZIP_STORED or stored.extra or stored.create_system != 0:
            problems.append("stored.txt is not a plain stored entry")
        if z.read(stored) != z.read(plain):
            problems.append("stored.txt's content")
        if script.flag_bits & 0x800 == 0:
            problems.append("the UTF-8 name is not flagged")
        if script.create_system != 3 or script.external_attr >> 16 != 0o100755:
            problems.append("the script's mode: made by %d, %o" % (script.create_system, script.external_attr >> 16))
        if script.extra != struct.pack("<HHBI", 0x5455, 5, 1, 1700000001):
            problems.append("the script's extended timestamp %r" % script.extra)
        if (default.compress_type, default.flag_bits, default.extra, default.external_attr, default.date_time) != \
                (zipfile.ZIP_DEFLATED, 0, b"", 0, plain.date_time):
            problems.append("NULL options did not give the defaults")
    return problems


if __name__ == "__main__":
    found = main(sys.argv[1])
    for problem in found:
        print("check_options_archive: %s: %s" % (sys.argv[1], problem), file=sys.stderr)
    sys.exit(1 if found else 0)
