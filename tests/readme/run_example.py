"""Runs one README example with an archive path and checks that archive with
Python's zipfile: it must test clean and hold exactly the expected names
(compared as the raw bytes stored, the expected ones encoded as UTF-8).

usage: run_example.py NAME... -- COMMAND...
"""

import io
import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    split = sys.argv.index("--")
    expected = [name.encode("utf-8") for name in sys.argv[1:split]]
    command = sys.argv[split + 1:]
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "example.zip")
        subprocess.run(command + [path], check=True, cwd=folder, timeout=120)
        with open(path, "rb") as f:
            data = f.read()
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        bad = z.testzip()
        if bad is not None:
            sys.exit("entry %r is damaged" % bad)
        # No character-set flag: zipfile decoded the names as code page 437,
        # which maps every byte, so encoding them back gives the stored bytes.
        stored = [info.orig_filename.encode("cp437") for info in z.infolist()]
    if stored != expected:
        sys.exit("the archive holds %r, expected %r" % (stored, expected))


if __name__ == "__main__":
    main()
