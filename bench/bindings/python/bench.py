#!/usr/bin/env python3
"""Python's writers for the bindings benchmark (interface: bench/bindings/run.py).

  bench.py ravczip|zipfile COUNTxSIZE TEXT_FILE OUT_ZIP
"""
import io
import json
import os
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "bindings", "python"))
import ravczip  # noqa: E402


def with_ravczip(entries):
    with ravczip.Archive() as archive:
        for name, data in entries:
            archive.add(name, data)
        return archive.getvalue()


def with_zipfile(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


WRITERS = {"ravczip": with_ravczip, "zipfile": with_zipfile}


def read_entries(path, count, size):
    with open(path, "rb") as handle:
        data = handle.read(count * size)
    if len(data) != count * size:
        sys.exit("%s holds fewer than %d bytes" % (path, count * size))
    return [("%06d.txt" % i, data[i * size:(i + 1) * size]) for i in range(count)]


def main():
    writer, workload, text, out = sys.argv[1:5]
    count, size = (int(part) for part in workload.split("x"))
    build = WRITERS[writer]
    entries = read_entries(text, count, size)
    if writer == "ravczip":
        ravczip.Archive().close()  # loads the library before the clock
    start = time.perf_counter()
    archive = build(entries)
    seconds = time.perf_counter() - start
    with open(out, "wb") as handle:
        handle.write(archive)
    print(json.dumps({"seconds": seconds, "archive_bytes": len(archive)}))


if __name__ == "__main__":
    main()
