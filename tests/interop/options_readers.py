#!/usr/bin/env python3
"""CZIPDoActionEx's archive read by programs nobody here wrote: zipfile,
unzip (test and extraction), bsdtar and libzip in-process. The archive is
written in one time zone and extracted in another, so a reader that took the
MS-DOS local time where the extended timestamp's UTC second is due, or
dropped an odd second, restores a different instant.

    options_readers.py HOST   (HOST: the built options_host)
"""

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

WRITER_TZ = "WRT+5"  # five hours west of UTC; POSIX zones need no zone database
READER_TZ = "XTR-9"  # nine hours east

# options_host.cpp's table: name, kind, mode bits, modified, stored, utf8, extra field.
ENTRIES = [
    ("mimetype", "file", 0, None, True, False, False),
    ("stored.bin", "file", 0o644, 1700000001, True, False, True),
    ("level1.txt", "file", 0o644, 1700000003, False, False, True),
    ("level6.txt", "file", 0o644, 1700000005, False, False, True),
    ("caf\u00e9.txt", "file", 0o644, 1700000007, False, True, True),
    ("bin/", "dir", 0o755, 1500000009, True, False, True),
    ("bin/build.sh", "file", 0o755, 1600000003, False, False, True),
    ("secret", "file", 0o600, 1500000005, False, False, True),
    ("empty-dir/", "dir", 0o750, 1400000007, True, False, True),
    ("link", "link", 0o777, 1600000011, True, False, True),
    ("dos-time.txt", "file", 0o644, 1700000001, False, False, False),
]
TYPE_BITS = {"file": stat.S_IFREG, "dir": stat.S_IFDIR, "link": stat.S_IFLNK}


def in_zone(zone, fn, *args):
    old = os.environ.get("TZ")
    os.environ["TZ"] = zone
    time.tzset()
    try:
        return fn(*args)
    finally:
        if old is None:
            del os.environ["TZ"]
        else:
            os.environ["TZ"] = old
        time.tzset()


def dos_wall_clock(modified):
    """The writer's local time to the even second below: the MS-DOS fields."""
    t = in_zone(WRITER_TZ, time.localtime, modified)
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec & ~1)


def expected_mtime(modified, extra):
    """What an extracting reader in READER_TZ must restore."""
    if extra:
        return modified
    # Without the UTC second, readers take the MS-DOS wall clock as their own local time.
    return int(in_zone(READER_TZ, time.mktime, dos_wall_clock(modified) + (0, 0, -1)))


def reader_env():
    env = dict(os.environ, TZ=READER_TZ, LC_ALL="C.UTF-8")
    env.pop("LANG", None)
    return env


class Fixture:
    directory = None
    data = None


def setUpModule():
    Fixture.directory = tempfile.mkdtemp(prefix="ravczip-options-")
    env = dict(os.environ, TZ=WRITER_TZ)
    subprocess.run([HOST, "write", Fixture.directory], check=True, env=env)
    Fixture.data = []
    for i in range(len(ENTRIES)):
        with open(os.path.join(Fixture.directory, "data.%d" % i), "rb") as f:
            Fixture.data.append(f.read())


def tearDownModule():
    shutil.rmtree(Fixture.directory, ignore_errors=True)


def archive_path():
    return os.path.join(Fixture.directory, "options.zip")


class Zipfile(unittest.TestCase):
    def test_headers_read_back_as_written(self):
        with zipfile.ZipFile(archive_path()) as z:
            infos = z.infolist()
            self.assertEqual([i.filename for i in infos], [e[0] for e in ENTRIES])
            self.assertIsNone(z.testzip())
            for info, (name, kind, mode, modified, stored, utf8, extra), data in zip(infos, ENTRIES, Fixture.data):
                with self.subTest(name=name):
                    self.assertEqual(info.flag_bits & 0x800, 0x800 if utf8 else 0)
                    self.assertEqual(info.compress_type, zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
                    self.assertEqual(info.create_system, 3 if mode else 0)
                    expected_mode = (TYPE_BITS[kind] | mode) if mode else 0
                    self.assertEqual(info.external_attr >> 16, expected_mode)
                    self.assertEqual(bool(info.external_attr & 0x10), kind == "dir")
                    self.assertEqual(info.extra, struct.pack("<HHBI", 0x5455, 5, 1, modified) if extra else b"")
                    if modified is not None:
                        self.assertEqual(info.date_time, dos_wall_clock(modified))
                    self.assertEqual(z.read(info), data)

    def test_stored_bytes_appear_unchanged_behind_their_headers(self):
        with open(archive_path(), "rb") as f:
            raw = f.read()
        with zipfile.ZipFile(archive_path()) as z:
            for info, entry, data in zip(z.infolist(), ENTRIES, Fixture.data):
                if entry[4]:
                    name_length, extra_length = struct.unpack_from("<HH", raw, info.header_offset + 26)
                    start = info.header_offset + 30 + name_length + extra_length
                    self.assertEqual(raw[start:start + len(data)], data, entry[0])


class Extraction(unittest.TestCase):
    """unzip and bsdtar restore types, modes, times and link targets."""

    def extract(self, command):
        target = tempfile.mkdtemp(prefix="x-", dir=Fixture.directory)
        old = os.umask(0o022)
        try:
            subprocess.run(command + [archive_path()] if command[0] == "unzip" else command,
                           cwd=target, env=reader_env(), check=True, capture_output=True)
        finally:
            os.umask(old)
        return target

    def check_tree(self, root, reader):
        for (name, kind, mode, modified, _, _, extra), data in zip(ENTRIES, Fixture.data):
            path = os.path.join(root, name)
            with self.subTest(reader=reader, name=name):
                st = os.lstat(path)
                self.assertEqual(stat.S_IFMT(st.st_mode), TYPE_BITS[kind])
                if kind == "link":
                    self.assertEqual(os.readlink(path).encode(), data)
                    continue
                if mode:
                    self.assertEqual(oct(stat.S_IMODE(st.st_mode)), oct(mode))
                if kind == "file":
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), data)
                if modified is not None:
                    self.assertEqual(int(st.st_mtime), expected_mtime(modified, extra))
        script = subprocess.run([os.path.join(root, "bin", "build.sh")], capture_output=True, text=True)
        self.assertEqual(script.stdout, "built\n")

    def test_unzip_tests_the_archive(self):
        result = subprocess.run(["unzip", "-tq", archive_path()], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_unzip(self):
        self.check_tree(self.extract(["unzip", "-q"]), "unzip")

    def test_bsdtar(self):
        self.check_tree(self.extract(["bsdtar", "-xpf", archive_path()]), "bsdtar")


class Java(unittest.TestCase):
    """java.util.zip takes the extended timestamp's UTC second, in any zone."""

    def test_names_methods_and_times(self):
        if shutil.which("java") is None:
            self.skipTest("no java on PATH")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "OptionsReader.java")
        result = subprocess.run(["java", "-Duser.timezone=GMT+09:00", source, archive_path()],
                                env=reader_env(), capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split("\t") for line in result.stdout.splitlines()]
        self.assertEqual([r[0] for r in rows], [e[0] for e in ENTRIES])
        for row, (name, kind, _, modified, stored, _, extra) in zip(rows, ENTRIES):
            with self.subTest(name=name):
                self.assertEqual(row[1], "0" if stored else "8")
                self.assertEqual(row[3], "true" if kind == "dir" else "false")
                if modified is not None:
                    self.assertEqual(int(row[2]), expected_mtime(modified, extra))


class Libzip(unittest.TestCase):
    def test_in_process(self):
        env = dict(os.environ, TZ=WRITER_TZ)
        result = subprocess.run([HOST, "libzip", archive_path()], env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    HOST = sys.argv.pop(1)
    unittest.main()
