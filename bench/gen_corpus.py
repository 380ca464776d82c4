#!/usr/bin/env python3
"""Writes the benchmark's input files once, before any timing.

text.bin   real text: the readable files under /usr/include and
           /usr/share/doc, in sorted path order, concatenated until the
           requested length (cycled when the machine has less).
random.bin incompressible bytes from a seeded SHA-256 counter stream.

Every peer reads these files and splits them into entries the same way
(entry i is bytes [i*size, (i+1)*size) of the file), so every writer gets
identical input. A machine with too little text falls back to synthetic
text, and manifest.json says so.
"""
import argparse
import hashlib
import json
import os
import sys

ROOTS = ("/usr/include", "/usr/share/doc")
# Compressed or binary files would make the "text" partly incompressible.
SKIP_SUFFIXES = (".gz", ".bz2", ".xz", ".zst", ".zip", ".jar", ".png", ".jpg", ".gif",
                 ".pdf", ".ico", ".svgz", ".mo", ".tgz", ".lz", ".lzma")
MIN_REAL_TEXT = 4 << 20


def text_files():
    paths = []
    for root in ROOTS:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in filenames:
                if not name.endswith(SKIP_SUFFIXES):
                    paths.append(os.path.join(dirpath, name))
    paths.sort()
    return paths


def read_text(path):
    try:
        if os.path.islink(path) or not os.path.isfile(path):
            return b""
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        return b""
    # NUL bytes mark binary content; people's text has none.
    return b"" if b"\0" in data else data


def real_text(limit):
    parts, total = [], 0
    for path in text_files():
        data = read_text(path)
        if data:
            parts.append(data)
            total += len(data)
            if total >= limit:
                break
    return b"".join(parts)[:limit]


def synthetic_text(limit):
    # A seeded word salad: only used when the machine has too little text,
    # and labelled as synthetic, since zlib finds it unusually hard.
    words = (b"archive entry deflate header central directory record stream buffer "
             b"compress offset length name size window block table value return "
             b"error memory handle function pointer integer byte chunk crc").split()
    out, state = bytearray(), 12345
    while len(out) < limit:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[state % len(words)]
        out += b"\n" if state % 11 == 0 else b" "
    return bytes(out[:limit])


def random_bytes(limit):
    out = bytearray()
    counter = 0
    while len(out) < limit:
        out += hashlib.sha256(b"ravczip-bench-%d" % counter).digest()
        counter += 1
    return bytes(out[:limit])


def cycle(data, limit):
    if len(data) >= limit:
        return data[:limit]
    return (data * (limit // len(data) + 1))[:limit]


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as handle:
        handle.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--text-bytes", type=int, default=128 << 20)
    parser.add_argument("--random-bytes", type=int, default=16 << 20)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    text = real_text(args.text_bytes)
    kind = "real"
    if len(text) < min(MIN_REAL_TEXT, args.text_bytes):
        text, kind = synthetic_text(args.text_bytes), "synthetic"
    elif len(text) < args.text_bytes:
        kind = "real (cycled from %d bytes)" % len(text)
    text = cycle(text, args.text_bytes)
    noise = random_bytes(args.random_bytes)
    write(os.path.join(args.out, "text.bin"), text)
    write(os.path.join(args.out, "random.bin"), noise)
    manifest = {
        "text": {"bytes": len(text), "kind": kind, "sha256": hashlib.sha256(text).hexdigest()},
        "random": {"bytes": len(noise), "sha256": hashlib.sha256(noise).hexdigest()},
    }
    with open(os.path.join(args.out, "manifest.json"), "w") as handle:
        json.dump(manifest, handle, indent=1)
    print("text.bin   %d bytes, %s text, sha256 %s" % (len(text), kind, manifest["text"]["sha256"]))
    print("random.bin %d bytes, sha256 %s" % (len(noise), manifest["random"]["sha256"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
