"""Runs that ravczip-pack must refuse, and the replacements it must still
make. A refused run exits with its status and message and leaves every file
that was there before byte for byte as it was, with nothing added.

Usage: pack_refusal_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import os
import subprocess

import pack_support
from pack_support import PackTestCase, listing, run_as_nobody_prefix, run_tool, snapshot, zip_bytes

OLD_ARCHIVE = zip_bytes({"stale.txt": b"from an earlier run"})
EMPTY_ARCHIVE = zip_bytes({})

# One small tree for every case: text files a glob would expand to, archives
# and near-archives, and every kind of OUT that must not be replaced.
FIXTURE = {
    "a.txt": b"first text file\n",
    "b.txt": b"second text file\n",
    "c.txt": b"third text file\n",
    "notes.txt": b"notes that must survive\n",
    "old.zip": OLD_ARCHIVE,
    "alias.zip": ("link", "old.zip"),
    "empty-archive.zip": EMPTY_ARCHIVE,
    "empty.zip": b"",
    "central.zip": b"PK\x01\x02 a central header is not how an archive starts",
    "short.zip": b"PK\x03",
    "gone.zip": ("link", "nowhere"),
    "loop.zip": ("link", "loop.zip"),
    "outdir.zip/inner.txt": b"inside a directory named like an archive",
    "tree/one.txt": b"one",
    "tree/sub/two.txt": b"two",
    "tree/fifo": "fifo",
    "inside/old.zip": OLD_ARCHIVE,
    "inside/one.txt": b"one",
    "inside-alias.zip": ("link", "inside/old.zip"),
    "emptydir": None,
    "specials/link": ("link", "../a.txt"),
    "specials/fifo": "fifo",
}

NOT_AN_ARCHIVE = "exists and is not a ZIP archive; not replaced (use -f to replace it anyway)"
PACKS_ITSELF = "is the output archive and also a PATH"

# (label, arguments, standard input or None, exit status, message). Paths are
# relative to the fixture, where the tool runs.
REFUSALS = [
    ("glob slip: *.txt", ["a.txt", "b.txt", "c.txt"], None, 1, "a.txt: " + NOT_AN_ARCHIVE),
    ("the same file twice", ["notes.txt", "notes.txt"], None, 1, "notes.txt: " + PACKS_ITSELF),
    ("the same file twice, forced", ["-f", "notes.txt", "notes.txt"], None, 1, PACKS_ITSELF),
    ("the same new name twice", ["new.zip", "new.zip"], None, 1, "new.zip: " + PACKS_ITSELF),
    ("an archive among the paths", ["old.zip", "tree", "old.zip"], None, 1, PACKS_ITSELF),
    ("an archive among the paths by another name", ["old.zip", "./old.zip"], None, 1,
     "./old.zip: " + PACKS_ITSELF),
    ("an archive among the paths through a link", ["old.zip", "alias.zip"], None, 1,
     "alias.zip: " + PACKS_ITSELF),
    ("a link as OUT and as a PATH by another name", ["alias.zip", "./alias.zip"], None, 1,
     "./alias.zip: " + PACKS_ITSELF),
    ("an archive among the paths of -@", ["-@", "old.zip", "tree"], b"a.txt\nold.zip\n", 1,
     "old.zip: " + PACKS_ITSELF),
    ("a text file as OUT", ["notes.txt", "tree"], None, 1, "notes.txt: " + NOT_AN_ARCHIVE),
    ("a central header first", ["central.zip", "tree"], None, 1, NOT_AN_ARCHIVE),
    ("shorter than a signature", ["short.zip", "tree"], None, 1, NOT_AN_ARCHIVE),
    ("a link that leads nowhere", ["gone.zip", "tree"], None, 1,
     "gone.zip: a symbolic link that leads nowhere"),
    ("a link that leads round in a loop", ["loop.zip", "tree"], None, 1,
     "loop.zip: cannot follow the symbolic link (Too many levels of symbolic links)"),
    ("a directory as OUT", ["outdir.zip", "tree"], None, 1, "outdir.zip: is a directory"),
    ("a directory as OUT, forced", ["--force", "outdir.zip", "tree"], None, 1, "is a directory"),
    ("a regular file in /proc as OUT", ["/proc/self/cmdline", "tree"], None, 1,
     "/proc/self/cmdline: lies in /dev or /proc, whose entries belong to the system; never replaced, even with -f"),
    ("a regular file in /proc as OUT, forced", ["-f", "/proc/self/cmdline", "tree"], None, 1,
     "/proc/self/cmdline: lies in /dev or /proc"),
    ("a missing directory", ["missing/out.zip", "tree"], None, 1,
     "missing/out.zip: cannot create a temporary file next to it: No such file or directory (the archive "
     "is written there first; '-' as OUT.zip writes it to standard output instead)\n"),
    ("a file as directory", ["a.txt/out.zip", "tree"], None, 1,
     "a.txt/out.zip: cannot examine: Not a directory"),
    ("nothing to pack: an empty directory, with -D", ["-D", "out.zip", "emptydir"], None, 1,
     "nothing to pack: no file or symbolic link found below the PATHs (-D and -j store no directories)"),
    ("nothing to pack: a FIFO only", ["out.zip", "tree/fifo"], None, 1,
     "nothing to pack: no file, directory or symbolic link found below the PATHs"),
    ("nothing to pack: all excluded", ["-D", "out.zip", "tree", "-x", "*.txt"], None, 1,
     "nothing to pack: every file (2) was excluded by -x"),
    ("nothing to pack: a directory excluded", ["out.zip", "tree", "-x", "tree"], None, 1,
     "nothing to pack: -x excluded everything found: 1 directory with everything in it"),
    ("nothing to pack: files and directories excluded",
     ["--no-dir-entries", "out.zip", "tree", "-x", "*/sub", "-x", "*.txt"], None, 1,
     "nothing to pack: -x excluded everything found: 1 file and 1 directory with everything in it"),
    ("nothing to pack: only a link and a FIFO, the link excluded",
     ["-D", "out.zip", "specials", "-x", "*/link"], None, 1, "nothing to pack: every file (1) was excluded by -x"),
    ("nothing to pack: an archive stays", ["old.zip", "-j", "emptydir"], None, 1, "nothing to pack"),
    ("nothing to pack: -@ reads nothing", ["-@", "out.zip"], b"", 1, "nothing to pack"),
    ("nothing to pack: -@ reads blank lines", ["-@", "out.zip"], b"\n\n", 1, "nothing to pack"),
    ("-@ reads a NUL without --null", ["-@", "out.zip"], b"a.txt\0b.txt\n", 1,
     "a line holds a NUL byte (NUL-separated PATHs need --null)"),
    ("a missing PATH", ["out.zip", "tree", "missing"], None, 1, "missing: cannot examine"),
    # Control characters in a name are shown escaped: a CR would hide the
    # name on a terminal, a newline would split the message.
    ("-@ with CR LF lines", ["-@", "out.zip"], b"a.txt\r\n", 1,
     "error: a.txt\\r: cannot examine: No such file or directory\n"),
    ("a missing PATH with a newline", ["out.zip", "new\nline\x7f"], None, 1,
     "error: new\\nline\\x7f: cannot examine"),
    # C1 controls too, as single bytes (0x9B starts an escape sequence on a
    # terminal with an 8-bit character set) and as UTF-8; the rest of
    # UTF-8, 0x80 in 'Ā' (0xC4 0x80) included, stays as it is.
    ("a missing PATH with C1 controls", ["out.zip", b"c1-\x9b-\xc2\x9b-\xc2\xa0-caf\xc3\xa9-\xc4\x80"], None, 1,
     "error: c1-\\x9b-\\xc2\\x9b-\u00a0-caf\u00e9-\u0100: cannot examine"),
    ("a missing PATH, the archive stays", ["old.zip", "missing"], None, 1, "missing: cannot examine"),
    ("usage: no PATH", ["notes.txt"], None, 2, "needs at least one PATH"),
    ("usage: unknown option", ["--update", "old.zip", "tree"], None, 2, "unknown option --update"),
    ("usage: an unknown option's control bytes", ["--\x1b[2J", "old.zip", "tree"], None, 2,
     "unknown option --\\x1b[2J\n"),
    ("usage: an unknown letter that is a C1 byte", [b"-\x9b", "old.zip", "tree"], None, 2,
     "unknown option -\\x9b\n"),
]

TREE = ["tree/", "tree/one.txt", "tree/sub/", "tree/sub/two.txt"]

# (label, arguments, the listing of OUT afterwards). OUT is the first operand.
REPLACEMENTS = [
    ("an archive", ["old.zip", "tree"], TREE),
    ("an empty directory makes an archive", ["new.zip", "emptydir"], ["emptydir/"]),
    ("an empty archive", ["empty-archive.zip", "a.txt"], ["a.txt"]),
    ("an empty file", ["empty.zip", "a.txt"], ["a.txt"]),
    ("a text file, forced", ["-f", "notes.txt", "a.txt"], ["a.txt"]),
    ("the glob slip, forced", ["a.txt", "b.txt", "c.txt", "--force"], ["b.txt", "c.txt"]),
    ("a link that leads nowhere, forced", ["-f", "gone.zip", "a.txt"], ["a.txt"]),
    ("a link that leads round in a loop, forced", ["-f", "loop.zip", "a.txt"], ["a.txt"]),
    # The link is what is replaced; the archive it leads to is a file like
    # any other, and packed.
    ("a link into the tree", ["inside-alias.zip", "inside"], ["inside/", "inside/old.zip", "inside/one.txt"]),
    ("an archive that lies inside the tree", ["inside/old.zip", "inside"], ["inside/", "inside/one.txt"]),
]


class RefusalTest(PackTestCase):
    def setUp(self):
        super().setUp()
        self.make_tree(FIXTURE)

    def test_refused_runs_change_nothing(self):
        for label, args, stdin, status, message in REFUSALS:
            with self.subTest(label):
                before = snapshot(self.work)
                result = run_tool(*args, cwd=self.work, input=stdin)
                stderr = result.stderr.decode("utf-8", "replace")
                self.assertEqual(result.returncode, status, stderr)
                self.assertIn(message, stderr)
                self.assert_no_control_bytes(result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(snapshot(self.work), before, "a refused run changed a file")

    def assert_no_control_bytes(self, stderr):
        """Nothing that could steer a terminal: no C0 but the line ends, no
        DEL, no C1, neither as bytes nor as UTF-8."""
        for character in stderr.decode("utf-8", "surrogateescape"):
            code = ord(character)
            control = (code < 0x20 and character != "\n") or 0x7F <= code <= 0x9F or 0xDC80 <= code <= 0xDC9F
            self.assertFalse(control, "a raw control character U+%04X in %r" % (code, stderr))

    def test_refusals_come_before_any_input_is_read(self):
        # With -@ and a standard input that never ends, a tool that read its
        # PATHs before checking OUT would wait for ever.
        for out in ("notes.txt", "outdir.zip", "missing/out.zip"):
            with self.subTest(out):
                tool = subprocess.Popen([pack_support.TOOL, "-@", out, "tree"], cwd=self.work,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
                try:
                    status = tool.wait(timeout=60)
                    stderr = tool.stderr.read()
                finally:
                    tool.kill()
                    tool.wait()
                    for stream in (tool.stdin, tool.stdout, tool.stderr):
                        stream.close()
                self.assertEqual(status, 1, stderr)
                self.assertIn(out.encode(), stderr)
                # The walk has not begun: it would have warned about tree/fifo.
                self.assertNotIn(b"FIFO", stderr)

    def test_refusals_that_need_permission_bits(self):
        prefix = run_as_nobody_prefix(self)
        os.makedirs(self.path("locked"))
        self.write("locked/old.zip", OLD_ARCHIVE)
        if prefix:  # the archive is the run's own to write; only its directory is locked
            os.chown(self.path("locked", "old.zip"), pack_support.NOBODY, pack_support.NOBODY)
        os.chmod(self.path("locked"), 0o555)
        os.chmod(self.path("notes.txt"), 0)
        # A write-protected archive in a writable directory could be renamed
        # over, but its owner has said it must not change; -f does not undo
        # that.
        self.write("protected.zip", OLD_ARCHIVE)
        os.chmod(self.path("protected.zip"), 0o444)
        written_by_this_run = "cannot be written by this run (Permission denied); not replaced"
        cases = [("an unwritable directory", ["locked/old.zip"],
                  "locked/old.zip: cannot create a temporary file next to it: Permission denied (the archive "
                  "is written there first; '-' as OUT.zip writes it to standard output instead)"),
                 ("a write-protected archive", ["protected.zip"], "protected.zip: " + written_by_this_run),
                 ("a write-protected archive, forced", ["-f", "protected.zip"],
                  "protected.zip: " + written_by_this_run)]
        for label, out, message in cases:
            with self.subTest(label):
                before = snapshot(self.work)
                result = run_tool(*out, "tree", cwd=self.work, prefix=prefix)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message.encode(), result.stderr)
                self.assertNotIn(b"FIFO", result.stderr)
                self.assertEqual(snapshot(self.work), before)

    def test_force_is_offered_only_where_it_helps(self):
        # Where the hint to use -f is given, -f replaces OUT; where -f would
        # fail too, the refusal says so or gives no hint.
        prefix = run_as_nobody_prefix(self)
        os.makedirs(self.path("locked"))
        for name in ("mine.txt", "writeonly.txt", "locked/text.txt"):
            self.write(name, b"not an archive\n")
            if prefix:
                os.chown(self.path(name), pack_support.NOBODY, pack_support.NOBODY)
        os.chmod(self.path("writeonly.txt"), 0o200)
        os.chmod(self.path("locked"), 0o555)
        os.chmod(self.path("notes.txt"), 0)
        hint = "; not replaced (use -f to replace it anyway)\n"
        # (label, OUT, the refusal, the forced run's message or None when it replaces OUT)
        cases = [("a text file this run may write", "mine.txt", "mine.txt: exists and is not a ZIP archive" + hint,
                  None),
                 ("a file it may write but not read", "writeonly.txt",
                  "writeonly.txt: cannot be read to tell whether it is a ZIP archive (Permission denied)" + hint, None),
                 ("a file it may neither read nor write", "notes.txt",
                  "notes.txt: cannot be written by this run (Permission denied); not replaced, even with -f\n",
                  "notes.txt: cannot be written by this run"),
                 ("a text file in a folder it may not write", "locked/text.txt",
                  "locked/text.txt: exists and is not a ZIP archive; not replaced\n",
                  "locked/text.txt: cannot create a temporary file next to it: Permission denied")]
        for label, out, refusal, forced in cases:
            with self.subTest(label):
                before = snapshot(self.work)
                result = run_tool(out, "tree", cwd=self.work, prefix=prefix)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stderr.decode(), "ravczip-pack: error: " + refusal)
                self.assertEqual(snapshot(self.work), before)
                result = run_tool("-f", out, "tree", cwd=self.work, prefix=prefix)
                if forced is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(listing(self.path(out)), TREE)
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(forced.encode(), result.stderr)
                    self.assertEqual(snapshot(self.work), before)

    def test_forced_link_into_a_locked_directory_is_replaced(self):
        # The refusal says "use -f"; -f must then replace the link itself.
        prefix = run_as_nobody_prefix(self)
        os.makedirs(self.path("private"))
        self.write("private/kept.zip", OLD_ARCHIVE)
        os.chmod(self.path("private"), 0o700)
        os.symlink("private/kept.zip", self.path("into.zip"))
        refused = run_tool("into.zip", "a.txt", cwd=self.work, prefix=prefix)
        self.assertEqual(refused.returncode, 1, refused.stderr)
        self.assertIn(b"into.zip: cannot follow the symbolic link (Permission denied)", refused.stderr)
        forced = run_tool("-f", "into.zip", "a.txt", cwd=self.work, prefix=prefix)
        self.assertEqual(forced.returncode, 0, forced.stderr)
        self.assertFalse(os.path.islink(self.path("into.zip")))
        self.assertEqual(listing(self.path("into.zip")), ["a.txt"])
        with open(self.path("private", "kept.zip"), "rb") as f:
            self.assertEqual(f.read(), OLD_ARCHIVE)

    def test_replacements(self):
        for label, args, expected in REPLACEMENTS:
            with self.subTest(label):
                out = [a for a in args if not a.startswith("-")][0]
                result = run_tool(*args, cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(os.path.islink(self.path(out)))
                self.assertEqual(listing(self.path(out)), expected)
                self.assertEqual([n for n in os.listdir(self.work) if n.startswith(".")], [])
        self.assertEqual(os.readlink(self.path("alias.zip")), "old.zip")

    def test_link_as_out_is_replaced_itself(self):
        result = run_tool("alias.zip", "a.txt", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.islink(self.path("alias.zip")))
        self.assertEqual(listing(self.path("alias.zip")), ["a.txt"])
        with open(self.path("old.zip"), "rb") as f:
            self.assertEqual(f.read(), OLD_ARCHIVE, "the file the link leads to must stay as it was")

    def test_replaced_archive_keeps_its_permissions(self):
        # An archive made private stays private when it is packed anew; a new
        # archive gets what the umask allows, as any new file does.
        os.chmod(self.path("old.zip"), 0o600)
        os.chmod(self.path("empty.zip"), 0o640)
        cases = [("a private archive", "old.zip", 0o600),
                 ("an empty file", "empty.zip", 0o640),
                 ("a new archive", "new.zip", 0o664)]
        for label, out, mode in cases:
            with self.subTest(label):
                result = subprocess.run([pack_support.TOOL, out, "tree"], cwd=self.work, umask=0o002,
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=pack_support.TIMEOUT)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(oct(os.stat(self.path(out)).st_mode & 0o777), oct(mode))
                self.assertEqual(listing(self.path(out)), TREE)

    def test_replaced_archive_keeps_its_owner(self):
        # Root repacking someone's private archive must not take it away
        # from them: 0600 means nothing with another owner.
        if os.geteuid() != 0:
            self.skipTest("only root can give a file to another owner")
        os.chown(self.path("old.zip"), pack_support.NOBODY, pack_support.NOBODY)
        os.chmod(self.path("old.zip"), 0o600)
        result = run_tool("old.zip", "tree", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        info = os.stat(self.path("old.zip"))
        self.assertEqual((info.st_uid, info.st_gid, oct(info.st_mode & 0o777)),
                         (pack_support.NOBODY, pack_support.NOBODY, oct(0o600)))
        self.assertEqual(listing(self.path("old.zip")), TREE)

    def test_longest_names_as_out(self):
        # A file name may have 255 bytes; the temporary file's name must fit
        # too. The second name is cut where the temporary name would split
        # a character.
        for label, name in [("ASCII", "n" * 251 + ".zip"), ("UTF-8", "n" + "\u00e9" * 125 + ".zip")]:
            with self.subTest(label):
                self.assertEqual(len(os.fsencode(name)), 255)
                result = run_tool(name, "tree", cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(listing(self.path(name)), TREE)
        self.assertEqual([n for n in os.listdir(self.work) if n.startswith(".")], [])

    def test_temporary_file_inside_the_tree_is_not_packed(self):
        # The archive is written next to OUT while the walk runs over OUT's
        # own directory: the file being written must not pack itself.
        result = run_tool("new.zip", ".", cwd=self.path("tree"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.path("tree", "new.zip")), ["one.txt", "sub/", "sub/two.txt"])
        self.assertNotIn(b"new.zip", result.stderr)


if __name__ == "__main__":
    pack_support.main()
