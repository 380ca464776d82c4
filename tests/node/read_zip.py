#!/usr/bin/env python3
"""Reads the archive on standard input with Python's zipfile and prints, as
one JSON object, its entries' stored name bytes and contents (both hex),
compressed sizes and header fields (general-purpose flags, method, MS-DOS
time, host of "version made by", external attributes, extra field in hex),
or exits 1 naming the damage. zipfile checks every entry's CRC while
reading."""
import io
import json
import sys
import zipfile


def main():
    data = sys.stdin.buffer.read()
    entries = []
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        for info in archive.infolist():
            # Without a UTF-8 flag zipfile decodes names as code page 437,
            # which maps every byte: encoding back gives the stored bytes.
            flagged = info.flag_bits & 0x800
            name = info.orig_filename.encode("utf-8" if flagged else "cp437")
            entries.append({"name": name.hex(), "data": archive.read(info).hex(),
                            "compressed": info.compress_size, "flags": info.flag_bits,
                            "method": info.compress_type, "time": list(info.date_time),
                            "host": info.create_system, "external": info.external_attr,
                            "extra": info.extra.hex()})
    json.dump({"entries": entries}, sys.stdout)


if __name__ == "__main__":
    main()
