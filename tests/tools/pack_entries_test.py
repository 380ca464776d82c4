"""What each entry of ravczip-pack's archives keeps of its file, as readers
nobody here wrote see it: unzip and bsdtar unpack a packed tree, in another
time zone than the one it was packed in, and what comes out is compared
with the source (type, permission bits, time, content, link targets); the
headers are read with Python's zipfile and, where it shows less (local
extra fields), by hand; an EPUB is checked with epubcheck and a jar with
Java's JarInputStream where they are installed.

Usage: pack_entries_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import calendar
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

import pack_support
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "common"))
from zip_fields import extended_time, local_header  # noqa: E402
from pack_support import PackTestCase, listing, read_archive, run_tool

# POSIX time zones that need no time zone database: seven hours behind UTC
# for packing, nine and a half ahead for unpacking.
PACK_TZ = "PCK+07"
PACK_OFFSET = -7 * 3600
UNPACK_TZ = "UNP-09:30"



def utc(year, month, day, hour, minute, second):
    return calendar.timegm((year, month, day, hour, minute, second, 0, 0, 0))


def environment(tz=PACK_TZ, **variables):
    """The tool's environment: a time zone, and SOURCE_DATE_EPOCH only when given."""
    result = dict(os.environ, TZ=tz, LC_ALL="C.UTF-8")
    result.pop("SOURCE_DATE_EPOCH", None)
    result.update(variables)
    return result


def describe(root):
    """{relative path: (kind, permission bits, seconds, content or target)} of
    everything below root, links not followed; a link's bits and time say
    nothing on Linux and are left out."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[relative] = ("link", None, None, os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                found[relative] = ("dir", stat.S_IMODE(info.st_mode), int(info.st_mtime), None)
            else:
                with open(path, "rb") as f:
                    found[relative] = ("file", stat.S_IMODE(info.st_mode), int(info.st_mtime), f.read())
    return found


class ExtractionTest(PackTestCase):
    """A source tree packed and unpacked by unzip and by bsdtar comes out as
    it went in."""

    # (path, what: bytes for a file, None for a directory, ("link", target)),
    # permission bits, modification time; every time an odd second, which
    # the MS-DOS fields (two seconds) cannot hold. Directories are given
    # their times last.
    TREE = [
        ("proj", None, 0o755, utc(2022, 3, 4, 5, 6, 7)),
        ("proj/bin", None, 0o750, utc(2021, 1, 2, 3, 4, 5)),
        ("proj/bin/build.sh", b"#!/bin/sh\necho built\n", 0o755, utc(2020, 7, 8, 9, 10, 11)),
        ("proj/private.txt", b"only for its owner\n", 0o600, utc(2019, 12, 31, 23, 59, 59)),
        ("proj/readme.txt", b"text " * 500, 0o644, utc(2023, 6, 30, 12, 0, 1)),
        ("proj/empty", None, 0o700, utc(2018, 5, 6, 7, 8, 9)),
        ("proj/caf\u00e9.txt", b"a name that is not ASCII\n", 0o640, utc(2017, 2, 3, 4, 5, 13)),
        ("proj/links", None, 0o755, utc(2016, 10, 11, 12, 13, 15)),
        ("proj/links/to-file", ("link", "../bin/build.sh"), None, None),
        ("proj/links/to-folder", ("link", "../bin"), None, None),
        ("proj/links/to-nowhere", ("link", "../missing"), None, None),
    ]

    def setUp(self):
        super().setUp()
        for relative, what, _, _ in self.TREE:
            path = self.path("src", relative)
            if what is None:
                os.makedirs(path)
            elif isinstance(what, tuple):
                os.symlink(what[1], path)
            else:
                self.write(os.path.join("src", relative), what)
        for relative, what, mode, seconds in reversed(self.TREE):
            if mode is not None:
                os.chmod(self.path("src", relative), mode)
                os.utime(self.path("src", relative), (seconds, seconds))

    def unpack(self, command, archive):
        target = tempfile.mkdtemp(dir=self.work, prefix="unpacked.")
        subprocess.run([*command(archive, target)], check=True, capture_output=True, umask=0o022,
                       env=environment(UNPACK_TZ), timeout=pack_support.TIMEOUT)
        return target

    def test_unzip_and_bsdtar_restore_the_tree(self):
        archive = self.path("proj.zip")
        result = run_tool(archive, "proj", cwd=self.path("src"), env=environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        expected = describe(self.path("src"))
        self.assertEqual(len(expected), len(self.TREE))
        readers = [("unzip", lambda a, t: ["unzip", "-q", a, "-d", t]),
                   ("bsdtar", lambda a, t: ["bsdtar", "-xpf", a, "-C", t])]
        for reader, command in readers:
            with self.subTest(reader):
                if shutil.which(reader) is None:
                    self.skipTest("%s is not installed" % reader)
                self.assertEqual(describe(self.unpack(command, archive)), expected)

    def test_entries_record_modes_and_times_as_unix_does(self):
        archive = self.path("proj.zip")
        result = run_tool(archive, "proj", cwd=self.path("src"), env=environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(archive) as zip_file:
            infos = {info.filename.rstrip("/"): info for info in zip_file.infolist()}
        self.assertEqual(list(infos), [relative for relative, _, _, _ in sorted(self.TREE, key=self.stored_order)])
        for relative, what, mode, seconds in self.TREE:
            with self.subTest(relative):
                info = infos[relative]
                self.assertEqual(info.create_system, 3, "made by Unix")
                entry_mode = info.external_attr >> 16
                method, local_extra = local_header(archive, info)
                if isinstance(what, tuple):
                    self.assertEqual(stat.S_IFMT(entry_mode), stat.S_IFLNK)
                    self.assertEqual(method, zipfile.ZIP_STORED)
                    continue
                kind = stat.S_IFDIR if what is None else stat.S_IFREG
                self.assertEqual((stat.S_IFMT(entry_mode), stat.S_IMODE(entry_mode)), (kind, mode))
                self.assertEqual(bool(info.external_attr & 0x10), what is None, "the MS-DOS directory bit")
                self.assertEqual(info.filename.endswith("/"), what is None)
                self.assertEqual(method, zipfile.ZIP_STORED if what is None else zipfile.ZIP_DEFLATED)
                # The exact second in both headers, the local time in the MS-DOS fields.
                self.assertEqual((extended_time(info.extra), extended_time(local_extra)), (seconds, seconds))
                local = time.gmtime(seconds + PACK_OFFSET)
                self.assertEqual(info.date_time, tuple(local[:5]) + (local.tm_sec // 2 * 2,))

    @staticmethod
    def stored_order(entry):
        what = entry[1]
        return entry[0].encode() + (b"/" if what is None else b"")

    def test_no_extra_keeps_the_times_in_local_ms_dos_fields_only(self):
        archive = self.path("bare.zip")
        result = run_tool("-X", archive, "proj", cwd=self.path("src"), env=environment())
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(archive) as zip_file:
            for info in zip_file.infolist():
                with self.subTest(info.filename):
                    self.assertEqual((info.extra, local_header(archive, info)[1]), (b"", b""))
        seconds = dict((relative, seconds) for relative, _, _, seconds in self.TREE)["proj/private.txt"]
        local = time.gmtime(seconds + PACK_OFFSET)
        with zipfile.ZipFile(archive) as zip_file:
            self.assertEqual(zip_file.getinfo("proj/private.txt").date_time,
                             tuple(local[:5]) + (local.tm_sec // 2 * 2,))


class NameFlagTest(PackTestCase):
    def test_utf8_flag_only_on_names_that_need_it(self):
        names = {b"plain.txt": False, "caf\u00e9.txt".encode(): True, "\u65e5\u672c.txt".encode(): True,
                 b"latin1-caf\xe9.txt": False, b"overlong-\xc0\xaf.txt": False}
        for name in names:
            self.write(b"n/" + name, name)
        result = run_tool("-D", "names.zip", "n", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        with zipfile.ZipFile(self.path("names.zip")) as archive:
            for info in archive.infolist():
                flagged = bool(info.flag_bits & pack_support.UTF8_FLAG)
                name = pack_support.raw_name(info)[2:]
                with self.subTest(name):
                    self.assertEqual(flagged, names[name])
                    self.assertEqual(archive.read(info), name)
                    if flagged:
                        self.assertEqual(info.filename, "n/" + name.decode())
        self.assertIn("n/caf\u00e9.txt", listing(self.path("names.zip")))


class CompressionTest(PackTestCase):
    """-0 stores every file, -n the files with the suffixes given, -1 to -9
    choose the level; the last of -0 to -9 counts. Directories and links
    are always stored, having nothing to compress."""

    def setUp(self):
        super().setUp()
        words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
        text = b" ".join(words[(i * i + 3 * i) % 7 + (i % 3 == 0)] for i in range(40000))
        self.make_tree({"site/index.html": text, "site/logo.png": os.urandom(3000),
                        "site/IMG_1.JPG": os.urandom(3000), "site/v2/page.html": text[:5000],
                        "site/latest": ("link", "v2")})

    def methods(self, *args):
        out = self.path("site%d.zip" % len(os.listdir(self.work)))
        result = run_tool(*args, out, "site", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        read_archive(out)  # every entry reads back whole
        with zipfile.ZipFile(out) as archive:
            return {info.filename: (info.compress_type, info.compress_size) for info in archive.infolist()}

    def test_stored_and_deflated(self):
        DEFLATED, STORED = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
        files = ["site/IMG_1.JPG", "site/index.html", "site/logo.png", "site/v2/page.html"]
        # (label, options, the files stored; every other file is deflated)
        cases = [("by default", [], []),
                 ("-0", ["-0"], files),
                 ("-n", ["-n", ".png:.jpg"], ["site/IMG_1.JPG", "site/logo.png"]),
                 ("-n with ';' and given twice", ["-n", ".PNG;", "--suffixes", "page.html"],
                  ["site/logo.png", "site/v2/page.html"]),
                 ("-0, then -6: the last counts", ["-0", "-6"], []),
                 ("-9, then -0", ["-9", "-0"], files)]
        for label, args, stored in cases:
            with self.subTest(label):
                methods = self.methods(*args)
                for name, (method, _) in methods.items():
                    always = name.endswith("/") or name == "site/latest"
                    self.assertEqual(method, STORED if always or name in stored else DEFLATED, name)

    def test_levels(self):
        default = self.methods()
        self.assertEqual(self.methods("-9"), default)
        fast = self.methods("-1")
        self.assertGreater(fast["site/index.html"][1], default["site/index.html"][1])


class OrderTest(PackTestCase):
    """Entries follow the PATHs in the order given; a directory's entry, then
    its contents in byte order of their names, a directory's with its '/'."""

    def test_order(self):
        self.make_tree({"b/B.txt": b"", "b/a-c.txt": b"", "b/a.txt": b"", "b/a/x.txt": b"", "b/\u00e9.txt": b"",
                        "z.txt": b"", "a/one.txt": b""})
        result = run_tool("order.zip", "z.txt", "b", "a", "z.txt", cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.path("order.zip")),
                         ["z.txt", "b/", "b/B.txt", "b/a-c.txt", "b/a.txt", "b/a/", "b/a/x.txt", "b/\u00e9.txt",
                          "a/", "a/one.txt"])


class ReproducibleTest(PackTestCase):
    """With SOURCE_DATE_EPOCH set no entry is stamped later than it, so two
    runs over one tree give the same bytes even when its files were touched
    in between; earlier times stay as they are."""

    EPOCH = utc(2023, 11, 14, 22, 13, 21)
    OLD = utc(2001, 2, 3, 4, 5, 7)

    def setUp(self):
        super().setUp()
        self.make_tree({"tree/new.txt": b"made today", "tree/old.txt": b"made long ago", "tree/sub/more.txt": b"x"})
        os.utime(self.path("tree", "old.txt"), (self.OLD, self.OLD))

    def pack(self, out, **variables):
        result = run_tool(out, "tree", cwd=self.work, env=environment(**variables))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path(out), "rb") as f:
            return f.read()

    def touch_new_files(self):
        later = time.time() + 7
        for path in ("tree/new.txt", "tree/sub/more.txt", "tree/sub", "tree"):
            os.utime(self.path(path), (later, later))

    def test_two_runs_give_the_same_bytes(self):
        first = self.pack("first.zip", SOURCE_DATE_EPOCH=str(self.EPOCH))
        self.touch_new_files()
        second = self.pack("second.zip", SOURCE_DATE_EPOCH=str(self.EPOCH))
        self.assertEqual(first, second)
        with zipfile.ZipFile(self.path("first.zip")) as archive:
            stamps = {info.filename: extended_time(info.extra) for info in archive.infolist()}
        self.assertEqual(stamps, {"tree/": self.EPOCH, "tree/new.txt": self.EPOCH, "tree/old.txt": self.OLD,
                                  "tree/sub/": self.EPOCH, "tree/sub/more.txt": self.EPOCH})
        # Without it the touched files carry their new times, and an empty
        # value counts as none.
        unset = self.pack("unset.zip")
        self.assertNotEqual(unset, first)
        self.assertEqual(self.pack("empty.zip", SOURCE_DATE_EPOCH=""), unset)


class LinkTest(PackTestCase):
    """Symbolic links are stored as links and never followed, so nothing
    outside the tree comes in and no walk goes round in a loop; -L follows
    them, and a loop or a link that leads nowhere is then an error."""

    def setUp(self):
        super().setUp()
        self.make_tree({"outside/secret.txt": b"not below the PATH", "tree/sub/file.txt": b"inside",
                        "tree/to-sub": ("link", "sub"), "tree/to-file": ("link", "sub/file.txt"),
                        "tree/to-outside": ("link", "../outside")})

    def pack(self, *args):
        return run_tool(*args, cwd=self.work)

    def test_links_are_stored_as_links(self):
        os.symlink(".", self.path("tree", "sub", "loop"))
        os.symlink("nowhere", self.path("tree", "dangling"))
        result = self.pack("links.zip", "tree", "tree/to-file")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(self.path("links.zip")), [
            (b"tree/", b""), (b"tree/dangling", b"nowhere"), (b"tree/sub/", b""), (b"tree/sub/file.txt", b"inside"),
            (b"tree/sub/loop", b"."), (b"tree/to-file", b"sub/file.txt"), (b"tree/to-outside", b"../outside"),
            (b"tree/to-sub", b"sub")])

    def test_dereference_follows_links(self):
        result = self.pack("-L", "followed.zip", "tree")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(self.path("followed.zip")), [
            (b"tree/", b""), (b"tree/sub/", b""), (b"tree/sub/file.txt", b"inside"), (b"tree/to-file", b"inside"),
            (b"tree/to-outside/", b""), (b"tree/to-outside/secret.txt", b"not below the PATH"),
            (b"tree/to-sub/", b""), (b"tree/to-sub/file.txt", b"inside")])
        with zipfile.ZipFile(self.path("followed.zip")) as archive:
            self.assertEqual(stat.S_IFMT(archive.getinfo("tree/to-file").external_attr >> 16), stat.S_IFREG)

    def test_dereference_stops_at_a_loop_or_a_link_to_nowhere(self):
        os.symlink("..", self.path("tree", "sub", "up"))
        os.symlink("nowhere", self.path("dangling"))
        cases = [("a loop", ["tree"], "tree/sub/up: leads round in a loop: it is the folder tree again"),
                 ("a link that leads nowhere", ["dangling"],
                  "dangling: cannot follow symbolic link: No such file or directory")]
        for label, paths, message in cases:
            with self.subTest(label):
                result = self.pack("-L", "refused.zip", *paths)
                self.assert_failed_cleanly(result, self.path("refused.zip"), message)
        # What -x leaves out is not followed.
        result = self.pack("-L", "excluded.zip", "tree", "dangling", "-x", "*/up", "-x", "dangling")
        self.assertEqual(result.returncode, 0, result.stderr)


class EpubTest(PackTestCase):
    """The EPUB recipe: mimetype first, stored, with no extra field, as
    epubcheck demands of it; the same files packed otherwise are rejected."""

    CONTAINER = b"""<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>
"""
    PACKAGE = b"""<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:uuid:0b6f2b0c-5f5e-4c8e-9a3e-6d7c1f2a9b10</dc:identifier>
    <dc:title>A small book</dc:title>
    <dc:language>en</dc:language>
    <meta property="dcterms:modified">2024-01-01T00:00:00Z</meta>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="one" href="one.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine><itemref idref="one"/></spine>
</package>
"""
    NAV = b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" lang="en" xml:lang="en">
  <head><title>Contents</title></head>
  <body><nav epub:type="toc"><ol><li><a href="one.xhtml">One</a></li></ol></nav></body>
</html>
"""
    CHAPTER = b"""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html>
<html xmlns="http://www.w3.org/1999/xhtml" lang="en" xml:lang="en">
  <head><title>One</title></head>
  <body><p>The first and only chapter.</p></body>
</html>
"""
    MIMETYPE = b"application/epub+zip"

    def setUp(self):
        super().setUp()
        self.make_tree({"mimetype": self.MIMETYPE, "META-INF/container.xml": self.CONTAINER,
                        "OEBPS/content.opf": self.PACKAGE, "OEBPS/nav.xhtml": self.NAV,
                        "OEBPS/one.xhtml": self.CHAPTER})

    def pack(self, out, *args):
        result = run_tool(*args, cwd=self.work)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.path(out)

    def test_recipe_puts_a_bare_mimetype_first(self):
        book = self.pack("book.epub", "-X", "-n", "mimetype", "book.epub", "mimetype", "META-INF", "OEBPS")
        with open(book, "rb") as f:
            head = f.read(38 + len(self.MIMETYPE))
        signature, _, _, method = struct.unpack_from("<IHHH", head)
        name_length, extra_length = struct.unpack_from("<HH", head, 26)
        self.assertEqual((signature, method, name_length, extra_length), (0x04034B50, 0, 8, 0))
        self.assertEqual(head[30:], b"mimetype" + self.MIMETYPE)
        self.assertEqual(listing(book), ["mimetype", "META-INF/", "META-INF/container.xml", "OEBPS/",
                                         "OEBPS/content.opf", "OEBPS/nav.xhtml", "OEBPS/one.xhtml"])
        epubcheck = "/usr/share/java/epubcheck.jar"
        if shutil.which("java") is None or not os.path.exists(epubcheck):
            self.skipTest("epubcheck is not installed; the bytes above are what it checks")
        # (archive, what epubcheck must say); the second and third are packed
        # as before the recipe: mimetype last, and then first but with its
        # extra field.
        books = [(book, "No errors or warnings detected"),
                 (self.pack("last.epub", "last.epub", "META-INF", "OEBPS", "mimetype"), "PKG-006"),
                 (self.pack("extra.epub", "-n", "mimetype", "extra.epub", "mimetype", "META-INF", "OEBPS"),
                  "PKG-005")]
        for path, verdict in books:
            with self.subTest(os.path.basename(path)):
                checked = subprocess.run(["java", "-jar", epubcheck, path], capture_output=True,
                                         timeout=pack_support.TIMEOUT)
                self.assertIn(verdict.encode(), checked.stdout + checked.stderr)
                self.assertEqual(checked.returncode == 0, path == book, checked.stdout + checked.stderr)


READ_MANIFESTS = """
import java.io.FileInputStream;
import java.util.jar.JarInputStream;
import java.util.jar.Manifest;

public class ReadManifests {
    public static void main(String[] jars) throws Exception {
        for (String jar : jars) {
            try (JarInputStream in = new JarInputStream(new FileInputStream(jar))) {
                Manifest manifest = in.getManifest();
                System.out.println(manifest == null ? "none" : manifest.getMainAttributes().getValue("Main-Class"));
            }
        }
    }
}
"""


class JarTest(PackTestCase):
    """Java's streaming JarInputStream finds a manifest only among the first
    entries: the jar recipe gives MANIFEST.MF as the first PATH."""

    def test_manifest_first_for_jar_input_stream(self):
        if shutil.which("java") is None:
            self.skipTest("java is not installed")
        self.make_tree({"META-INF/MANIFEST.MF": b"Manifest-Version: 1.0\r\nMain-Class: com.example.Main\r\n\r\n",
                        "META-INF/LICENSE.txt": b"licence", "com/example/Main.class": b"\xca\xfe\xba\xbe"})
        for out, paths in (("app.jar", ["META-INF/MANIFEST.MF", "META-INF", "com"]),
                           ("sorted.jar", ["META-INF", "com"])):
            result = run_tool(out, *paths, cwd=self.work)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.path("app.jar"))[:3], ["META-INF/MANIFEST.MF", "META-INF/",
                                                              "META-INF/LICENSE.txt"])
        self.write(b"ReadManifests.java", READ_MANIFESTS.encode())
        read = subprocess.run(["java", "ReadManifests.java", "app.jar", "sorted.jar"], cwd=self.work,
                              capture_output=True, timeout=pack_support.TIMEOUT)
        self.assertEqual(read.returncode, 0, read.stderr)
        # Sorted by name, LICENSE.txt comes before MANIFEST.MF, which the stream then misses.
        self.assertEqual(read.stdout.decode().split(), ["com.example.Main", "none"])


if __name__ == "__main__":
    pack_support.main()
