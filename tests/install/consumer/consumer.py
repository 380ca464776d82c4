"""Builds a one-entry archive with the installed Python package, writes it
to the file named by the argument and prints where the library came from."""

import sys

import ravczip

with ravczip.Archive() as archive:
    archive.add("consumer.txt", b"installed and found\n")
    data = archive.getvalue()
with open(sys.argv[1], "wb") as file:
    file.write(data)
print(ravczip._library_path())
