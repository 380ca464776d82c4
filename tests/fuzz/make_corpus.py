#!/usr/bin/env python3
"""Writes the seed corpus of the call-sequence fuzz target.

Each seed is a short call program in the target's input format: an opcode
byte (0 create, 1 add, 2 add many, 3 size query, 4 retrieve, 5 last error,
6 finalize, 7 NULL-handle calls) followed by the bytes that call reads.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

def b(*parts):
    out = bytearray()
    for p in parts:
        out += p.encode() if isinstance(p, str) else bytes(p if isinstance(p, (list, tuple)) else [p])
    return bytes(out)

SEEDS = {
    # growable handle, one entry with an input name and input bytes, exact retrieval
    "one-entry": b(0, 3, 1, 0, 5, "hello", 4, 5, "world", 4, 3, 3, 1, 5),
    # fixed buffers of 21 and 22 bytes around the empty archive
    "fixed-21": b(0, 0, 20, 4, 3, 5),
    "fixed-22": b(0, 0, 21, 4, 4, 9, 4, 2, 0, 0, 0, 0),
    # names of 65535 and 65536 bytes
    "long-names": b(0, 3, 1, 3, "x", 1, 1, 5, 1, 3, "y", 2, 1, 5, 4, 3),
    # the same name twice
    "duplicates": b(0, 3, 1, 4, 0, 4, 3, "abc", 1, 4, 0, 4, 3, "def", 4, 3, 4, 4, 1),
    # many small entries, then a too-small and a larger buffer
    "many": b(0, 4, 100, 2, 200, 7, 4, 2, 0, 0, 0, 1, 4, 4, 5, 1, 2, 5),
    # a generated entry of 128 KiB in a growable buffer from 1 byte
    "generated": b(0, 4, 0, 1, 1, 5, 0, 0, 2, 0, 1, 1, 2, 3, 4, 4, 3, 1, 1, 6, 3, 7, 7, 7, 4, 4),
    # a fixed buffer too small for the entry: refused, then a small entry fits
    "fixed-full": b(0, 0, 63, 1, 4, 1, 5, 0, 0, 1, 0, 2, 9, 9, 9, 9, 5, 1, 1, 1, 4, 3),
    # NULL handles, NULL names, negative and NULL-backed sizes, retrieve after add
    "bad-arguments": b(7, 1, 1, 2, 0, 5, 0, 3, 1, 2, 2, 1, 0, 5, 1, 1, 3, 9, 5,
                       4, 0, 4, 1, 5, 4, 3, 1, 1, 4, 2, "zz", 4, 4, 1, 6, 5, 4, 3),
}

def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)

if __name__ == "__main__":
    main()
