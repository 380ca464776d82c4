"""Writes the fixed input of the arm64 stage into the folder named: text
that deflates well, bytes that do not, a file long enough for several
deflate blocks, an empty file, a name beyond ASCII and nested folders.
Prints the files' names, one a line, in the order the archives take them.

    make_input.py FOLDER
"""
import os
import sys


def files():
    text = "".join("line %d of the fixed input, a text that deflates well\n" % i for i in range(4000))
    state, noise = 12345, bytearray()
    for _ in range(70000):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise.append(state >> 16 & 0xFF)
    return [
        ("text.txt", text.encode()),
        ("noise.bin", bytes(noise)),
        ("empty.txt", b""),
        ("deep/er/blocks.bin", (text.encode() + bytes(noise[:9000])) * 12),
        ("deep/caf\u00e9.txt", "caf\u00e9 cr\u00e8me\n".encode()),
        ("deep/zeros.bin", bytes(200000)),
    ]


def main():
    folder = sys.argv[1]
    for name, data in files():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(name)


if __name__ == "__main__":
    main()
