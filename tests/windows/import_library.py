#!/usr/bin/env python3
"""Lists an import library (an ar archive) as Microsoft's linker reads it,
one line per item:
  symbols NAME...        the archive's symbol table (its first linker member)
  import MACHINE TYPE NAMETYPE SYMBOL DLL IMPORTED
                         a short import member, the form lib.exe writes:
                         the symbol a program refers to, and the name it
                         imports from DLL once the name type is applied
  object MACHINE         any other member (a COFF object)
Exits 1 naming what is not an ar archive or is cut short."""
import struct
import sys

MACHINES = {0x14C: "x86", 0x8664: "x64", 0xAA64: "arm64"}
TYPES = {0: "code", 1: "data", 2: "const"}
NAME_TYPES = {0: "ordinal", 1: "name", 2: "noprefix", 3: "undecorate", 4: "exportas"}


def members(data):
    if not data.startswith(b"!<arch>\n"):
        sys.exit(f"{sys.argv[1]}: not an ar archive")
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        if len(header) < 60 or header[58:60] != b"`\n":
            sys.exit(f"{sys.argv[1]}: bad member header at {offset}")
        size = int(header[48:58])
        yield header[:16].rstrip(b" "), data[offset + 60:offset + 60 + size]
        offset += 60 + size + (size & 1)


def symbol_table(body):
    count = struct.unpack(">I", body[:4])[0]
    return body[4 + 4 * count:].split(b"\0")[:count]


def imported_name(symbol, name_type):
    if name_type == "noprefix":
        return symbol.lstrip("?@_")
    if name_type == "undecorate":
        return symbol.lstrip("?@_").split("@")[0]
    return symbol


def describe(body):
    if body[:4] == b"\0\0\xff\xff":
        machine, = struct.unpack("<H", body[6:8])
        bits, = struct.unpack("<H", body[18:20])
        symbol, dll = body[20:].split(b"\0")[:2]
        name_type = NAME_TYPES.get((bits >> 2) & 7, "?")
        symbol = symbol.decode()
        return (f"import {MACHINES.get(machine, hex(machine))} {TYPES.get(bits & 3, '?')} {name_type} "
                f"{symbol} {dll.decode()} {imported_name(symbol, name_type)}")
    machine, = struct.unpack("<H", body[:2])
    return f"object {MACHINES.get(machine, hex(machine))}"


def main():
    with open(sys.argv[1], "rb") as library:
        data = library.read()
    first = True
    for name, body in members(data):
        if name == b"/":
            if first:
                print("symbols", " ".join(s.decode() for s in symbol_table(body)))
            first = False
        elif name != b"//":
            print(describe(body))


if __name__ == "__main__":
    main()
