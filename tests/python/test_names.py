"""What other readers show for a non-ASCII str name, which the binding
stores as UTF-8, flagged as such (general-purpose bit 11) unless
utf8=False. The table of the same in docs/python.md must match what is
measured here."""

import io
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bindings", "python"))
PAGE = os.path.join(HERE, "..", "..", "docs", "python.md")

import ravczip  # noqa: E402

NAME = "caf\u00e9.txt"
# The readers' output is read in a UTF-8 locale; bytes that are not UTF-8
# are written as \xNN.
ENV = dict(os.environ, LC_ALL="C.UTF-8")


def run(argv):
    done = subprocess.run(argv, env=ENV, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("%s failed: %s" % (argv[0], done.stderr.decode(errors="replace")))
    return done.stdout


def shown(raw):
    return raw.decode("utf-8", "backslashreplace")


def with_unzip(path):
    return shown(run(["unzip", "-Z1", path]).rstrip(b"\n"))


def with_bsdtar(path):
    return shown(run(["bsdtar", "-tf", path]).rstrip(b"\n"))


def with_7z(path):
    lines = run(["7z", "l", "-slt", path]).splitlines()
    paths = [line[len(b"Path = "):] for line in lines if line.startswith(b"Path = ")]
    return shown(paths[-1])  # the first Path line names the archive itself


def with_zipfile(path):
    with zipfile.ZipFile(path) as archive:
        return archive.namelist()[0]


def with_zipfile_utf8(path):
    with zipfile.ZipFile(path, metadata_encoding="utf-8") as archive:
        return archive.namelist()[0]


# (label as the table in docs/python.md has it, reader, what it shows of
# the flagged name, what it shows of the name stored with utf8=False)
READERS = [
    ("Info-ZIP `unzip -Z1` (also `unzip -l`, and the name it extracts to)", with_unzip,
     "caf+\\xae.txt", "caf+\\xae.txt"),
    ("Python `zipfile` (`namelist()`)", with_zipfile, NAME, "caf\u251c\u2310.txt"),
    ("Python `zipfile` with `metadata_encoding=\"utf-8\"`", with_zipfile_utf8, NAME, NAME),
    ("bsdtar `-tf`", with_bsdtar, NAME, NAME),
    ("7-Zip `7z l`", with_7z, NAME, NAME),
]


class NonAsciiNames(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.paths = {}
        for label, keywords in [("flagged", {}), ("unflagged", {"utf8": False})]:
            cls.paths[label] = os.path.join(cls.folder.name, label + ".zip")
            with ravczip.Archive() as archive:
                archive.add(NAME, b"x", **keywords)
                with open(cls.paths[label], "wb") as handle:
                    handle.write(archive.getvalue())
        with open(PAGE, encoding="utf-8") as handle:
            cls.page_rows = [line for line in handle.read().splitlines() if line.startswith("| ")]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_stored_as_utf8_flagged_unless_asked_not_to(self):
        for label, flag in [("flagged", 0x800), ("unflagged", 0)]:
            with self.subTest(label), zipfile.ZipFile(self.paths[label]) as archive:
                info = archive.infolist()[0]
                self.assertEqual(flag, info.flag_bits & 0x800)
                stored = info.orig_filename.encode("utf-8" if flag else "cp437")
                self.assertEqual(NAME.encode("utf-8"), stored)

    def test_what_each_reader_shows(self):
        for label, reader, flagged, unflagged in READERS:
            with self.subTest(reader=label):
                self.assertEqual([flagged, unflagged],
                                 [reader(self.paths["flagged"]), reader(self.paths["unflagged"])])

    def test_docs_table_says_the_same(self):
        for label, _, flagged, unflagged in READERS:
            with self.subTest(reader=label):
                row = "| %s | `%s`" % (label, flagged)
                found = [line for line in self.page_rows if line.startswith(row + " ")]
                self.assertEqual(1, len(found), "docs/python.md has no row beginning %s" % row)
                self.assertIn(" | `%s`" % unflagged, found[0][len(row):])


if __name__ == "__main__":
    unittest.main()
