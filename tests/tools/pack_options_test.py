"""ravczip-pack's options against one small tree: which files each command
line packs (as Info-ZIP's unzip lists them), what it says, and its status.

Usage: pack_options_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import io
import os
import re
import subprocess
import unittest

import pack_support
from pack_support import PackTestCase, listing, read_archive, run_tool

FIXTURE = {
    "tree/keep.txt": b"kept",
    "tree/obj.o": b"object",
    "tree/a.txt": b"a",
    "tree/b.txt": b"b",
    "tree/sub/deep.o": b"deep object",
    "tree/sub/deep.txt": b"deep text",
    "tree/build/gen.txt": b"generated",
    "tree/build/more/gen.o": b"generated object",
    "loose.o": b"a file given directly",
    "line\nbreak.txt": b"a name with a newline",
    "with space.txt": b"a name with a space",
}
SPECIALS = {"specials/link": ("link", "../loose.o"), "specials/fifo": "fifo",
            "specials/real.txt": b"real"}

ALL = ["tree/", "tree/a.txt", "tree/b.txt", "tree/build/", "tree/build/gen.txt", "tree/build/more/",
       "tree/build/more/gen.o", "tree/keep.txt", "tree/obj.o", "tree/sub/", "tree/sub/deep.o", "tree/sub/deep.txt"]
NO_OBJECTS = [n for n in ALL if not n.endswith(".o")]
NO_BUILD = [n for n in ALL if not n.startswith("tree/build/")]
FILES_ONLY = [n for n in ALL if not n.endswith("/")]

# (label, arguments, standard input, the archive's listing). "OUT" stands for
# the archive; the tool runs in the fixture. A listing of None: the run must
# fail because '--' made "-x" a PATH.
PACKING = [
    ("no option", ["OUT", "tree"], None, ALL),
    ("-x after the paths", ["OUT", "tree", "-x", "*.o"], None, NO_OBJECTS),
    ("-x before the operands", ["-x", "*.o", "OUT", "tree"], None, NO_OBJECTS),
    ("-x between the operands", ["OUT", "-x", "*.o", "tree"], None, NO_OBJECTS),
    ("--exclude PATTERN", ["OUT", "tree", "--exclude", "*.o"], None, NO_OBJECTS),
    ("--exclude=PATTERN", ["OUT", "tree", "--exclude=*.o"], None, NO_OBJECTS),
    ("-xPATTERN", ["OUT", "tree", "-x*.o"], None, NO_OBJECTS),
    # 'tree/build/*' matches 'tree/build/' too: the folder goes with what it holds.
    ("-x twice", ["OUT", "tree", "-x", "*.o", "-x", "tree/build/*"], None,
     ["tree/", "tree/a.txt", "tree/b.txt", "tree/keep.txt", "tree/sub/", "tree/sub/deep.txt"]),
    ("-x with a bracket", ["OUT", "tree", "-x", "tree/[ab].txt"], None,
     [n for n in ALL if n not in ("tree/a.txt", "tree/b.txt")]),
    ("-x matches the stored name, without './'", ["OUT", "./tree/sub", "-x", "tree/sub/*.o"], None,
     ["tree/sub/", "tree/sub/deep.txt"]),
    ("-x matches the name as written, with './'", ["OUT", "./tree", "-x", "./tree/build"], None, NO_BUILD),
    ("-x as written, with doubled slashes", ["OUT", ".//tree", "-x", ".//tree/sub/*.o"], None,
     [n for n in ALL if n != "tree/sub/deep.o"]),
    ("-x naming a directory leaves out all below it", ["OUT", "tree", "-x", "tree/build"], None, NO_BUILD),
    ("--exclude=DIRECTORY", ["OUT", "tree", "--exclude=tree/build"], None, NO_BUILD),
    ("-x with '*' on directories", ["OUT", "tree", "-x", "*/buil*"], None, NO_BUILD),
    ("-x with '/' matches directories only", ["OUT", "tree", "-x", "*/build/", "-x", "*/keep.txt/"], None,
     NO_BUILD),
    ("-x on a directory given as PATH", ["OUT", "tree", "loose.o", "-x", "tree"], None, ["loose.o"]),
    ("-x on a file given directly", ["OUT", "loose.o", "tree/keep.txt", "-x", "*.o"], None, ["tree/keep.txt"]),
    ("-x after -- is a PATH", ["OUT", "tree/keep.txt", "--", "-x"], None, None),
    ("-j", ["-j", "OUT", "tree/sub", "tree/keep.txt"], None, ["deep.o", "deep.txt", "keep.txt"]),
    ("--junk-paths, with -x on the names before it", ["OUT", "--junk-paths", "tree", "-x", "tree/build",
                                                       "-x", "*.o", "-x", "tree/[ab].txt"], None,
     ["keep.txt", "deep.txt"]),
    ("-D", ["-D", "OUT", "tree"], None, FILES_ONLY),
    ("--no-dir-entries", ["OUT", "tree", "--no-dir-entries"], None, FILES_ONLY),
    ("-@", ["-@", "OUT"], b"tree/keep.txt\ntree/sub\n", ["tree/keep.txt", "tree/sub/", "tree/sub/deep.o",
                                                         "tree/sub/deep.txt"]),
    ("-@ after command-line PATHs, blank lines passed over", ["OUT", "loose.o", "-@"],
     b"\ntree/keep.txt\n\n", ["loose.o", "tree/keep.txt"]),
    ("-@ with a final line without newline", ["-@", "OUT"], b"tree/a.txt\ntree/b.txt", ["tree/a.txt", "tree/b.txt"]),
    ("-@ --null", ["-@", "--null", "OUT"], b"line\nbreak.txt\0with space.txt\0",
     ["line\nbreak.txt", "with space.txt"]),
    ("-@ --null, with -x", ["-@", "--null", "OUT", "-x", "*.o"], b"tree/sub\0loose.o\0",
     ["tree/sub/", "tree/sub/deep.txt"]),
    ("-@0 bundled: -@ and -0", ["-@0", "OUT"], b"tree/a.txt\n", ["tree/a.txt"]),
    ("-fq bundled", ["-fq", "OUT", "tree/a.txt"], None, ["tree/a.txt"]),
    ("levels, suffixes and -X", ["-1", "-n", ".o", "-X", "OUT", "tree/sub"], None,
     ["tree/sub/", "tree/sub/deep.o", "tree/sub/deep.txt"]),
    ("-nSUFFIXES and --suffixes=SUFFIXES", ["-n.o:.txt", "--suffixes=.c", "OUT", "tree/sub"], None,
     ["tree/sub/", "tree/sub/deep.o", "tree/sub/deep.txt"]),
    ("-L on a link given as PATH", ["-L", "OUT", "specials/link"], None, ["specials/link"]),
    # What zip users type out of habit changes nothing.
    ("-r and -9", ["-r", "-9", "OUT", "tree"], None, ALL),
    ("-r9qj bundled", ["-r9qj", "OUT", "tree/sub"], None, ["deep.o", "deep.txt"]),
]


def with_out(args, out):
    return [out if a == "OUT" else a for a in args]


class OptionTest(PackTestCase):
    def setUp(self):
        super().setUp()
        self.make_tree(FIXTURE)
        self.make_tree(SPECIALS)

    def test_packing_table(self):
        for number, (label, args, stdin, expected) in enumerate(PACKING):
            with self.subTest(label):
                out = "out%d.zip" % number
                result = run_tool(*with_out(args, out), cwd=self.work, input=stdin)
                stderr = result.stderr.decode("utf-8", "replace")
                if expected is None:
                    self.assertEqual(result.returncode, 1, stderr)
                    self.assertIn("-x: cannot examine", stderr)
                    self.assertFalse(os.path.exists(self.path(out)))
                    continue
                self.assertEqual(result.returncode, 0, stderr)
                self.assertEqual(stderr, "")
                self.assertEqual(listing(self.path(out)), expected)

    def test_archive_to_standard_output_with_paths_from_standard_input(self):
        result = run_tool("-@", "-", input=b"tree/keep.txt\n", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(io.BytesIO(result.stdout)), [(b"tree/keep.txt", b"kept")])

    def test_paths_from_find_print0(self):
        # Each under its path as found, without the './' in front, in the
        # order found: three files called gen.* and two deep.* keep their
        # own names.
        found = subprocess.run(["find", ".", "-name", "*.txt", "-print0"], cwd=self.work,
                               capture_output=True, check=True).stdout
        result = run_tool("-@", "--null", "found.zip", input=found, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        names = [p[2:].decode() for p in found.split(b"\0") if p]
        self.assertIn("tree/build/gen.txt", names)
        self.assertEqual(listing(self.path("found.zip")), names)

    def test_every_name_that_find_gives_is_stored(self):
        # Folders, files and links alike, each once, where find gave it:
        # a link whose target is packed anyway is not dropped.
        found = subprocess.run(["find", "specials", "tree/sub", "loose.o", "-print0"], cwd=self.work,
                               capture_output=True, check=True).stdout
        result = run_tool("-@", "--null", "found.zip", input=found, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Met in the walk of specials and given again as a PATH.
        self.assertEqual(result.stderr, b"ravczip-pack: warning: specials/fifo: FIFO skipped\n" * 2)
        names = []
        for path in found.split(b"\0"):
            if path and path != b"specials/fifo":
                names.append(path.decode() + ("/" if os.path.isdir(self.path(path.decode())) else ""))
        stored = listing(self.path("found.zip"))
        self.assertEqual(sorted(stored), sorted(names))
        self.assertEqual(stored[0], "specials/")

    def test_exclude_matches_the_absolute_name_as_written(self):
        tree = self.path("tree")
        for pattern in (self.path("tree", "build"), self.path("tree", "*.o")):
            with self.subTest(pattern):
                result = run_tool("-q", "abs.zip", tree, "-x", pattern, cwd=self.work)
                self.assertEqual(result.returncode, 0, result.stderr)
                stored = tree.lstrip("/") + "/"
                expected = [n for n in ALL if not (pattern.endswith("build") and n.startswith("tree/build/"))
                            and not (pattern.endswith("*.o") and n.endswith(".o"))]
                self.assertEqual(listing(self.path("abs.zip")), [stored + n[len("tree/"):] for n in expected])

    def test_quiet_silences_warnings_not_errors(self):
        loud = run_tool("loud.zip", "specials", cwd=self.work)
        self.assertEqual(loud.returncode, 0)
        self.assertEqual(loud.stderr, b"ravczip-pack: warning: specials/fifo: FIFO skipped\n")
        for option in ("-q", "--quiet"):
            with self.subTest(option):
                quiet = run_tool(option, "quiet%s.zip" % option, "specials", cwd=self.work)
                self.assertEqual(quiet.returncode, 0)
                self.assertEqual(quiet.stderr, b"")
                self.assertEqual(listing(self.path("quiet%s.zip" % option)),
                                 ["specials/", "specials/link", "specials/real.txt"])
                failed = run_tool(option, "failed.zip", "specials", "missing", cwd=self.work)
                self.assertEqual(failed.returncode, 1)
                self.assertIn(b"error: missing: cannot examine", failed.stderr)

    def test_excluded_links_and_fifos_pass_without_a_warning(self):
        result = run_tool("out.zip", "specials", "-x", "*/link", "-x", "*/fifo", cwd=self.work)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(listing(self.path("out.zip")), ["specials/", "specials/real.txt"])

    def test_version_comes_from_the_project(self):
        top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
        with open(top) as f:
            version = re.search(r"project\(ravczip VERSION ([0-9.]+)", f.read()).group(1)
        result = run_tool("--version")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"ravczip-pack %s\n" % version.encode())

    def test_help_wins_wherever_it_stands(self):
        for args in (["--help"], ["-h"], ["out.zip", "tree", "--help"], ["-qh"]):
            with self.subTest(" ".join(args)):
                result = run_tool(*args, cwd=self.work)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(b"Usage: ravczip-pack"))
                self.assertFalse(os.path.exists(self.path("out.zip")))

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_text_that_cannot_be_written_is_an_error(self):
        # /dev/full refuses every write, as a full disk does; stdio reports it
        # only when its buffer is flushed.
        for args in (["--help"], ["--version"], ["-", "tree"]):
            with self.subTest(" ".join(args)), open("/dev/full", "wb") as full:
                result = subprocess.run([pack_support.TOOL, *args], cwd=self.work, stdout=full,
                                        stderr=subprocess.PIPE, timeout=pack_support.TIMEOUT)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(b"error: standard output: cannot write: No space left on device",
                              result.stderr)


if __name__ == "__main__":
    pack_support.main()
