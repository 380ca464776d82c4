"""Checks ravczip-pack from the outside: the archives it writes are read back
with Info-ZIP unzip and Python's zipfile, and its failures must leave no
archive behind.

Usage: pack_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import io
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOL = None
NOBODY = 65534


def run_tool(*args, cwd=None, stderr=subprocess.PIPE, prefix=()):
    return subprocess.run([*prefix, TOOL, *args], cwd=cwd, stdout=subprocess.PIPE,
                          stderr=stderr, timeout=120)


def raw_name(info):
    # Without the UTF-8 flag zipfile decodes names as code page 437, a
    # one-to-one map of all 256 bytes, so encoding gives the stored bytes back.
    return info.filename.encode("cp437")


def read_archive(source):
    """Returns [(name bytes, content bytes)] in central-directory order."""
    with zipfile.ZipFile(source) as archive:
        assert archive.testzip() is None
        for info in archive.infolist():
            assert not info.flag_bits & 0x800, "names must carry no character-set flag"
        return [(raw_name(info), archive.read(info)) for info in archive.infolist()]


def leftovers(directory, out_name):
    return [n for n in os.listdir(directory) if n.startswith("." + out_name + ".")]


class PackTestCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ravczip-pack-test.")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def write(self, relative, data):
        full = os.path.join(os.fsencode(self.work), relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def assert_failed_cleanly(self, result, out, named):
        stderr = result.stderr.decode("utf-8", "replace")
        self.assertEqual(result.returncode, 1, stderr)
        self.assertIn(named, stderr)
        self.assertFalse(os.path.exists(out), "a failed run must leave no archive")
        self.assertEqual(leftovers(os.path.dirname(out), os.path.basename(out)), [])


class TreeTest(PackTestCase):
    """A small tree with everything a walk meets: nested and empty
    directories, awkward names, an empty file, links and a FIFO."""

    FILES = {
        b"top/a.txt": b"alpha\n",
        b"top/a/b/c.txt": b"nested " * 300,
        b"top/a/b/deeper/d.bin": bytes(range(256)) * 400 + os.urandom(5000),
        b"top/with space.txt": b"spaces in the name",
        b"top/caf\xc3\xa9.txt": b"UTF-8 name",
        b"top/raw\xff\x80.bin": b"name bytes that are not UTF-8",
        b"top/empty.txt": b"",
    }

    def setUp(self):
        super().setUp()
        for name, data in self.FILES.items():
            self.write(b"tree/" + name, data)
        os.makedirs(self.path("tree", "top", "emptydir"))
        os.makedirs(self.path("tree", "top", "alsoempty", "inner"))
        os.symlink("a.txt", self.path("tree", "top", "link_to_file"))
        os.symlink("a", self.path("tree", "top", "link_to_dir"))
        os.mkfifo(self.path("tree", "top", "fifo"))
        self.expected = sorted(self.FILES.items())

    def pack(self, out, *paths, cwd=None):
        result = run_tool(out, *paths, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        return result

    def test_archive_holds_the_regular_files_sorted_and_relative_to_the_parent(self):
        out = self.path("out.zip")
        result = self.pack(out, self.path("tree", "top"))
        self.assertEqual(read_archive(out), self.expected)
        # Byte order of the whole name: '.' (0x2E) sorts before '/' (0x2F).
        names = [name for name, _ in read_archive(out)]
        self.assertLess(names.index(b"top/a.txt"), names.index(b"top/a/b/c.txt"))
        unzip = subprocess.run(["unzip", "-t", out], capture_output=True)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)
        self.assertEqual(leftovers(self.work, "out.zip"), [])
        stderr = result.stderr.decode()
        for skipped in ("fifo", "link_to_file", "link_to_dir"):
            self.assertRegex(stderr, "warning: .*top/%s: " % skipped)
        self.assertIn("FIFO", stderr)

    def test_path_spellings_name_entries_after_the_directory(self):
        top = self.path("tree", "top")
        for label, cwd, path in [("trailing slash", None, top + "/"),
                                 ("dot", top, "."),
                                 ("dot-dot", self.path("tree", "top", "a"), ".."),
                                 ("relative", self.path("tree"), "top")]:
            with self.subTest(label):
                out = self.path(label + ".zip")
                self.pack(out, path, cwd=cwd)
                self.assertEqual(read_archive(out), self.expected)

    def test_same_tree_gives_same_listing(self):
        listings = []
        for out in (self.path("first.zip"), self.path("second.zip")):
            self.pack(out, self.path("tree", "top"))
            with zipfile.ZipFile(out) as archive:
                listings.append([(raw_name(i), i.CRC, i.file_size, i.compress_size)
                                 for i in archive.infolist()])
        self.assertEqual(listings[0], listings[1])

    def test_dash_writes_the_archive_to_standard_output(self):
        result = self.pack("-", self.path("tree", "top"), cwd=self.work)
        self.assertEqual(read_archive(io.BytesIO(result.stdout)), self.expected)
        self.assertFalse(os.path.exists(self.path("-")))

    def test_several_paths_and_a_link_given_directly(self):
        os.symlink(self.path("tree", "top", "a.txt"), self.path("given_link"))
        out = self.path("many.zip")
        self.pack(out, self.path("tree", "top", "a"), self.path("given_link"),
                  self.path("tree", "top", "empty.txt"))
        self.assertEqual(read_archive(out), [
            (b"a/b/c.txt", self.FILES[b"top/a/b/c.txt"]),
            (b"a/b/deeper/d.bin", self.FILES[b"top/a/b/deeper/d.bin"]),
            (b"empty.txt", b""),
            (b"given_link", self.FILES[b"top/a.txt"]),
        ])

    @unittest.skipUnless(os.path.exists("/proc/self/cmdline"), "needs procfs")
    def test_file_reported_as_empty_is_read_to_its_end(self):
        # procfs reports size 0; this file holds the tool's own command line.
        out = self.path("proc.zip")
        self.pack(out, "/proc/self/cmdline")
        command = [TOOL, out, "/proc/self/cmdline"]
        self.assertEqual(read_archive(out), [(b"cmdline", b"\0".join(map(os.fsencode, command)) + b"\0")])

    def test_output_inside_the_tree_does_not_pack_itself(self):
        out = self.path("tree", "top", "self.zip")
        self.pack(out, self.path("tree", "top"))
        result = self.pack(out, self.path("tree", "top"))
        self.assertIn("self.zip", result.stderr.decode())
        self.assertEqual(read_archive(out), self.expected)


class FailureTest(PackTestCase):
    """Every failure: exit status 1, a message naming the path, no archive."""

    def check_failure(self, path, named=None, prefix=()):
        out = self.path("out.zip")
        result = run_tool(out, self.path("fine.txt"), path, prefix=prefix)
        self.assert_failed_cleanly(result, out, named or path)
        return result

    def setUp(self):
        super().setUp()
        self.write(b"fine.txt", b"packed before the failing path")

    def test_paths_that_cannot_be_packed(self):
        os.symlink(self.path("nowhere"), self.path("dangling"))
        os.makedirs(self.path("dir", "sub"))
        os.symlink("../../nowhere", self.path("dir", "sub", "dangling_inside"))
        big = self.path("dir", "big.bin")
        with open(big, "wb") as f:
            f.truncate(2**31)  # sparse: one byte past the largest entry
        cases = [("nonexistent path", self.path("missing"), None),
                 ("dangling link given directly", self.path("dangling"), None),
                 ("file past 2147483647 bytes", self.path("dir"), big)]
        if os.path.exists("/proc/self/mem"):
            # A regular file whose read fails even for root.
            cases.append(("read error", "/proc/self/mem", None))
        for label, path, named in cases:
            with self.subTest(label):
                self.check_failure(path, named)

    def test_failure_leaves_an_existing_archive_untouched(self):
        out = self.path("out.zip")
        with open(out, "wb") as f:
            f.write(b"earlier archive")
        result = run_tool(out, self.path("missing"))
        self.assertEqual(result.returncode, 1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"earlier archive")
        self.assertEqual(leftovers(self.work, "out.zip"), [])

    def test_output_that_cannot_be_replaced_leaves_no_temporary_file(self):
        out = self.path("taken")
        os.makedirs(os.path.join(out, "occupied"))  # rename cannot replace it
        result = run_tool(out, self.path("fine.txt"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(out.encode(), result.stderr)
        self.assertEqual(os.listdir(out), ["occupied"])
        self.assertEqual(leftovers(self.work, "taken"), [])

    def test_permission_denied(self):
        # Root reads through any permission bits, so as root the tool runs
        # as nobody; without setpriv the case cannot be made and is skipped.
        prefix = ()
        if os.geteuid() == 0:
            setpriv = shutil.which("setpriv")
            if setpriv is None:
                self.skipTest("running as root without setpriv")
            prefix = (setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
            if run_tool("--help", prefix=prefix).returncode != 0:
                self.skipTest("nobody cannot run the tool where it was built")
            os.chmod(self.work, 0o777)
            os.chmod(self.path("fine.txt"), 0o644)
        self.write(b"locked.txt", b"secret")
        os.chmod(self.path("locked.txt"), 0)
        os.makedirs(self.path("locked_dir"))
        self.write(b"locked_dir/inside.txt", b"secret")
        os.chmod(self.path("locked_dir"), 0)
        for label, path in [("unreadable file", self.path("locked.txt")),
                            ("unreadable directory", self.path("locked_dir"))]:
            with self.subTest(label):
                result = self.check_failure(path, prefix=prefix)
                self.assertIn("Permission denied", result.stderr.decode())


class CommandLineTest(PackTestCase):
    def test_usage_errors_exit_2(self):
        self.write(b"f.txt", b"x")
        for label, args in [("nothing", []), ("no path", [self.path("out.zip")]),
                            ("unknown option", ["--fast", self.path("out.zip"), self.path("f.txt")])]:
            with self.subTest(label):
                result = run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"Usage", result.stderr)
                self.assertFalse(os.path.exists(self.path("out.zip")))

    def test_archive_is_not_written_to_a_terminal(self):
        self.write(b"f.txt", b"x")
        master, slave = pty.openpty()
        try:
            result = subprocess.run([TOOL, "-", self.path("f.txt")], stdout=slave,
                                    stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"terminal", result.stderr)

    def test_help_describes_behaviour_and_exit_codes(self):
        result = run_tool("--help")
        self.assertEqual(result.returncode, 0)
        for phrase in (b"Usage:", b"empty directories are not stored", b"Symbolic links",
                       b"FIFOs", b"Exit status", b"standard output", b"byte for byte"):
            self.assertIn(phrase, result.stdout)

    def test_double_dash_allows_names_starting_with_dash(self):
        self.write(b"-dash.txt", b"dash")
        result = run_tool("--", "out.zip", "-dash.txt", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(self.path("out.zip")), [(b"-dash.txt", b"dash")])


class ProgressTest(PackTestCase):
    SIZE = 17 << 20  # just over the size from which progress is shown

    def setUp(self):
        super().setUp()
        with open(self.path("zeros.bin"), "wb") as f:
            f.truncate(self.SIZE)

    def test_progress_only_on_a_terminal(self):
        total = b"of %d bytes" % self.SIZE
        master, slave = pty.openpty()
        try:
            result = run_tool(self.path("a.zip"), self.path("zeros.bin"), stderr=slave)
            os.close(slave)
            slave = -1
            shown = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: the terminal's other side is closed
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if slave >= 0:
                os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 0, shown)
        self.assertIn(b"%d %s (100%%)" % (self.SIZE, total), shown)

        result = run_tool(self.path("b.zip"), self.path("zeros.bin"))
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(total, result.stderr)


if __name__ == "__main__":
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()
