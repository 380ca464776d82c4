"""Tests of the ctypes binding against the real shared library. Archives are
read back with the standard library's zipfile, never with our own parsing."""

import array
import io
import mmap
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
BINDING = os.path.join(HERE, "..", "..", "bindings", "python")
sys.path.insert(0, BINDING)

import ravczip  # noqa: E402


def raw_names(archive_bytes):
    """The entry names exactly as stored. Without the UTF-8 flag zipfile
    decodes names as code page 437, which maps every byte, so encoding them
    back gives the stored bytes."""
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        names = []
        for info in z.infolist():
            assert info.flag_bits & 0x800 == 0, "no character-set flag is set"
            names.append(info.orig_filename.encode("cp437"))
        return names


def read_all(archive_bytes):
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        assert z.testzip() is None
        return [z.read(info) for info in z.infolist()]


def noise(n, seed=1):
    state = seed
    out = bytearray(n)
    for i in range(n):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = state >> 24
    return bytes(out)


class RoundTrip(unittest.TestCase):
    def test_data_of_every_bytes_like_kind(self):
        words = array.array("i", [1, -2, 3])
        cases = [
            ("bytes", b"plain bytes", b"plain bytes"),
            ("bytearray", bytearray(b"mutable"), b"mutable"),
            ("memoryview", memoryview(b"viewed"), b"viewed"),
            ("strided view", memoryview(b"a-b-c-")[::2], b"abc"),
            ("array of int", words, words.tobytes()),
            ("empty", b"", b""),
            ("large", noise(100000) * 3, noise(100000) * 3),
        ]
        with ravczip.Archive() as archive:
            for name, data, _ in cases:
                archive.add(name, data)
            value = archive.getvalue()
            self.assertEqual(len(value), archive.size())
        self.assertEqual([c[0].encode() for c in cases], raw_names(value))
        self.assertEqual([c[2] for c in cases], read_all(value))

    def test_read_only_mmap_as_data(self):
        with tempfile.TemporaryFile() as f:
            f.write(b"mapped content")
            f.flush()
            with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
                with ravczip.Archive() as archive:
                    archive.add("mapped", mapped)
                    value = archive.getvalue()
        self.assertEqual([b"mapped content"], read_all(value))

    def test_names_are_stored_byte_for_byte(self):
        names = [
            ("\u00fc.txt", b"\xc3\xbc.txt"),  # str goes in as UTF-8
            (b"\xff\xfe raw", b"\xff\xfe raw"),  # bytes as given, valid UTF-8 or not
            (bytearray(b"dir\\back"), b"dir\\back"),  # no separator translation
            ("", b""),
            ("twice", b"twice"),
            ("twice", b"twice"),
        ]
        with ravczip.Archive() as archive:
            for name, _ in names:
                archive.add(name, b"x")
            value = archive.getvalue()
        self.assertEqual([stored for _, stored in names], raw_names(value))

    def test_archive_stays_open_after_getvalue(self):
        with ravczip.Archive() as archive:
            archive.add("first", b"1")
            before = archive.getvalue()
            self.assertEqual(before, archive.getvalue())
            archive.add("second", b"2")
            after = archive.getvalue()
        self.assertEqual([b"first"], raw_names(before))
        self.assertEqual([b"first", b"second"], raw_names(after))

    def test_empty_archive(self):
        with ravczip.Archive() as archive:
            self.assertEqual(22, archive.size())
            self.assertEqual([], read_all(archive.getvalue()))


class Refusals(unittest.TestCase):
    def test_nul_in_name_raises_value_error_before_the_library(self):
        for name in ["a\0b", b"\0", "end\0"]:
            with self.subTest(name=name), ravczip.Archive() as archive:
                with self.assertRaises(ValueError):
                    archive.add(name, b"data")
                self.assertEqual(22, archive.size())

    def test_wrong_types(self):
        with ravczip.Archive() as archive:
            for name, data in [(17, b""), (None, b""), ("n", "text is not bytes"), ("n", 5)]:
                with self.subTest(name=name, data=data), self.assertRaises(TypeError):
                    archive.add(name, data)

    @unittest.skipIf(sys.maxsize < 2**33, "needs a 64-bit address space to map the file")
    def test_data_above_int32_max_raises_value_error(self):
        # A sparse file maps without memory being spent; the binding must
        # refuse by length before anything reads the bytes. A size that the
        # C int32_t would cut to something small (2^32 + 5 -> 5) would, if
        # passed on, quietly add a short entry instead.
        for size in [2**31, 2**32 + 5]:
            with self.subTest(size=size), tempfile.TemporaryFile() as f:
                f.truncate(size)
                with mmap.mmap(f.fileno(), size, access=mmap.ACCESS_READ) as mapped:
                    with ravczip.Archive() as archive:
                        with self.assertRaises(ValueError):
                            archive.add("huge", mapped)
                        self.assertEqual(22, archive.size())

    def test_initial_size_must_fit_int32(self):
        for size in [2**31, -(2**31) - 1]:
            with self.subTest(size=size), self.assertRaises(ValueError):
                ravczip.Archive(size)


class Errors(unittest.TestCase):
    def test_refused_addition_carries_the_last_error(self):
        cases = [
            # (initial size, name, data, last error)
            (200, "noise", noise(4096), 7),  # a fixed buffer that is full
            (0, "n" * 65536, b"", 9),  # a name too long for the headers
        ]
        for initial, name, data, code in cases:
            with self.subTest(code=code), ravczip.Archive(initial) as archive:
                with self.assertRaises(ravczip.AddError) as caught:
                    archive.add(name, data)
                self.assertEqual(code, caught.exception.code)
                self.assertEqual(ravczip.ADD_ERRORS[code], caught.exception.meaning)
                self.assertIn(ravczip.ADD_ERRORS[code], str(caught.exception))
                self.assertEqual(code, archive.last_error())
                archive.add("after", b"ok")  # the archive stays usable
                self.assertEqual(0, archive.last_error())
                self.assertEqual([b"after"], raw_names(archive.getvalue()))

    def test_failed_retrieval_carries_the_export_result(self):
        with ravczip.Archive(21) as archive:  # too small even for the end record
            with self.assertRaises(ravczip.RavczipError) as caught:
                archive.getvalue()
        error = caught.exception
        self.assertNotIsInstance(error, ravczip.AddError)
        self.assertEqual((7, "CZIPGetBuffer"), (error.code, error.function))
        self.assertEqual(ravczip.EXPORT_RESULTS[7], error.meaning)

    def test_overlapping_codes_have_distinct_meanings(self):
        for code in (2, 7, 9):
            self.assertNotEqual(ravczip.EXPORT_RESULTS[code], ravczip.ADD_ERRORS[code])


class Lifetime(unittest.TestCase):
    def test_closed_archive_refuses_use(self):
        with ravczip.Archive() as archive:
            archive.add("a", b"b")
        self.assertTrue(archive.closed)
        archive.close()  # closing twice is harmless
        for call in [lambda: archive.add("x", b""), archive.size, archive.getvalue, archive.last_error]:
            with self.assertRaises(ValueError):
                call()

    def test_with_block_closes_on_exception(self):
        with self.assertRaises(KeyError):
            with ravczip.Archive() as archive:
                raise KeyError("host failure")
        self.assertTrue(archive.closed)


def run_python(code, env, cwd):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, timeout=60)


class Locating(unittest.TestCase):
    """The library is found through RAVCZIP_LIBRARY, else next to the module."""

    def setUp(self):
        self.library = ravczip._library_path()
        self.assertTrue(os.path.exists(self.library), self.library)
        self.env = {k: v for k, v in os.environ.items() if k != "RAVCZIP_LIBRARY"}

    def test_environment_variable_is_used(self):
        env = dict(self.env, RAVCZIP_LIBRARY=os.path.join(tempfile.gettempdir(), "no", "libravczip.so"))
        env["PYTHONPATH"] = BINDING
        done = run_python("import ravczip; ravczip.Archive()", env, HERE)
        self.assertNotEqual(0, done.returncode)
        self.assertIn("OSError", done.stderr)
        self.assertIn(os.path.join("no", "libravczip.so"), done.stderr)

    def test_library_next_to_the_module(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(BINDING, "ravczip.py"), folder)
            shutil.copy(self.library, os.path.join(folder, ravczip._library_names()[0]))
            env = dict(self.env, PYTHONPATH=folder)
            done = run_python("import ravczip\nwith ravczip.Archive() as a:\n"
                              "    a.add('n', b'd'); print(a.size(), ravczip._library_path())", env, folder)
            self.assertEqual(0, done.returncode, done.stderr)
            self.assertTrue(done.stdout.strip().endswith(os.path.join(folder, ravczip._library_names()[0])))


if __name__ == "__main__":
    unittest.main()
