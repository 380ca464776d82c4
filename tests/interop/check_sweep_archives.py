#!/usr/bin/env python3
"""Reads every archive of the fixed-buffer sweep with Python's zipfile, in one
process: DIR/manifest.jsonl (written by ravczip_fixed_buffer_sweep) lists each
archive and the entries it must hold, in order.

    check_sweep_archives.py DIR

Each entry must read back byte for byte with its CRC checked, under its raw
name with bit 11 exactly where the name was added as UTF-8, with its method,
the creator (Unix for a mode, MS-DOS otherwise), the mode in the high half of
the external attributes (and the MS-DOS directory bit for a directory), the
extended timestamp as the only extra field where one is due, and, for a
given modification time, the local time of it in the MS-DOS fields.
"""

import json
import os
import stat
import sys
import time
import zipfile

# The zone of ravczip_fixed_buffer_sweep: off UTC by a fraction of an hour.
os.environ["TZ"] = "RAV-5:30"
time.tzset()


def expected_extra(entry):
    seconds = entry["extended"]
    if seconds is None:
        return b""
    return b"UT\x05\x00\x01" + seconds.to_bytes(4, "little")


def expected_date_time(modified):
    local = time.localtime(modified)
    return (local.tm_year, local.tm_mon, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec // 2 * 2)


def check_entry(archive, info, entry):
    """Returns what is wrong with one entry, or None."""
    name = bytes.fromhex(entry["name"])
    utf8 = bool(info.flag_bits & 0x800)
    # Without bit 11 zipfile decodes a name as code page 437, one character
    # per byte; encoding back gives the raw bytes either way.
    raw = info.filename.encode("utf-8" if utf8 else "cp437")
    if raw != name:
        return f"name {raw!r}, expected {name!r}"
    if utf8 != entry["utf8"]:
        return f"bit 11 is {utf8}"
    method = zipfile.ZIP_STORED if entry["stored"] else zipfile.ZIP_DEFLATED
    if info.compress_type != method:
        return f"method {info.compress_type}"
    mode = entry["mode"]
    if info.create_system != (3 if mode else 0):
        return f"made by system {info.create_system}"
    attributes = mode << 16 | (0x10 if mode and stat.S_ISDIR(mode) else 0)
    if info.external_attr != attributes:
        return f"external attributes {info.external_attr:#x}, expected {attributes:#x}"
    if info.extra != expected_extra(entry):
        return f"extra field {info.extra.hex()}"
    if entry["modified"] is not None and info.date_time != expected_date_time(entry["modified"]):
        return f"time {info.date_time}, expected {expected_date_time(entry['modified'])}"
    data = archive.read(info)
    if data != bytes.fromhex(entry["data"]):
        return f"{len(data)} bytes that differ from the {len(entry['data']) // 2} added"
    return None


def check_archive(path, entries):
    try:
        with zipfile.ZipFile(path) as archive:
            bad = archive.testzip()
            if bad is not None:
                return f"testzip() reports {bad!r}"
            infos = archive.infolist()
            if len(infos) != len(entries):
                return f"{len(infos)} entries, expected {len(entries)}"
            for index, (info, entry) in enumerate(zip(infos, entries)):
                problem = check_entry(archive, info, entry)
                if problem:
                    return f"entry {index}: {problem}"
    except (zipfile.BadZipFile, NotImplementedError, OSError, EOFError, ValueError) as error:
        return f"refused: {type(error).__name__}: {error}"
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    directory = sys.argv[1]
    failures = 0
    checked = 0
    with open(os.path.join(directory, "manifest.jsonl"), encoding="ascii") as manifest:
        for line in manifest:
            item = json.loads(line)
            problem = check_archive(os.path.join(directory, item["file"]), item["entries"])
            checked += 1
            if problem:
                failures += 1
                print(f"FAIL {item['file']}: {problem}")
    if checked == 0:
        print("FAIL the manifest lists no archive")
        return 1
    print(f"{checked} archives read by zipfile, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
