#!/usr/bin/env python3
"""Writes the seed corpus of the call-sequence fuzz target.

Each seed is a short call program in the target's input format: an opcode
byte (0 create, 1 add, 2 add many, 3 size query, 4 retrieve, 5 last error,
6 finalize, 7 NULL-handle calls, 8 add with entry options) followed by the
bytes that call reads. Entry options read: a kind byte (0: NULL options; 1:
a structSize byte follows), flags, level, mode and time bytes.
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
    # entry options: a stored directory with a mode and the extra field, a
    # stored mimetype without it, a UTF-8 name deflated at level 1, then a
    # name that is not UTF-8 under the flag, and an exact retrieval
    "options-mix": b(0, 3,
                     8, 4, 3, 1, 2, 5, 0, 4, 3,
                     8, 0, 8, "mimetype", 4, 20, "application/epub+zip", 2, 13, 0, 0, 11,
                     8, 6, 0, 5, 8, 0, 0x40, 0, 0, 2, 1, 2, 3, 4, 2, 6, 1, 1, 5,
                     4, 3, 8, 7, 2, 1, 2, 2, 0, 0, 0, 4, 3, 5),
    # every kind of bad options, each refused with 3 and nothing changed
    "options-refusals": b(0, 3, 1, 4, 0, 4, 2, "ok",
                          8, 4, 1, 1, 1, 3, 0, 0, 0, 0,
                          8, 4, 1, 1, 2, 0xF1, 0, 0, 0,
                          8, 4, 1, 1, 2, 0, 10, 0, 0,
                          8, 4, 1, 1, 2, 1, 3, 0, 0,
                          8, 4, 1, 1, 2, 0, 0, 8, 0,
                          8, 4, 1, 1, 2, 0, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0,
                          5, 4, 3),
    # a fixed buffer of 401 bytes filled with stored entries until one is
    # refused, then a smaller one that still fits
    "options-fixed": b(0, 1, 0x90, 0x01,
                       8, 4, 0, 4, 40, "x" * 40, 2, 5, 0, 1, 3,
                       8, 4, 1, 4, 60, "y" * 60, 2, 1, 0, 0, 0,
                       8, 4, 2, 4, 90, "z" * 90, 2, 5, 0, 2, 3,
                       8, 4, 3, 4, 2, "ab", 2, 1, 0, 0, 0,
                       4, 3, 3, 5),
    # many entries with options in turn, retrieved in between
    "options-many": b(0, 3, 2, 30, 3, 4, 3, 2, 50, 5, 4, 3),
}

def main():
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)

if __name__ == "__main__":
    main()
