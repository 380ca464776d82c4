"""What the ravczip-pack tests share: running the tool, reading its archives
back with Python's zipfile and Info-ZIP unzip, fixture trees, and snapshots
that show whether a run changed any file. Directory entries end in '/' and
hold nothing; a symbolic link's entry holds its target.

Each test file is run as: TEST.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOL = None
NOBODY = 65534
TIMEOUT = 120
# Set by a cross build, whose tool runs under user-mode qemu: the emulator
# answers /proc/self/ with files of its own, lists the root of its target's
# libraries for the folder /, and keeps the first two real-time signals for
# itself, so a test of those is skipped there.
EMULATED = os.environ.get("RAVCZIP_EMULATED") == "1"


def main():
    global TOOL
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__")


def run_tool(*args, cwd=None, stderr=subprocess.PIPE, prefix=(), input=None, env=None):
    return subprocess.run([*prefix, TOOL, *args], cwd=cwd, input=input,
                          stdin=None if input is not None else subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=stderr, timeout=TIMEOUT, env=env)


def sanitized():
    """Whether the tool was built with AddressSanitizer, whose shadow memory
    rules out a limit on the address space."""
    with open(TOOL, "rb") as f:
        return b"__asan_init" in f.read()


def without_sanitizer_signal_handlers():
    """The environment for a run that is sent signals: a sanitized tool
    would otherwise report a SIGSEGV sent from outside as its own fault,
    and exit instead of ending through the signal."""
    environment = dict(os.environ)
    handlers = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:handle_sigill=0:handle_sigtrap=0"
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        environment[name] = ":".join(filter(None, [environment.get(name, ""), handlers]))
    return environment


UTF8_FLAG = 0x800


def raw_name(info):
    # Without the UTF-8 flag zipfile decodes names as code page 437, a
    # one-to-one map of all 256 bytes, so encoding gives the stored bytes back.
    return info.filename.encode("utf-8" if info.flag_bits & UTF8_FLAG else "cp437")


def needs_utf8_flag(name):
    """The tool's rule: a name that is UTF-8 and not plain ASCII is flagged."""
    try:
        name.decode("utf-8")
    except UnicodeDecodeError:
        return False
    return not name.isascii()


def read_archive(source):
    """Returns [(name bytes, content bytes)] in central-directory order."""
    with zipfile.ZipFile(source) as archive:
        assert archive.testzip() is None
        for info in archive.infolist():
            assert bool(info.flag_bits & UTF8_FLAG) == needs_utf8_flag(raw_name(info)), info.filename
        return [(raw_name(info), archive.read(info)) for info in archive.infolist()]


def read_files(source):
    """The regular files' entries of read_archive, without directories and links."""
    with zipfile.ZipFile(source) as archive:
        kinds = {raw_name(info): stat.S_IFMT(info.external_attr >> 16) for info in archive.infolist()}
    return [(name, data) for name, data in read_archive(source) if kinds[name] == stat.S_IFREG]


def listing(path):
    """The names in the archive, in stored order, after Info-ZIP's unzip has
    tested every entry. Python's zipfile and unzip -Z1 must agree on them
    (unzip shows a newline as ^J)."""
    tested = subprocess.run(["unzip", "-tq", path], capture_output=True, timeout=TIMEOUT)
    assert tested.returncode == 0, tested.stdout + tested.stderr
    names = [name.decode("utf-8", "surrogateescape") for name, _ in read_archive(path)]
    listed = subprocess.run(["unzip", "-Z1", path], capture_output=True, timeout=TIMEOUT, check=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    shown = listed.stdout.decode("utf-8", "surrogateescape").splitlines()
    assert shown == [name.replace("\n", "^J") for name in names], (shown, names)
    return names


def zip_bytes(entries):
    """A ZIP archive written by Python's zipfile, as a pre-existing OUT."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries.items():
            archive.writestr(name, data)
    return buffer.getvalue()


def file_content(path, info):
    try:
        with open(path, "rb") as f:
            return f.read()
    except PermissionError:  # what the test itself locked: its size and time must hold
        return (info.st_size, info.st_mtime_ns)


def snapshot(root):
    """Everything below root, down to the bytes: what a refused run must
    leave exactly as it was (a leftover temporary file shows up too)."""
    state = {}
    for directory, dirs, files in os.walk(os.fsencode(root)):
        for name in dirs + files:
            path = os.path.join(directory, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, os.fsencode(root))
            if stat.S_ISLNK(info.st_mode):
                state[relative] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                state[relative] = ("file", stat.S_IMODE(info.st_mode), file_content(path, info))
            else:
                state[relative] = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode))
    return state


def leftovers(directory, out_name):
    return [n for n in os.listdir(directory) if n.startswith("." + out_name + ".")]


def run_as_nobody_prefix(test):
    """Root reads and writes through any permission bits, so as root the
    tool runs as nobody; without setpriv the case cannot be made and the
    test is skipped. The work directory is opened up for nobody."""
    if os.geteuid() != 0:
        return ()
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        test.skipTest("running as root without setpriv")
    prefix = (setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
    if run_tool("--help", prefix=prefix).returncode != 0:
        test.skipTest("nobody cannot run the tool where it was built")
    os.chmod(test.work, 0o777)
    return prefix


class PackTestCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ravczip-pack-test.")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def write(self, relative, data):
        full = os.path.join(os.fsencode(self.work), os.fsencode(relative))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def make_tree(self, layout):
        """layout maps a relative path to bytes (a file), None (a directory),
        ("link", target), or "fifo"."""
        for relative, what in layout.items():
            full = self.path(relative)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if what is None:
                os.makedirs(full, exist_ok=True)
            elif what == "fifo":
                os.mkfifo(full)
            elif isinstance(what, tuple):
                os.symlink(what[1], full)
            else:
                self.write(relative, what)

    def assert_failed_cleanly(self, result, out, named):
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertIn(named, stderr)
        self.assertFalse(os.path.exists(out), "a failed run must leave no archive")
        self.assertEqual(leftovers(os.path.dirname(out), os.path.basename(out)), [])

    def assert_refused_unchanged(self, result, message, before):
        """Exit status 1 with the message, and every file as it was."""
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertIn(message, stderr)
        self.assertEqual(snapshot(self.work), before, "a refused run changed a file")
