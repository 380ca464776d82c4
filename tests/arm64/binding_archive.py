"""Builds, through the Python binding, an archive of the files named on the
command line (read from the current folder, stored under the names as
given), writes it to the file named first and says on which machine it ran.
Each entry gets a Unix mode and a time of its own, so the archive depends
on nothing but the files and the time zone: the same script runs in this
machine's Python with its library and in an emulated arm64 Python with the
arm64 library, and the two archives must be the same bytes.

    binding_archive.py OUT.zip NAME...
"""
import platform
import sys

import ravczip


def main():
    with ravczip.Archive() as archive:
        for number, name in enumerate(sys.argv[2:]):
            with open(name, "rb") as f:
                archive.add(name, f.read(), mode=0o100644, modified=1700000000 + 2 * number)
        data = archive.getvalue()
    with open(sys.argv[1], "wb") as f:
        f.write(data)
    print("Python %s on %s: %d bytes" % (platform.python_version(), platform.machine(), len(data)))


if __name__ == "__main__":
    main()
