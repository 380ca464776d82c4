#!/usr/bin/env python3
"""Python's writers for the bindings benchmark (interface: bench/bindings/run.py).

  bench.py ravczip|ravczip-options|ctypes|zipfile COUNTxSIZE TEXT_FILE OUT_ZIP

ctypes calls the exports as a host without the binding would: the
prototypes declared, the name encoded and the result checked on every call.
ravczip-options is the binding with options on every entry, which take the
other export; they leave the library's work unchanged (level 9 is the
default level, a mode only fills two header fields).
"""
import ctypes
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


def with_ravczip_options(entries):
    with ravczip.Archive() as archive:
        for name, data in entries:
            archive.add(name, data, level=9, mode=0o100644)
        return archive.getvalue()


BARE = None


def bare_library():
    lib = ctypes.CDLL(os.environ["RAVCZIP_LIBRARY"])
    lib.CZIPInitialize.argtypes = [ctypes.c_int32]
    lib.CZIPInitialize.restype = ctypes.c_void_p
    lib.CZIPFinalize.argtypes = [ctypes.c_void_p]
    lib.CZIPDoAction.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int32]
    lib.CZIPDoAction.restype = ctypes.c_int32
    lib.CZIPGetSizeBuffer.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32)]
    lib.CZIPGetBuffer.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32]
    lib.CZIPGetBuffer.restype = ctypes.c_int32
    return lib


def with_ctypes(entries):
    lib = BARE
    handle = lib.CZIPInitialize(0)
    add = lib.CZIPDoAction
    for name, data in entries:
        if add(handle, name.encode("utf-8"), data, len(data)) != 0:
            raise RuntimeError("CZIPDoAction failed")
    length = ctypes.c_int32()
    lib.CZIPGetSizeBuffer(handle, ctypes.byref(length))
    buffer = ctypes.create_string_buffer(length.value)
    if lib.CZIPGetBuffer(handle, buffer, length.value) != 0:
        raise RuntimeError("CZIPGetBuffer failed")
    lib.CZIPFinalize(handle)
    return buffer.raw


def with_zipfile(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


WRITERS = {"ravczip": with_ravczip, "ravczip-options": with_ravczip_options, "ctypes": with_ctypes,
           "zipfile": with_zipfile}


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
    # Each loads the library before the clock.
    if writer.startswith("ravczip"):
        ravczip.Archive().close()
    elif writer == "ctypes":
        global BARE
        BARE = bare_library()
    start = time.perf_counter()
    archive = build(entries)
    seconds = time.perf_counter() - start
    with open(out, "wb") as handle:
        handle.write(archive)
    print(json.dumps({"seconds": seconds, "archive_bytes": len(archive)}))


if __name__ == "__main__":
    main()
