"""Runs one program of examples/ in an empty folder, as a reader of the docs
would, and checks what it did: its standard output must equal the output
file that the docs show, and the archive it writes must pass Info-ZIP's
unzip -t and Python's zipfile and hold exactly the expected names (compared
as the raw bytes stored, the expected ones encoded as UTF-8). With --mode,
every entry must carry that st_mode (made by Unix); with --modified, that
second in its extended timestamp. --check only checks an archive's options.

usage: run_example.py OUTPUT-FILE ARCHIVE NAME... [--mode=OCTAL] [--modified=SECONDS] -- COMMAND...
       run_example.py --check ARCHIVE [--mode=OCTAL] [--modified=SECONDS]
"""

import io
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
from zip_fields import extended_time  # noqa: E402


def fail(message):
    sys.exit("%s: %s" % (os.path.basename(sys.argv[1]), message))


def check_options(infos, options):
    for info in infos:
        if "mode" in options and (info.create_system, info.external_attr >> 16) != (3, options["mode"]):
            fail("%s is made by %d with mode %o, not by Unix (3) with %o"
                 % (info.filename, info.create_system, info.external_attr >> 16, options["mode"]))
        if "modified" in options and extended_time(info.extra) != options["modified"]:
            fail("%s's extended timestamp is %s, not %d"
                 % (info.filename, extended_time(info.extra), options["modified"]))


def entry_options(arguments):
    """The --mode and --modified of the arguments, and the others."""
    options, rest = {}, []
    for argument in arguments:
        key, _, value = argument.partition("=")
        if key in ("--mode", "--modified"):
            options[key[2:]] = int(value, 0)
        else:
            rest.append(argument)
    return options, rest


def check_archive(path, expected, options):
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
        check_options(z.infolist(), options)
    if stored != expected:
        fail("the archive holds %r, expected %r" % (stored, expected))


def main():
    if sys.argv[1] == "--check":
        options, rest = entry_options(sys.argv[3:])
        if rest:
            fail("unknown arguments %r" % rest)
        with zipfile.ZipFile(sys.argv[2]) as z:
            check_options(z.infolist(), options)
        return
    split = sys.argv.index("--")
    output_file, archive = sys.argv[1], sys.argv[2]
    options, names = entry_options(sys.argv[3:split])
    expected_names = [name.encode("utf-8") for name in names]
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
        check_archive(os.path.join(folder, archive), expected_names, options)


if __name__ == "__main__":
    main()
