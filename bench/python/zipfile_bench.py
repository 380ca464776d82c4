#!/usr/bin/env python3
"""Python's zipfile as a benchmark peer: ZIP_DEFLATED at level 9 into
io.BytesIO. Usage: zipfile_bench.py FILE COUNT SIZE REPS; prints one JSON line.
Only the building of the archive is timed; the input is read and hashed first.
"""
import hashlib
import io
import json
import resource
import sys
import time
import zipfile


def build(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries:
            archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data,
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return buffer.getbuffer().nbytes


def main():
    path, count, size, reps = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    with open(path, "rb") as handle:
        data = handle.read(count * size)
    if len(data) != count * size:
        sys.exit("input file too short")
    digest = hashlib.sha256(data).hexdigest()
    view = memoryview(data)
    entries = [("%06d.txt" % i, bytes(view[i * size:(i + 1) * size])) for i in range(count)]
    seconds, length = [], 0
    for _ in range(reps):
        start = time.perf_counter()
        length = build(entries)
        seconds.append(time.perf_counter() - start)
    print(json.dumps({"peer": "python-zipfile", "entries": count, "input_bytes": count * size,
                      "sha256": digest, "seconds": seconds, "archive_bytes": length,
                      "max_rss_kb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


if __name__ == "__main__":
    main()
