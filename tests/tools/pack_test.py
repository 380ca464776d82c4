"""Checks ravczip-pack from the outside: the archives it writes are read back
with Info-ZIP unzip and Python's zipfile, and its failures must leave no
archive behind. What each entry keeps (modes, times, links) and how it is
written is pack_entries_test.py's.

Usage: pack_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import io
import os
import pty
import resource
import shlex
import shutil
import signal
import subprocess
import time
import unittest
import zipfile

import pack_support
from pack_support import (PackTestCase, leftovers, listing, read_archive, read_files,
                          run_as_nobody_prefix, run_tool, snapshot, zip_bytes)


class TreeTest(PackTestCase):
    """A small tree with everything a walk meets: nested and empty
    directories, awkward names, an empty file, links and a FIFO. Entries
    come in byte order of their names, a directory's with its '/'."""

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
        folders = [b"top/", b"top/a/", b"top/a/b/", b"top/a/b/deeper/", b"top/emptydir/", b"top/alsoempty/",
                   b"top/alsoempty/inner/"]
        links = {b"top/link_to_file": b"a.txt", b"top/link_to_dir": b"a"}
        self.expected = sorted([*self.FILES.items(), *((folder, b"") for folder in folders), *links.items()])

    def pack(self, out, *paths, cwd=None):
        result = run_tool(out, *paths, cwd=cwd or self.path("tree"))
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        return result

    def test_archive_holds_files_folders_and_links_in_byte_order(self):
        out = self.path("out.zip")
        result = self.pack(out, "top")
        self.assertEqual(read_archive(out), self.expected)
        # Byte order of the whole name: '.' (0x2E) sorts before '/' (0x2F).
        names = [name for name, _ in read_archive(out)]
        self.assertLess(names.index(b"top/a.txt"), names.index(b"top/a/"))
        unzip = subprocess.run(["unzip", "-t", out], capture_output=True)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)
        self.assertEqual(leftovers(self.work, "out.zip"), [])
        self.assertEqual(result.stderr, b"ravczip-pack: warning: top/fifo: FIFO skipped\n")

    def test_spellings_of_one_directory_give_the_same_names(self):
        # (label, working directory below tree, PATH, the warning it gets)
        cases = [("trailing slash", "", "top/", None),
                 ("dot slash", "", "./top", None),
                 ("doubled slashes", "", ".//top//", None),
                 ("dot-dot inside", "", "top/a/../../top", None),
                 ("dot-dot in front", "top/a", "../../top", "leading '../../' removed from the stored names")]
        for label, cwd, path, warning in cases:
            with self.subTest(label):
                out = self.path(label + ".zip")
                result = self.pack(out, path, cwd=self.path("tree", cwd))
                self.assertEqual(read_archive(out), self.expected)
                warned = [line for line in result.stderr.decode().splitlines() if "removed" in line]
                self.assertEqual(warned, ["ravczip-pack: warning: %s: %s" % (path, warning)] if warning else [])

    def test_same_tree_gives_the_same_bytes_a_second_later(self):
        # Each entry has its file's time, not the time of packing.
        archives = []
        for out in (self.path("first.zip"), self.path("second.zip")):
            if archives:
                time.sleep(1.1)
            self.pack(out, "top")
            with open(out, "rb") as f:
                archives.append(f.read())
        self.assertEqual(archives[0], archives[1])

    def test_dash_writes_the_archive_to_standard_output(self):
        result = self.pack("-", "top")
        self.assertEqual(read_archive(io.BytesIO(result.stdout)), self.expected)
        self.assertFalse(os.path.exists(self.path("-")))

    def test_archive_redirected_into_the_tree_does_not_pack_itself(self):
        # The shell has created the file before the walk meets it.
        out = self.path("tree", "top", "redirected.zip")
        with open(out, "wb") as redirected:
            result = subprocess.run([pack_support.TOOL, "-", "top"], cwd=self.path("tree"),
                                    stdin=subprocess.DEVNULL, stdout=redirected,
                                    stderr=subprocess.PIPE, timeout=pack_support.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"redirected.zip: the output archive itself, skipped", result.stderr)
        self.assertEqual(read_archive(out), self.expected)

    def test_several_paths_and_a_link_given_directly(self):
        os.symlink(self.path("tree", "top", "a.txt"), self.path("tree", "given_link"))
        out = self.path("many.zip")
        self.pack(out, "top/a", "given_link", "top/empty.txt")
        # In the order of the PATHs; the link as a link, to where it leads.
        self.assertEqual(read_archive(out), [
            (b"top/a/", b""),
            (b"top/a/b/", b""),
            (b"top/a/b/c.txt", self.FILES[b"top/a/b/c.txt"]),
            (b"top/a/b/deeper/", b""),
            (b"top/a/b/deeper/d.bin", self.FILES[b"top/a/b/deeper/d.bin"]),
            (b"given_link", os.fsencode(self.path("tree", "top", "a.txt"))),
            (b"top/empty.txt", b""),
        ])

    @unittest.skipUnless(os.path.exists("/proc/self/cmdline"), "needs procfs")
    @unittest.skipIf(pack_support.EMULATED, "the emulator answers /proc/self/cmdline")
    def test_file_reported_as_empty_is_read_to_its_end(self):
        # procfs reports size 0; this file holds the tool's own command line.
        out = self.path("proc.zip")
        result = self.pack(out, "/proc/self/cmdline")
        self.assertEqual(result.stderr, b"ravczip-pack: warning: /proc/self/cmdline: "
                                        b"leading '/' removed from the stored names\n")
        command = [pack_support.TOOL, out, "/proc/self/cmdline"]
        self.assertEqual(read_archive(out), [(b"proc/self/cmdline",
                                              b"\0".join(map(os.fsencode, command)) + b"\0")])

    def test_file_that_reports_a_page_is_read_to_its_end(self):
        # sysfs gives each attribute a size of 4096 bytes, whatever it holds.
        candidates = ["/sys/devices/system/cpu/possible", "/sys/devices/system/cpu/online",
                      "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"]
        found = [path for path in candidates if os.path.isfile(path) and os.path.getsize(path) == 4096]
        if not found:
            self.skipTest("no sysfs file that reports 4096 bytes here")
        with open(found[0], "rb") as f:
            content = f.read()
        self.assertLess(len(content), 4096)
        out = self.path("sys.zip")
        result = run_tool("-q", out, found[0])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_files(out), [(found[0].lstrip("/").encode(), content)])

    def test_output_inside_the_tree_does_not_pack_itself(self):
        out = self.path("tree", "top", "self.zip")
        self.pack(out, "top")
        result = self.pack(out, "top")
        self.assertIn("self.zip", result.stderr.decode())
        self.assertEqual(read_archive(out), self.expected)


NAMED_FIXTURE = {
    "docs/a/README.md": b"first readme",
    "docs/b/README.md": b"second readme",
    "docs/c.md": b"notes",
    "src/x.c": b"int x;",
    "src/sub/y.c": b"int y;",
    "w/x/a.txt": b"one a.txt",
    "x/a.txt": b"another a.txt",
    "w/f": b"a file named f",
    "f/g": b"a file in a folder named f",
    "p/q/one.txt": b"in one folder named q",
    "q/two.txt": b"in another folder named q",
}
DOCS = ["docs/", "docs/a/", "docs/a/README.md", "docs/b/", "docs/b/README.md", "docs/c.md"]
INSIDE_DOCS = ["a/", "a/README.md", "b/", "b/README.md", "c.md"]
REMOVED = "leading %s removed from the stored names"


class NamingTest(PackTestCase):
    """Each PATH is stored as it is written, relative to the current folder;
    what would climb out of it is removed, with one warning per run for each
    kind of removal, as tar gives."""

    def setUp(self):
        super().setUp()
        self.make_tree(NAMED_FIXTURE)

    def naming_cases(self):
        absolute = self.path("docs", "c.md")
        other = self.path("docs", "a", "README.md")
        # (label, working directory, arguments, standard input, names, warnings)
        return [
            ("a file keeps its folders", "", ["docs/a/README.md"], None, ["docs/a/README.md"], []),
            ("two files of one name in different folders", "", ["docs/a/README.md", "docs/b/README.md"],
             None, ["docs/a/README.md", "docs/b/README.md"], []),
            ("a directory", "", ["docs"], None, DOCS, []),
            ("dot slash", "", ["./docs"], None, DOCS, []),
            ("the current folder", "docs", ["."], None, INSIDE_DOCS, []),
            ("a/../b by its text", "", ["docs/a/../b/README.md"], None, ["docs/b/README.md"], []),
            ("a dot-dot in front", "docs/a", ["../b"], None, ["b/", "b/README.md"],
             ["../b: " + REMOVED % "'../'"]),
            ("only dot-dot", "docs/a", [".."], None, INSIDE_DOCS, [".. : ".replace(" ", "") + " " + REMOVED % "'../'"]),
            ("an absolute PATH", "", [absolute], None, [absolute.lstrip("/")],
             [absolute + ": " + REMOVED % "'/'"]),
            ("two absolute PATHs, one warning", "", [absolute, other], None,
             [absolute.lstrip("/"), other.lstrip("/")], [absolute + ": " + REMOVED % "'/'"]),
            ("absolute PATHs from -@, one warning", "", ["-@"], (absolute + "\n" + other + "\n").encode(),
             [absolute.lstrip("/"), other.lstrip("/")], [absolute + ": " + REMOVED % "'/'"]),
            ("one warning for each kind of removal", "docs/a", [absolute, "../b", other, "../c.md"], None,
             [absolute.lstrip("/"), "b/", "b/README.md", other.lstrip("/"), "c.md"],
             [absolute + ": " + REMOVED % "'/'", "../b: " + REMOVED % "'../'"]),
            ("absolute with dot-dot", "docs", ["/../" + absolute.lstrip("/")], None, [absolute.lstrip("/")],
             ["/../" + absolute.lstrip("/") + ": " + REMOVED % "'/' and '../'"]),
            ("-q hides the warning", "docs/a", ["-q", "../b"], None, ["b/", "b/README.md"], []),
            ("-@ reads PATHs named the same way", "", ["-@"], b"docs/a/README.md\n./docs/b/README.md\n",
             ["docs/a/README.md", "docs/b/README.md"], []),
            ("-j on files", "", ["-j", "docs/a/README.md", "docs/c.md"], None, ["README.md", "c.md"], []),
            # A directory's contents in byte order: 'sub/' before 'x.c'.
            ("-j on a directory", "", ["-j", "src"], None, ["y.c", "x.c"], []),
            ("--junk-paths with an absolute PATH, which then needs no warning", "", ["--junk-paths", absolute],
             None, ["c.md"], []),
            ("-j with -@", "", ["-j", "-@"], b"docs/a\n", ["README.md"], []),
            # Their contents unpack side by side; the folder has one entry.
            ("two folders of one name", "p", ["q", "../q"], None, ["q/", "q/one.txt", "q/two.txt"],
             ["../q: " + REMOVED % "'../'"]),
        ]

    def test_names_as_given(self):
        for number, (label, cwd, args, stdin, names, warnings) in enumerate(self.naming_cases()):
            with self.subTest(label):
                if pack_support.EMULATED and label == "one warning for each kind of removal":
                    # The tool finds the absolute PATH spelled as / lists it.
                    self.skipTest("the emulator lists another folder for /")
                out = self.path("named%d.zip" % number)
                result = run_tool(out, *args, cwd=self.path(cwd), input=stdin)
                stderr = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 0, stderr)
                self.assertEqual(listing(out), names)
                self.assertEqual(stderr.splitlines(), ["ravczip-pack: warning: " + w for w in warnings])


class DuplicateTest(PackTestCase):
    """One file reached twice under one name is stored once, where it came
    first; two files that would share a name stop the run before anything
    is written. A link given as PATH is stored as a link under its own name,
    whatever else is packed."""

    OLD = zip_bytes({"old.txt": b"from an earlier run"})

    def setUp(self):
        super().setUp()
        self.make_tree(NAMED_FIXTURE)
        os.symlink("src/x.c", self.path("x-link"))
        os.symlink("src/x.c", self.path("x-link2"))
        os.link(self.path("src", "x.c"), self.path("hard.c"))
        os.symlink("src", self.path("srclink"))

    SRC = ["src/", "src/sub/", "src/sub/y.c", "src/x.c"]

    # (label, arguments, names, warnings)
    STORED_ONCE = [
        ("the same PATH twice", ["src", "src"], SRC, []),
        ("a folder and a folder inside it", ["src", "src/sub"], SRC, []),
        ("a PATH given twice keeps its first place", ["docs/c.md", "src", "docs/c.md"], ["docs/c.md", *SRC], []),
        ("one file in two spellings", ["src/x.c", "./src//x.c", "src/sub/../x.c"], ["src/x.c"], []),
        ("a link given as PATH to a file packed anyway", ["src", "x-link"], [*SRC, "x-link"], []),
        ("the link given first", ["x-link", "src"], ["x-link", *SRC], []),
        ("two links to one file", ["x-link", "x-link2"], ["x-link", "x-link2"], []),
        ("hard links keep each name", ["src", "hard.c"], [*SRC, "hard.c"], []),
        ("-j: one file reached twice", ["-j", "src", "src/x.c"], ["y.c", "x.c"], []),
        # What the link leads to, under the link's name, with a '/'.
        ("a link to a folder written with '/'", ["srclink/"], ["srclink/", "srclink/sub/", "srclink/sub/y.c",
                                                              "srclink/x.c"], []),
    ]

    def test_one_file_reached_twice_is_stored_once(self):
        for number, (label, args, names, warnings) in enumerate(self.STORED_ONCE):
            with self.subTest(label):
                out = self.path("once%d.zip" % number)
                result = run_tool(out, *args, cwd=self.work)
                stderr = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 0, stderr)
                self.assertEqual(listing(out), names)
                self.assertEqual(stderr.splitlines(), ["ravczip-pack: warning: " + w for w in warnings])

    # (label, working directory, arguments, standard input, message)
    SHARED_NAMES = [
        ("-j: two files called the same", "", ["-j", "docs/a/README.md", "docs/b/README.md"], None,
         "two files would be stored as 'README.md': docs/a/README.md and docs/b/README.md "
         "(-j keeps only the files' own names); nothing was written"),
        ("-j: two files called the same below a directory", "", ["-j", "docs"], None,
         "two files would be stored as 'README.md': docs/a/README.md and docs/b/README.md"),
        ("-j -@: two files called the same", "", ["-j", "-@"], b"docs/b/README.md\ndocs/a\n",
         "two files would be stored as 'README.md': docs/a/README.md and docs/b/README.md"),
        ("a dot-dot in front meets a name given plainly", "w", ["x/a.txt", "../x/a.txt"], None,
         "two files would be stored as 'x/a.txt': ../x/a.txt and x/a.txt; nothing was written"),
        ("a name stored as a file and as a folder", "w", ["f", "../f"], None,
         "'f' would be stored as a file (f) and as the folder of 'f/' (../f); nothing was written"),
        ("a link in the place of a folder", "", ["srclink", "srclink/x.c"], None,
         "'srclink' would be stored as a file (srclink) and as the folder of 'srclink/x.c' (srclink/x.c)"),
    ]

    def test_two_files_of_one_name_stop_the_run(self):
        for number, (label, cwd, args, stdin, message) in enumerate(self.SHARED_NAMES):
            with self.subTest(label):
                self.write(b"old%d.zip" % number, self.OLD)
                before = snapshot(self.work)
                result = run_tool(self.path("old%d.zip" % number), *args, cwd=self.path(cwd), input=stdin)
                self.assert_refused_unchanged(result, "ravczip-pack: error: " + message, before)


class ChangeWhileReadTest(PackTestCase):
    """A file that changes while it is read stops the run; OUT stays as it
    was. The change is made by a library preloaded into the tool, at the
    moment of its first read from the file."""

    SIZE = 1 << 20
    HALF = SIZE // 2
    OLD = zip_bytes({"old.txt": b"from an earlier run"})

    # (label, what the library does, what the message says). A truncated or
    # grown file may or may not show a new modification time as well: the
    # clock that stamps it may not have moved since the file was written.
    CASES = [("truncated", "truncate", "(%d bytes when opened, %d read, %d now" % (SIZE, HALF, HALF)),
             ("grown", "grow", "(%d bytes when opened, %d read, %d now" % (SIZE, SIZE + 4096, SIZE + 4096)),
             ("rewritten in place", "rewrite",
              "(%d bytes when opened, %d read, %d now, modified meanwhile)\n" % (SIZE, SIZE, SIZE)),
             ("reads short", "short", "(%d bytes when opened, %d read, %d now)\n" % (SIZE, HALF, SIZE))]

    def setUp(self):
        super().setUp()
        self.shim = os.environ.get("RAVCZIP_CHANGE_SHIM")
        if not self.shim:
            self.skipTest("RAVCZIP_CHANGE_SHIM is not set (the tests run outside CTest)")

    def run_changing(self, how, out):
        environment = dict(os.environ, LD_PRELOAD=self.shim, RAVCZIP_CHANGE_FILE=self.path("changing.bin"),
                           RAVCZIP_CHANGE_HOW=how)
        return run_tool(out, "fine.txt", "changing.bin", cwd=self.work, env=environment)

    def test_changed_files_stop_the_run(self):
        for label, how, details in self.CASES:
            for out in ("old.zip", "-"):
                with self.subTest(label, out=out):
                    self.write(b"fine.txt", b"read before the change")
                    self.write(b"changing.bin", os.urandom(self.SIZE))
                    self.write(b"old.zip", self.OLD)
                    result = self.run_changing(how, out)
                    stderr = result.stderr.decode()
                    self.assertEqual(result.returncode, 1, stderr)
                    self.assertIn("error: changing.bin: changed while being read " + details, stderr)
                    self.assertEqual(result.stdout, b"")
                    with open(self.path("old.zip"), "rb") as f:
                        self.assertEqual(f.read(), self.OLD)
                    self.assertEqual(sorted(os.listdir(self.work)), ["changing.bin", "fine.txt", "old.zip"])

    def test_the_library_changes_nothing_else(self):
        # The same run with the file left alone packs it whole.
        self.write(b"fine.txt", b"read before the change")
        self.write(b"changing.bin", b"steady")
        result = self.run_changing("none", "new.zip")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(self.path("new.zip")),
                         [(b"fine.txt", b"read before the change"), (b"changing.bin", b"steady")])


class RefusedAdditionTest(PackTestCase):
    """A refused addition names its one cause. Memory runs out under a limit
    on the address space; the 2147483647-byte limit has its own test
    (pack_limit_test.py), too slow for every build."""

    SIZE = 64 << 20

    def address_space_in_use(self):
        # The tool's own size before it reads anything: it waits on -@.
        tool = subprocess.Popen([pack_support.TOOL, "-@", "-"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.3)
            with open("/proc/%d/status" % tool.pid) as f:
                size = next(int(line.split()[1]) << 10 for line in f if line.startswith("VmSize:"))
        finally:
            tool.kill()
            tool.wait()
            tool.stdin.close()
        return size

    def test_memory_that_runs_out_is_named(self):
        if pack_support.sanitized():
            self.skipTest("a sanitized tool cannot run under a limit on its address space")
        if not os.path.exists("/proc/self/status"):
            self.skipTest("needs procfs to measure the tool")
        with open(self.path("random.bin"), "wb") as f:
            f.write(os.urandom(self.SIZE))
        old = zip_bytes({"old.txt": b"from an earlier run"})
        self.write(b"out.zip", old)
        # Room for the file's buffer, not for an archive of the same size.
        limit = self.address_space_in_use() + self.SIZE + (self.SIZE // 2)
        result = subprocess.run([pack_support.TOOL, "out.zip", "random.bin"], cwd=self.work,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=pack_support.TIMEOUT,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, b"^ravczip-pack: error: random.bin: cannot add: memory ran out: ")
        self.assertNotIn(b"2147483647", result.stderr)
        with open(self.path("out.zip"), "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(leftovers(self.work, "out.zip"), [])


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
        os.makedirs(self.path("dir", "sub"))
        big = self.path("dir", "big.bin")
        with open(big, "wb") as f:
            f.truncate(2**31)  # sparse: one byte past the largest entry
        cases = [("nonexistent path", self.path("missing"), None),
                 ("file past 2147483647 bytes", self.path("dir"), big)]
        if os.path.exists("/proc/self/mem"):
            # A regular file whose read fails even for root.
            cases.append(("read error", "/proc/self/mem", None))
        for label, path, named in cases:
            with self.subTest(label):
                self.check_failure(path, named)

    def test_failure_leaves_an_existing_archive_untouched(self):
        out = self.path("out.zip")
        earlier = zip_bytes({"earlier.txt": b"an archive from an earlier run"})
        self.write(b"out.zip", earlier)
        result = run_tool(out, self.path("fine.txt"), self.path("missing"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(self.path("missing").encode(), result.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), earlier)
        self.assertEqual(leftovers(self.work, "out.zip"), [])

    def test_output_that_becomes_unreplaceable_leaves_no_temporary_file(self):
        # The temporary file exists while -@ waits for its PATHs; a directory
        # put at OUT meanwhile makes the final rename fail.
        out = self.path("taken")
        tool = subprocess.Popen([pack_support.TOOL, "-@", out], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            self.assertTrue(self.wait_for(lambda: leftovers(self.work, "taken")),
                            "the temporary file is created before the PATHs are read")
            os.makedirs(os.path.join(out, "occupied"))
            _, stderr = tool.communicate(self.path("fine.txt").encode() + b"\n", timeout=60)
        finally:
            tool.kill()
            tool.wait()
        self.assertEqual(tool.returncode, 1, stderr)
        self.assertIn(b"cannot rename", stderr)
        self.assertEqual(os.listdir(out), ["occupied"])
        self.assertEqual(leftovers(self.work, "taken"), [])

    def wait_for(self, condition, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.02)
        return False

    def test_permission_denied(self):
        prefix = run_as_nobody_prefix(self)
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


class WalkDepthTest(PackTestCase):
    """The walk keeps its place in memory of its own, not on the program's
    stack: a tree of any depth packs, or is refused with a message when its
    paths grow past what the system takes, and never crashes."""

    STACK = 512 << 10

    def make_chain(self, root, depth, name):
        """`depth` folders called `name`, one inside the other, and a file at
        the bottom; made and removed by descriptors, as their paths may be
        too long for the system."""
        os.makedirs(self.path(root))
        self.addCleanup(subprocess.run, ["rm", "-rf", self.path(root)], check=False)
        fd = os.open(self.path(root), os.O_RDONLY)
        try:
            for _ in range(depth):
                os.mkdir(name, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY, dir_fd=fd)
                os.close(fd)
                fd = inner
            with open(os.open("bottom.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "wb") as f:
                f.write(b"at the bottom")
        finally:
            os.close(fd)

    def run_on_a_small_stack(self, *args):
        limit = lambda: resource.setrlimit(resource.RLIMIT_STACK, (self.STACK, self.STACK))
        return subprocess.run([pack_support.TOOL, *args], cwd=self.work, preexec_fn=limit, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=pack_support.TIMEOUT)

    def test_two_thousand_folders_deep_on_a_small_stack(self):
        self.make_chain("deep", 2000, "d")
        result = self.run_on_a_small_stack("deep.zip", "deep")
        self.assertEqual(result.returncode, 0, result.stderr)
        bottom = "deep/" + "d/" * 2000 + "bottom.txt"
        with zipfile.ZipFile(self.path("deep.zip")) as archive:
            self.assertIsNone(archive.testzip())
            names = archive.namelist()
            self.assertEqual(names, ["deep/" + "d/" * depth for depth in range(2001)] + [bottom])
            self.assertEqual(archive.read(bottom), b"at the bottom")

    def test_deeper_than_the_system_takes_is_refused(self):
        self.make_chain("deeper", 1500, "ddd")  # paths of 6000 bytes, past Linux's 4096
        self.write(b"deeper.zip", zip_bytes({"old.txt": b"from an earlier run"}))
        with open(self.path("deeper.zip"), "rb") as f:
            before = f.read()
        result = self.run_on_a_small_stack("deeper.zip", "deeper")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertRegex(result.stderr, rb"^ravczip-pack: error: deeper/(ddd/)+ddd: cannot [a-z ]+: "
                                        rb"File name too long\n$")
        with open(self.path("deeper.zip"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(leftovers(self.work, "deeper.zip"), [])


class CommandLineTest(PackTestCase):
    def test_usage_errors_exit_2(self):
        self.write(b"f.txt", b"x")
        out, f = self.path("out.zip"), self.path("f.txt")
        # (label, arguments, SOURCE_DATE_EPOCH or None, what the message says)
        cases = [("nothing", [], None, "needs an output archive"),
                 ("no path", [out], None, "needs at least one PATH"),
                 ("unknown option", ["--fast", out, f], None, "unknown option --fast"),
                 ("unknown letter", ["-fz", out, f], None, "unknown option -z"),
                 ("a value for a switch", ["--force=yes", out, f], None, "unknown option --force=yes"),
                 ("a long option of another zip tool", ["--recurse-paths", out, f], None, "unknown option"),
                 ("-x without its pattern", [out, f, "-x"], None, "-x needs a PATTERN"),
                 ("--exclude without its pattern", [out, f, "--exclude"], None, "--exclude needs a PATTERN"),
                 ("-n without its suffixes", [out, f, "-n"], None, "-n needs SUFFIXES"),
                 ("--suffixes without its suffixes", [out, f, "--suffixes"], None, "--suffixes needs SUFFIXES"),
                 ("--null without -@", ["--null", out, f], None, "--null applies only to the PATHs read with -@"),
                 ("-@ and no output", ["-@"], None, "needs an output archive"),
                 ("empty output name", ["", f], None, "empty output name"),
                 ("empty PATH, as an unset variable gives", [out, f, ""], None, "empty PATH"),
                 # The reproducible-builds convention asks a malformed value to stop the build.
                 ("SOURCE_DATE_EPOCH with a fraction", [out, f], "1700000000.5", "SOURCE_DATE_EPOCH must be"),
                 ("SOURCE_DATE_EPOCH as a date", [out, f], "2024-01-01", "not '2024-01-01'"),
                 ("SOURCE_DATE_EPOCH negative", [out, f], "-1", "SOURCE_DATE_EPOCH must be")]
        for label, args, epoch, message in cases:
            with self.subTest(label):
                environment = dict(os.environ)
                environment.pop("SOURCE_DATE_EPOCH", None)
                if epoch is not None:
                    environment["SOURCE_DATE_EPOCH"] = epoch
                result = run_tool(*args, env=environment)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message.encode(), result.stderr)
                self.assertIn(b"Usage", result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_archive_is_not_written_to_a_terminal(self):
        self.write(b"f.txt", b"x")
        master, slave = pty.openpty()
        try:
            result = subprocess.run([pack_support.TOOL, "-", self.path("f.txt")], stdout=slave,
                                    stderr=subprocess.PIPE, timeout=60)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"terminal", result.stderr)

    def test_help_describes_behaviour_and_exit_codes(self):
        result = run_tool("--help")
        self.assertEqual(result.returncode, 0)
        for phrase in (b"Usage:", b"so that empty ones are kept", b"Symbolic links are never followed",
                       b"type and permission bits", b"modification\n  time", b"SOURCE_DATE_EPOCH",
                       b"FIFOs", b"Exit status", b"standard output", b"byte for byte", b"flagged as UTF-8",
                       b"replaced, not updated", b"Owners and groups", b"Order:", b"Refusals"):
            self.assertIn(phrase, result.stdout)

    def test_double_dash_allows_names_starting_with_dash(self):
        self.write(b"-dash.txt", b"dash")
        result = run_tool("--", "out.zip", "-dash.txt", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(self.path("out.zip")), [(b"-dash.txt", b"dash")])

    def test_help_names_what_zip_users_type(self):
        result = run_tool("--help")
        for option in (rb"-r +accepted, as zip users type it", rb"-j, --junk-paths +store each file under its own name",
                       rb"-D, --no-dir-entries", rb"-0 +store every file uncompressed", rb"-1 \.\.\. -9 ",
                       rb"-n, --suffixes SUFFIXES\n", rb"-X, --no-extra", rb"-L, --dereference"):
            self.assertRegex(result.stdout, rb"\n  " + option)


class ProgressTest(PackTestCase):
    """Progress is for a person at a terminal: shown there (through script,
    a real terminal) above 16 MiB, never in a pipe, never with -q."""

    SIZE = 17 << 20  # just over the size from which progress is shown

    def setUp(self):
        super().setUp()
        with open(self.path("zeros.bin"), "wb") as f:
            f.truncate(self.SIZE)
        os.mkfifo(self.path("fifo"))  # gives a warning, for -q to silence

    def on_terminal(self, *args, prefix=()):
        command = shlex.join([*prefix, pack_support.TOOL, *args])
        result = subprocess.run(["script", "-qec", command, "/dev/null"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=pack_support.TIMEOUT, cwd=self.work)
        return result.returncode, result.stdout

    def test_progress_on_a_terminal_only_and_not_with_quiet(self):
        shown_total = b"%d of %d bytes (100%%)" % (self.SIZE, self.SIZE)
        zeros, fifo = "zeros.bin", "fifo"
        cases = [("terminal", self.on_terminal("a.zip", zeros, fifo), True, True),
                 ("terminal, -q", self.on_terminal("-q", "b.zip", zeros, fifo), False, False),
                 ("terminal, --quiet", self.on_terminal("c.zip", zeros, fifo, "--quiet"), False, False)]
        piped = run_tool("d.zip", zeros, fifo, cwd=self.work)
        cases.append(("pipe", (piped.returncode, piped.stderr), False, True))
        for label, (status, shown), progress, warning in cases:
            with self.subTest(label):
                self.assertEqual(status, 0, shown)
                self.assertEqual(shown_total in shown, progress, shown)
                self.assertEqual(b"FIFO skipped" in shown, warning, shown)
                if not progress and not warning:
                    self.assertEqual(shown.strip(), b"")
        for name in ("a.zip", "b.zip", "c.zip", "d.zip"):
            self.assertEqual(read_archive(self.path(name)), [(b"zeros.bin", bytes(self.SIZE))])

    @unittest.skipUnless(os.path.exists("/proc/self/mem"), "needs /proc/self/mem")
    def test_error_after_progress_starts_a_line_of_its_own(self):
        # big.bin is packed first and draws the progress line; reading
        # /proc/self/mem, through a link that -L follows, stored as "mem",
        # then fails, even for root.
        os.link(self.path("zeros.bin"), self.path("big.bin"))
        os.symlink("/proc/self/mem", self.path("mem"))
        status, shown = self.on_terminal("-L", "f.zip", "big.bin", "mem")
        self.assertEqual(status, 1, shown)
        lines = shown.replace(b"\r\n", b"\n").split(b"\n")
        self.assertIn(b"ravczip-pack: error: mem: cannot read: Input/output error", lines)
        self.assertTrue(lines[0].endswith(b"(100%)"), shown)
        self.assertEqual(lines[2:], [b""], "one line for the progress, one for the error")
        self.assertFalse(os.path.exists(self.path("f.zip")))

    def test_unreadable_file_stops_the_run_before_packing_begins(self):
        # The progress line shows that packing has begun; a file that
        # cannot be read must not wait for the 17 MiB before it.
        prefix = run_as_nobody_prefix(self)
        self.write(b"tree/zz/locked.txt", b"secret")
        os.chmod(self.path("tree", "zz", "locked.txt"), 0)
        os.link(self.path("zeros.bin"), self.path("tree", "big.bin"))
        status, shown = self.on_terminal("g.zip", "tree", prefix=prefix)
        self.assertEqual(status, 1, shown)
        self.assertEqual(shown, b"ravczip-pack: error: tree/zz/locked.txt: cannot open: Permission denied\r\n")
        self.assertFalse(os.path.exists(self.path("g.zip")))

    def test_errors_still_show_with_quiet(self):
        status, shown = self.on_terminal("-q", "e.zip", "missing")
        self.assertEqual(status, 1)
        self.assertIn(b"error: missing: cannot examine", shown)
        self.assertFalse(os.path.exists(self.path("e.zip")))


# Every signal whose default action ends a process, but SIGKILL, which no
# program can catch, and SIGXFSZ, which the tool ignores so that a file size
# limit ends in a write error instead.
NOT_ENDING = {signal.SIGKILL, signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU,
              signal.SIGCHLD, signal.SIGCONT, signal.SIGURG, signal.SIGWINCH, signal.SIGXFSZ}
ENDING_SIGNALS = sorted(set(signal.valid_signals()) - NOT_ENDING)


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "SIGRTMIN+%d" % (number - signal.SIGRTMIN)


class InterruptionTest(PackTestCase):
    """A run stopped by a signal removes its temporary file and leaves an
    existing OUT as it was; a signal that was ignored when the run started
    (as nohup and a shell's background jobs arrange) stays ignored. The run
    is caught while -@ waits for its PATHs, once the temporary file exists."""

    # (label, signal, ignored from the start)
    CASES = ([(signal_name(number), number, False) for number in ENDING_SIGNALS] +
             [("hangup under nohup", signal.SIGHUP, True),
              ("Ctrl+C in a background job", signal.SIGINT, True),
              ("SIGUSR1, ignored", signal.SIGUSR1, True),
              ("SIGRTMIN, ignored", signal.SIGRTMIN, True)])

    OLD = zip_bytes({"old.txt": b"from an earlier run"})

    def start(self, out, ignored):
        def ignore():
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
            # A core dump (Ctrl+\\) would only slow the test down.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        tool = subprocess.Popen([pack_support.TOOL, "-@", out], stdin=subprocess.PIPE, cwd=self.work,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=ignore,
                                env=pack_support.without_sanitizer_signal_handlers())
        self.addCleanup(tool.wait)
        self.addCleanup(tool.kill)
        deadline = time.monotonic() + 30
        while not leftovers(self.work, os.path.basename(out)) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(leftovers(self.work, os.path.basename(out)), "no temporary file appeared")
        return tool

    def check_signal(self, number, sent, ignored, ends):
        out = self.path("out%d.zip" % number)
        self.write(os.path.basename(out).encode(), self.OLD)
        tool = self.start(out, [sent] if ignored else [])
        tool.send_signal(sent)
        if ends:
            tool.wait(timeout=60)
        _, stderr = tool.communicate(b"fine.txt\n", timeout=60)
        self.assertEqual(leftovers(self.work, os.path.basename(out)), [])
        with open(out, "rb") as f:
            archive = f.read()
        if ends:
            self.assertEqual(tool.returncode, -sent, stderr)
            self.assertEqual(archive, self.OLD)
        else:
            self.assertEqual(tool.returncode, 0, stderr)
            self.assertEqual(read_archive(io.BytesIO(archive)), [(b"fine.txt", b"packed")])

    def test_signals(self):
        self.write(b"fine.txt", b"packed")
        for number, (label, sent, ignored) in enumerate(self.CASES):
            with self.subTest(label):
                if pack_support.EMULATED and not ignored and sent in (signal.SIGRTMIN, signal.SIGRTMIN + 1):
                    self.skipTest("the emulator keeps this signal for itself")
                self.check_signal(number, sent, ignored, ends=not ignored)

    def test_file_size_signal_is_ignored(self):
        # What 'ulimit -f' sends on a write past the limit: the write fails
        # instead, and the run ends with a message (ProcessLimitTest).
        self.write(b"fine.txt", b"packed")
        self.check_signal(0, signal.SIGXFSZ, False, ends=False)

    def test_reader_that_closes_the_pipe_early(self):
        # An archive far larger than a pipe holds; the reader takes its
        # first bytes and goes, as 'head' does.
        with open(self.path("random.bin"), "wb") as f:
            f.write(os.urandom(1 << 20))
        tool = subprocess.Popen([pack_support.TOOL, "-", self.path("random.bin")],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(tool.stderr.close)
        self.assertEqual(tool.stdout.read(4), b"PK\x03\x04")
        tool.stdout.close()
        self.assertEqual(tool.wait(timeout=60), -signal.SIGPIPE, tool.stderr.read())
        self.assertEqual(os.listdir(self.work), ["random.bin"])


class ProcessLimitTest(PackTestCase):
    """What the caller's process set-up may throw at a run: a limit on file
    size, closed standard streams. Each ends in a message and status 1, or
    in a correct archive, never in a partial or polluted file."""

    def run_with(self, args, set_up, **streams):
        return subprocess.run([pack_support.TOOL, *args], preexec_fn=set_up, capture_output=True,
                              timeout=pack_support.TIMEOUT, cwd=self.work, **streams)

    def test_file_size_limit_is_an_error_that_leaves_out_as_it_was(self):
        # A shell's 'ulimit -f' stops writes past the limit with SIGXFSZ,
        # which by default ends the program on the spot.
        with open(self.path("random.bin"), "wb") as f:
            f.write(os.urandom(200000))
        old = zip_bytes({"old.txt": b"from an earlier run"})
        self.write(b"out.zip", old)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        result = self.run_with([self.path("out.zip"), "random.bin"], limit, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(self.path("out.zip").encode() + b": cannot write: File too large", result.stderr)
        with open(self.path("out.zip"), "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(leftovers(self.work, "out.zip"), [])

    def test_closed_standard_streams(self):
        # The first file a run creates takes the lowest free descriptor:
        # with a standard stream closed, that is the temporary archive.
        self.write(b"fine.txt", b"packed")
        os.mkfifo(self.path("fifo"))  # a warning, for a closed standard error
        out = self.path("out.zip")
        close_error = lambda: os.close(2)
        result = self.run_with([out, "fine.txt", "fifo"], close_error, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0)
        with open(out, "rb") as f:
            self.assertEqual(f.read(4), b"PK\x03\x04", "the archive must hold no message")
        self.assertEqual(listing(out), ["fine.txt"])
        os.remove(out)
        close_input = lambda: os.close(0)
        result = self.run_with(["-@", out, "fine.txt"], close_input)
        self.assert_failed_cleanly(result, out, "standard input: cannot read the PATHs: Bad file descriptor")

    def test_closed_standard_error_where_dev_null_cannot_be_opened(self):
        # What a closed stream's number is held with when /dev/null is not
        # there to be opened: here, for nobody, a file of mode 0 bound over
        # it in a mount namespace of the test's own, which no other process
        # sees.
        prefix = run_as_nobody_prefix(self)
        unshare = shutil.which("unshare")
        if not prefix or unshare is None:
            self.skipTest("needs root, setpriv and unshare")
        self.write(b"fine.txt", b"packed")
        os.mkfifo(self.path("fifo"))
        self.write(b"blocked", b"")
        os.chmod(self.path("blocked"), 0)
        script = 'mount --bind "$1" /dev/null && shift && exec "$@" 2>&-'

        def in_namespace(*command):
            return subprocess.run([unshare, "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                                   self.path("blocked"), *prefix, *command], cwd=self.work,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=pack_support.TIMEOUT)
        if in_namespace("sh", "-c", "exec 3</dev/null").returncode == 0:
            self.skipTest("/dev/null could not be made unopenable for nobody here")
        result = in_namespace(pack_support.TOOL, "out.zip", "fine.txt", "fifo")
        self.assertEqual(result.returncode, 0, result.stdout)
        with open(self.path("out.zip"), "rb") as f:
            self.assertEqual(f.read(4), b"PK\x03\x04", "the archive must hold no message")
        self.assertEqual(listing(self.path("out.zip")), ["fine.txt"])


if __name__ == "__main__":
    pack_support.main()
