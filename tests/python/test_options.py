"""Entry options through the binding (stored, level, modified, mode, utf8),
read back by zipfile, unzip and bsdtar; the keywords the binding refuses
before the library; and the errors' result and last error."""

import datetime
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bindings", "python"))

import ravczip  # noqa: E402
sys.path.insert(0, os.path.join(HERE, os.pardir, "common"))
from zip_fields import extended_time  # noqa: E402

TEXT = b"".join(b"%d entry of the central directory, %x bytes\n" % (i, i * 7919) for i in range(3000))


def infos(value):
    with zipfile.ZipFile(io.BytesIO(value)) as z:
        assert z.testzip() is None
        return {info.filename: (info, z.read(info)) for info in z.infolist()}


def local_dos_time(seconds):
    """What the MS-DOS fields hold for a time: its local time, to two seconds."""
    moment = time.localtime(seconds)
    return moment[:5] + (moment.tm_sec - moment.tm_sec % 2,)


class Options(unittest.TestCase):
    def test_stored_and_levels(self):
        # Each level's deflate stream is zlib's at that level (raw, window
        # 15, memLevel 8): its length tells the level the library used.
        def deflated_length(level):
            compressor = zlib.compressobj(level, zlib.DEFLATED, -15, 8)
            return len(compressor.compress(TEXT) + compressor.flush())

        with ravczip.Archive() as archive:
            archive.add("stored", TEXT, stored=True)
            archive.add("default", TEXT)
            for level in range(1, 10):
                archive.add("level %d" % level, TEXT, level=level)
            entries = infos(archive.getvalue())
        info, data = entries["stored"]
        self.assertEqual((zipfile.ZIP_STORED, len(TEXT), TEXT), (info.compress_type, info.compress_size, data))
        self.assertEqual(deflated_length(9), entries["default"][0].compress_size)
        for level in range(1, 10):
            with self.subTest(level=level):
                info, data = entries["level %d" % level]
                self.assertEqual((zipfile.ZIP_DEFLATED, deflated_length(level), TEXT),
                                 (info.compress_type, info.compress_size, data))
        self.assertNotEqual(deflated_length(1), deflated_length(9))

    def test_modified_as_datetime_or_seconds(self):
        # 2024-05-06 07:08:10 UTC and times on both sides of the span of the
        # extended timestamp (1970 to 2038), which the MS-DOS fields clamp.
        seconds = 1714979290
        utc = datetime.timezone.utc
        naive = datetime.datetime.fromtimestamp(seconds)  # the local time of that second
        cases = [
            # (label, modified, seconds it stands for, in the extended timestamp)
            ("int", seconds, seconds, True),
            ("float, rounded down", seconds + 0.999, seconds, True),
            ("naive datetime: local time", naive, seconds, True),
            ("aware datetime", datetime.datetime.fromtimestamp(seconds, utc), seconds, True),
            ("aware, another zone", datetime.datetime.fromtimestamp(seconds, datetime.timezone(
                datetime.timedelta(hours=-5, minutes=-30))), seconds, True),
            ("an odd second", seconds + 1, seconds + 1, True),
            ("2038-01-19 03:14:07 UTC", 2**31 - 1, 2**31 - 1, True),
            ("2038-01-19 03:14:08 UTC", 2**31, 2**31, False),
            ("1970-01-01 UTC", 0, 0, True),
            ("before 1970", -86400 * 365, -86400 * 365, False),
            ("far future", 2**40, 2**40, False),
        ]
        with ravczip.Archive() as archive:
            for label, modified, _, _ in cases:
                archive.add(label, b"timed", modified=modified)
            archive.add("untimed", b"x")
            entries = infos(archive.getvalue())
        for label, _, expected, extended in cases:
            with self.subTest(label):
                info = entries[label][0]
                self.assertEqual(expected if extended else None, extended_time(info.extra))
                if 1980 <= time.localtime(expected).tm_year <= 2107:
                    self.assertEqual(local_dos_time(expected), info.date_time)
                else:
                    self.assertIn(info.date_time, [(1980, 1, 1, 0, 0, 0), (2107, 12, 31, 23, 59, 58)])
        self.assertEqual(b"", entries["untimed"][0].extra)

    def test_modes(self):
        cases = [
            # (name, data, keywords, st_mode read back, MS-DOS attributes)
            ("run.sh", b"#!/bin/sh\n", {"mode": 0o100755}, 0o100755, 0),
            ("dir/", b"", {"mode": 0o40755, "stored": True}, 0o40755, 0x10),
            ("link", b"run.sh", {"mode": 0o120777, "stored": True}, 0o120777, 0),
            ("bits only", b"x", {"mode": 0o644}, 0o644, 0),
            ("plain", b"x", {}, 0, 0),
        ]
        with ravczip.Archive() as archive:
            for name, data, keywords, _, _ in cases:
                archive.add(name, data, **keywords)
            entries = infos(archive.getvalue())
        for name, data, _, mode, attributes in cases:
            with self.subTest(name):
                info = entries[name][0]
                self.assertEqual((mode, attributes, 3 if mode else 0),
                                 (info.external_attr >> 16, info.external_attr & 0xFFFF, info.create_system))
                self.assertEqual(data, entries[name][1])

    def test_unzip_and_bsdtar_restore_modes_and_times(self):
        modified = 1600000000  # 2020-09-13 12:26:40 UTC
        with ravczip.Archive() as archive:
            archive.add("bin/", b"", stored=True, mode=0o40750, modified=modified)
            archive.add("bin/tool", b"#!/bin/sh\necho tool\n", mode=0o100750, modified=modified)
            archive.add("bin/tool-link", b"tool", stored=True, mode=0o120777, modified=modified)
            archive.add("notes.txt", TEXT, level=1, mode=0o100600, modified=modified + 3)
            archive.add("données/été.txt", b"utf-8 name", modified=modified)
            value = archive.getvalue()
        expected = [
            # (path, file type, permission bits, time)
            ("bin", stat.S_IFDIR, 0o750, modified),
            ("bin/tool", stat.S_IFREG, 0o750, modified),
            ("bin/tool-link", stat.S_IFLNK, None, None),
            ("notes.txt", stat.S_IFREG, 0o600, modified + 3),
            ("données/été.txt", stat.S_IFREG, None, modified),
        ]
        readers = [
            ("unzip", lambda archive_path, folder: ["unzip", "-q", archive_path, "-d", folder]),
            ("bsdtar", lambda archive_path, folder: ["bsdtar", "-xf", archive_path, "-C", folder]),
        ]
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "modes.zip")
            with open(path, "wb") as handle:
                handle.write(value)
            done = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)
            self.assertEqual(0, done.returncode, done.stdout + done.stderr)
            for reader, command in readers:
                folder = os.path.join(work, reader)
                os.mkdir(folder)
                done = subprocess.run(command(path, folder), capture_output=True, text=True,
                                      env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(0, done.returncode, done.stderr)
                if reader == "unzip":
                    # Info-ZIP unzip 6.0 ignores bit 11 and extracts the
                    # UTF-8 name under another, so only bsdtar's is checked.
                    expected_here = expected[:-1]
                else:
                    expected_here = expected
                for name, kind, permissions, when in expected_here:
                    with self.subTest(reader=reader, path=name):
                        found = os.lstat(os.path.join(folder, name))
                        self.assertEqual(kind, stat.S_IFMT(found.st_mode))
                        if permissions is not None:
                            self.assertEqual(permissions, stat.S_IMODE(found.st_mode))
                        if when is not None:
                            self.assertEqual(when, int(found.st_mtime))
                self.assertEqual("tool", os.readlink(os.path.join(folder, "bin", "tool-link")))
            shutil.rmtree(os.path.join(work, "unzip"))


class Refused(unittest.TestCase):
    def test_bad_keywords_are_refused_before_the_library(self):
        class Seven:
            def __index__(self):
                return 7

        cases = [
            # (keywords, exception, words of the message)
            ({"stored": 1}, TypeError, "stored must be True or False, not int"),
            ({"stored": None}, TypeError, "stored must be True or False"),
            ({"utf8": "yes"}, TypeError, "utf8 must be True, False or None, not str"),
            ({"level": 0}, ValueError, "level must lie between 1 (fastest) and 9 (smallest), not 0"),
            ({"level": 10}, ValueError, "not 10"),
            ({"level": -1}, ValueError, "not -1"),
            ({"level": 5.0}, TypeError, "level must be an int from 1 to 9, not float"),
            ({"level": True}, TypeError, "not bool"),
            ({"level": 6, "stored": True}, ValueError, "a stored entry has none"),
            ({"mode": 0}, ValueError, "mode must be an st_mode from 1 to 0o177777"),
            ({"mode": 0o200000}, ValueError, "not 0o200000"),
            ({"mode": -0o644}, ValueError, "not -0o644"),
            ({"mode": "644"}, TypeError, "mode must be an int"),
            ({"mode": True}, TypeError, "not bool"),
            ({"modified": "2024-01-01"}, TypeError, "modified must be a datetime.datetime"),
            ({"modified": datetime.date(2024, 1, 1)}, TypeError, "not date"),
            ({"modified": True}, TypeError, "not bool"),
            ({"modified": float("nan")}, ValueError, "a finite time"),
            ({"modified": float("inf")}, ValueError, "a finite time"),
            ({"modified": 2**63}, ValueError, "beyond what 64 bits hold"),
        ]
        # The binding keeps the options of an int level and mode packed by
        # value; the equal values of other types (True for 1, 5.0 for 5)
        # are refused all the same once those of 1 and 5 are kept.
        with ravczip.Archive() as other:
            for keywords in [{"level": 1}, {"level": 5}, {"mode": 1}]:
                other.add("kept", b"", **keywords)
        with ravczip.Archive() as archive:
            for keywords, exception, words in cases:
                with self.subTest(**{k: repr(v) for k, v in keywords.items()}):
                    with self.assertRaises(exception) as caught:
                        archive.add("n", b"data", **keywords)
                    self.assertIn(words, str(caught.exception))
            self.assertEqual(22, archive.size())
            # Any int-like object serves where an int is asked for.
            archive.add("seven", TEXT, level=Seven(), mode=Seven())
            info = infos(archive.getvalue())["seven"][0]
        self.assertEqual(7, info.external_attr >> 16)

    def test_lone_surrogate_is_refused_with_a_message_saying_so(self):
        with ravczip.Archive() as archive:
            # Python keeps the halves of a pair apart: "\ud83d\ude00" is two.
            for name in ["lone\udc80", "\ud800", "end\ud83d", "\ud83d\ude00"]:
                with self.subTest(name=ascii(name)), self.assertRaises(UnicodeEncodeError) as caught:
                    archive.add(name, b"x")
                self.assertIn("lone surrogate", str(caught.exception))
                self.assertIsInstance(caught.exception, ValueError)
            archive.add("\U0001f600", b"one character beyond the BMP")
            self.assertEqual(["\U0001f600"], list(infos(archive.getvalue())))


class ErrorModel(unittest.TestCase):
    def assertCode(self, code, number, name):
        self.assertIsInstance(code, ravczip.Code)
        self.assertIsInstance(code, int)
        self.assertEqual((number, name), (code, code.name))

    def test_refused_additions_carry_result_and_last_error(self):
        cases = [
            # (initial size, name, data, keywords, function, last error, its name, reason)
            (200, "noise", os.urandom(4096), {}, "CZIPDoAction", 7, "CZIP_LAST_WRITE",
             "the fixed buffer of 200 bytes has no room for the entry"),
            (200, "stored", os.urandom(300), {"stored": True}, "CZIPDoActionEx", 7, "CZIP_LAST_WRITE",
             "the fixed buffer of 200 bytes has no room for the entry"),
            (0, b"\xff\xfe", b"x", {"utf8": True}, "CZIPDoActionEx", 9, "CZIP_LAST_INVALID",
             "the name is not valid UTF-8, which utf8=True asks for"),
            (0, b"\xed\xa0\x80 surrogate", b"x", {"utf8": True}, "CZIPDoActionEx", 9, "CZIP_LAST_INVALID",
             "the name is not valid UTF-8"),
        ]
        for initial, name, data, keywords, function, last_error, last_name, reason in cases:
            with self.subTest(name=name), ravczip.Archive(initial) as archive:
                before = archive.getvalue()
                with self.assertRaises(ravczip.AddError) as caught:
                    archive.add(name, data, **keywords)
                error = caught.exception
                self.assertCode(error.result, 8, "CZIP_ERROR_ADD")
                self.assertCode(error.last_error, last_error, last_name)
                self.assertEqual(function, error.function)
                self.assertIn(reason, error.reason)
                self.assertEqual("%s returned 8 (CZIP_ERROR_ADD), last error %d (%s): %s"
                                 % (function, last_error, last_name, error.reason), str(error))
                # The older spelling: code is AddError's last error.
                self.assertEqual((last_error, last_name), (error.code, error.code_name))
                self.assertCode(archive.last_error(), last_error, last_name)
                self.assertEqual(before, archive.getvalue())

    def test_a_failed_retrieval_carries_result_and_last_error(self):
        with ravczip.Archive(21) as archive, self.assertRaises(ravczip.RavczipError) as caught:
            archive.getvalue()
        error = caught.exception
        self.assertCode(error.result, 7, "CZIP_ERROR_TRAILER")
        self.assertCode(error.last_error, 0, "CZIP_LAST_OK")
        self.assertEqual((7, "CZIP_ERROR_TRAILER"), (error.code, error.code_name))

    def test_codes_are_ints_with_the_header_names(self):
        cases = [
            (ravczip.RavczipError("CZIPGetBuffer", 2), "result", 2, "CZIP_ERROR_BUFFER_TOO_SMALL"),
            (ravczip.RavczipError("CZIPDoAction", 5), "result", 5, None),
            (ravczip.AddError("CZIPDoAction", 2), "last_error", 2, "CZIP_LAST_BAD_METHOD"),
            (ravczip.AddError("CZIPDoAction", 4), "last_error", 4, None),
        ]
        for error, attribute, number, name in cases:
            with self.subTest(error=str(error)):
                self.assertCode(getattr(error, attribute), number, name)
        self.assertIsNone(ravczip.RavczipError("CZIPGetBuffer", 9).last_error)
        code = ravczip.Code(8, "CZIP_ERROR_ADD")
        self.assertEqual(({8: "x"}[code], hash(8), "8", "Code(8, 'CZIP_ERROR_ADD')"),
                         ("x", hash(code), str(code), repr(code)))
        import pickle
        self.assertEqual((8, "CZIP_ERROR_ADD"), (lambda c: (c, c.name))(pickle.loads(pickle.dumps(code))))

    def test_a_closed_archive_says_so(self):
        archive = ravczip.Archive()
        archive.close()
        calls = [lambda: archive.add("x", b""), lambda: archive.add("x", b"", stored=True),
                 archive.size, archive.getvalue, archive.last_error, lambda: archive.__enter__()]
        for call in calls:
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertEqual("the archive is closed", str(caught.exception))


if __name__ == "__main__":
    unittest.main()
