#!/usr/bin/env python3
"""Peak memory of Python's getvalue() on a large archive.

  getvalue_memory.py [--mib N] [--method getvalue|string-buffer]

Adds one block of N MiB of incompressible bytes nine times (so the archive
is about 9 x N MiB while the input costs N MiB), resets the process's peak
RSS (/proc/self/clear_refs), takes the archive and prints one JSON line:
the archive's length, the RSS before, the peak during the retrieval, and
the peak's growth over the archive's length (1.0 = one copy). The method
"string-buffer" retrieves as the binding once did (ctypes.create_string_buffer,
then .raw), for comparison.
"""
import argparse
import ctypes
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "bindings", "python"))
import ravczip  # noqa: E402

MiB = 1 << 20


def noise(length):
    blocks, counter = [], 0
    while len(blocks) * 32 < length:
        blocks.append(hashlib.sha256(counter.to_bytes(8, "little")).digest())
        counter += 1
    return b"".join(blocks)[:length]


def status_kib(field):
    with open("/proc/self/status") as handle:
        for line in handle:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise SystemExit("no %s in /proc/self/status" % field)


def string_buffer_value(archive):
    length = archive.size()
    buffer = ctypes.create_string_buffer(length)
    if archive._lib.CZIPGetBuffer(archive._open_handle(), buffer, length) != 0:
        raise SystemExit("CZIPGetBuffer failed")
    return buffer.raw


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mib", type=int, default=128)
    parser.add_argument("--method", choices=("getvalue", "string-buffer"), default="getvalue")
    args = parser.parse_args()
    block = noise(args.mib * MiB)
    with ravczip.Archive() as archive:
        for i in range(9):
            archive.add("block%d.bin" % i, block)
        length = archive.size()
        with open("/proc/self/clear_refs", "w") as handle:
            handle.write("5")
        before = status_kib("VmRSS")
        value = archive.getvalue() if args.method == "getvalue" else string_buffer_value(archive)
        peak = status_kib("VmHWM")
        assert len(value) == length
    print(json.dumps({"method": args.method, "archive_bytes": length, "rss_before_mib": before / 1024,
                      "peak_mib": peak / 1024, "growth_over_archive": (peak - before) * 1024 / length}))


if __name__ == "__main__":
    main()
