"""Runs one program of examples/ in an empty folder, as a reader of the docs
would, and checks what it did: its standard output must equal the output
file that the docs show, and the archive it writes must pass Info-ZIP's
unzip -t and Python's zipfile and hold exactly the expected names (compared
as the raw bytes stored, the expected ones encoded as UTF-8).

usage: run_example.py OUTPUT-FILE ARCHIVE NAME... -- COMMAND...
"""

import io
import os
import subprocess
import sys
import tempfile
import zipfile


def fail(message):
    sys.exit("%s: %s" % (os.path.basename(sys.argv[1]), message))


def check_archive(path, expected):
    done = subprocess.run(["unzip", "-tq", path], capture_output=True, timeout=60)
    if done.returncode != 0:
        fail("unzip -t rejects %s: %s" % (os.path.basename(path), done.stdout.decode(errors="replace")))
    with open(path, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        bad = z.testzip()
        if bad is not None:
            fail("entry %r is damaged" % bad)
        # zipfile decoded a name flagged as UTF-8 as UTF-8, any other as code
        # page 437, which maps every byte: encoding each back the same way
        # gives the stored bytes.
        stored = [info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
                  for info in z.infolist()]
    if stored != expected:
        fail("the archive holds %r, expected %r" % (stored, expected))


def main():
    split = sys.argv.index("--")
    output_file, archive = sys.argv[1], sys.argv[2]
    expected_names = [name.encode("utf-8") for name in sys.argv[3:split]]
    command = sys.argv[split + 1:]
    with open(output_file, encoding="utf-8") as f:
        expected_output = f.read()
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(command, cwd=folder, capture_output=True, timeout=120)
        sys.stderr.write(done.stderr.decode(errors="replace"))
        if done.returncode != 0:
            fail("exited with %d" % done.returncode)
        output = done.stdout.decode("utf-8", errors="replace")
        if output != expected_output:
            fail("printed %r, the docs show %r" % (output, expected_output))
        check_archive(os.path.join(folder, archive), expected_names)


if __name__ == "__main__":
    main()
