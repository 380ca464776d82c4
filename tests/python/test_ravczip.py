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


def flagged_names(archive_bytes):
    """(stored bytes, UTF-8 flag) of each entry's name. zipfile decodes a
    flagged name as UTF-8 and any other as code page 437, which maps every
    byte, so encoding each back the same way gives the stored bytes."""
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        names = []
        for info in z.infolist():
            flagged = bool(info.flag_bits & 0x800)
            names.append((info.orig_filename.encode("utf-8" if flagged else "cp437"), flagged))
        return names


def raw_names(archive_bytes):
    """The entry names exactly as stored."""
    return [name for name, _ in flagged_names(archive_bytes)]


def read_all(archive_bytes):
    with zipfile.ZipFile(io.BytesIO(archive_bytes)) as z:
        assert z.testzip() is None
        return [z.read(info) for info in z.infolist()]


def _filled_mmap(content):
    mapped = mmap.mmap(-1, len(content))
    mapped.write(content)
    return mapped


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
        # Text beyond ASCII is flagged as UTF-8 (bit 11), as zipfile does;
        # bytes never are, valid UTF-8 or not, unless utf8=True asks.
        names = [
            # (name, keywords, stored bytes, flagged)
            ("\u00fc.txt", {}, b"\xc3\xbc.txt", True),
            ("ascii.txt", {}, b"ascii.txt", False),
            ("\U0001f600", {}, b"\xf0\x9f\x98\x80", True),
            (b"\xff\xfe raw", {}, b"\xff\xfe raw", False),
            (b"\xc3\xbc bytes", {}, b"\xc3\xbc bytes", False),
            (b"\xc3\xbc asked", {"utf8": True}, b"\xc3\xbc asked", True),
            ("\u00fc unflagged", {"utf8": False}, b"\xc3\xbc unflagged", False),
            ("ascii flagged", {"utf8": True}, b"ascii flagged", True),
            (bytearray(b"dir\\back"), {}, b"dir\\back", False),  # no separator translation
            (memoryview(b"view"), {"utf8": None}, b"view", False),
            ("", {}, b"", False),
            ("twice", {}, b"twice", False),
            ("twice", {}, b"twice", False),
        ]
        with ravczip.Archive() as archive:
            for name, keywords, _, _ in names:
                archive.add(name, b"x", **keywords)
            value = archive.getvalue()
        self.assertEqual([(stored, flagged) for _, _, stored, flagged in names], flagged_names(value))

    def test_ascii_names_keep_the_bytes_of_the_plain_export(self):
        # A str name in ASCII, given no option, goes through CZIPDoAction,
        # byte for byte what the binding always wrote; the same entry with
        # options that change nothing gives the same bytes too. One archive,
        # so that every entry has its time.
        keywords = [{}, {"utf8": False}, {"level": 9}, {"stored": False}]
        with ravczip.Archive() as archive:
            for options in keywords:
                archive.add("plain.txt", b"text " * 50, **options)
            value = archive.getvalue()
        with zipfile.ZipFile(io.BytesIO(value)) as z:
            offsets = [info.header_offset for info in z.infolist()] + [z.start_dir]
        records = [value[start:end] for start, end in zip(offsets, offsets[1:])]
        self.assertEqual([records[0]] * len(keywords), records)

    def test_archive_stays_open_after_getvalue(self):
        with ravczip.Archive() as archive:
            archive.add("first", b"1")
            before = archive.getvalue()
            self.assertEqual(before, archive.getvalue())
            archive.add("second", b"2")
            after = archive.getvalue()
        self.assertEqual([b"first"], raw_names(before))
        self.assertEqual([b"first", b"second"], raw_names(after))

    def test_getvalue_returns_bytes_the_library_filled(self):
        with ravczip.Archive() as archive:
            archive.add("a", b"1" * 1000)
            first = archive.getvalue()
            second = archive.getvalue()
        self.assertIs(bytes, type(first))
        self.assertEqual(first, second)
        self.assertIsNot(first, second)  # two objects: filling one never shows in the other
        self.assertEqual([b"1" * 1000], read_all(first))

    def test_getvalue_without_the_bytes_api(self):
        # Interpreters without CPython's C API get bytes through a bytearray.
        saved, ravczip._BYTES_API = ravczip._BYTES_API, None
        try:
            with ravczip.Archive() as archive:
                archive.add("a", b"2" * 500)
                value = archive.getvalue()
        finally:
            ravczip._BYTES_API = saved
        self.assertIs(bytes, type(value))
        self.assertEqual([b"2" * 500], read_all(value))

    def test_host_declarations_of_the_python_api_stay_as_the_host_made_them(self):
        # ctypes.pythonapi is shared by the whole process: a host that
        # declares PyBytes_AsString to return c_char_p, before or after the
        # import, must keep its declaration, and getvalue must not use it
        # (a c_char_p result is a short copy, into which the archive was
        # written past its end). In a child process, as that may crash it.
        code = """if True:
            import ctypes, io, zipfile
            def declare():
                ctypes.pythonapi.PyBytes_AsString.argtypes = [ctypes.py_object]
                ctypes.pythonapi.PyBytes_AsString.restype = ctypes.c_char_p
            declare()
            import ravczip
            assert ctypes.pythonapi.PyBytes_AsString(b"host") == b"host"
            declare()
            with ravczip.Archive() as archive:
                archive.add("a", b"x" * 5000)
                value = archive.getvalue()
            assert zipfile.ZipFile(io.BytesIO(value)).read("a") == b"x" * 5000
            assert ctypes.pythonapi.PyBytes_AsString(b"host") == b"host"
        """
        done = run_python(code, dict(os.environ, PYTHONPATH=BINDING), HERE)
        self.assertEqual(0, done.returncode, done.stderr)

    def test_empty_archive(self):
        with ravczip.Archive() as archive:
            self.assertEqual(22, archive.size())
            self.assertEqual([], read_all(archive.getvalue()))


class Refusals(unittest.TestCase):
    def test_nul_in_name_raises_value_error_before_the_library(self):
        # A lone surrogate has no UTF-8 form: UnicodeEncodeError, a ValueError.
        for name in ["a\0b", b"\0", "end\0", "lone\udc80"]:
            with self.subTest(name=name), ravczip.Archive() as archive:
                with self.assertRaises(ValueError):
                    archive.add(name, b"data")
                self.assertEqual(22, archive.size())

    def test_names_over_65535_bytes_raise_value_error_before_the_library(self):
        # Counted in bytes after encoding: "é" is two. Had the library seen
        # the long name, its last error would be 9 instead of 0.
        accepted = ["n" * 65535, b"n" * 65535, "é" * 32767 + "n", memoryview(b"m" * 65535)]
        refused = ["n" * 65536, b"n" * 65536, "é" * 32768, bytearray(b"n" * 100000)]
        with ravczip.Archive() as archive:
            for name in accepted:
                archive.add(name, b"x")
            before = archive.getvalue()
            for name in refused:
                with self.subTest(length=len(name)), self.assertRaises(ValueError) as caught:
                    archive.add(name, b"x")
                self.assertIn("over the 65,535-byte limit", str(caught.exception))
                self.assertEqual(0, archive.last_error())
            self.assertEqual(before, archive.getvalue())
        self.assertEqual([65535] * len(accepted), [len(n) for n in raw_names(before)])

    def test_wrong_types_name_what_is_accepted(self):
        cases = [
            # (name, data, words the message must hold)
            (17, b"", ["name must be str", "bytes", "not int"]),
            (None, b"", ["name must be str", "not NoneType"]),
            (["a"], b"", ["name must be str", "not list"]),
            ("n", "text is not bytes", ["data must be a bytes-like object", "not str", "encode"]),
            ("n", 5, ["data must be a bytes-like object", "not int"]),
            ("n", None, ["data must be a bytes-like object", "not NoneType"]),
            ("n", [1, 2], ["data must be a bytes-like object", "not list"]),
        ]
        with ravczip.Archive() as archive:
            for name, data, words in cases:
                with self.subTest(name=name, data=data), self.assertRaises(TypeError) as caught:
                    archive.add(name, data)
                for word in words:
                    self.assertIn(word, str(caught.exception))
            self.assertEqual(22, archive.size())

    def test_initial_size_of_a_wrong_type(self):
        for size in [1.5, 64.0, "64", None, True, b"1"]:
            with self.subTest(size=size), self.assertRaises(TypeError) as caught:
                ravczip.Archive(size)
            self.assertIn("initial_size must be an int", str(caught.exception))
            self.assertIn("not %s" % type(size).__name__, str(caught.exception))

    def test_initial_size_of_any_integer_type(self):
        class Count:
            def __index__(self):
                return 4096

        with ravczip.Archive(Count()) as archive:
            archive.add("n", b"d" * 100)
            self.assertEqual([b"d" * 100], read_all(archive.getvalue()))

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
            with self.subTest(size=size), self.assertRaises(ValueError) as caught:
                ravczip.Archive(size)
            self.assertIn("must lie between", str(caught.exception))


class Errors(unittest.TestCase):
    def test_refused_addition_carries_the_last_error(self):
        cases = [
            # (initial size, name, data, last error, reason in the message)
            (200, "noise", noise(4096), 7, "the fixed buffer of 200 bytes has no room for the entry"),
        ]
        for initial, name, data, code, reason in cases:
            with self.subTest(code=code), ravczip.Archive(initial) as archive:
                with self.assertRaises(ravczip.AddError) as caught:
                    archive.add(name, data)
                self.assertEqual(code, caught.exception.code)
                self.assertEqual(ravczip.ADD_ERRORS[code], caught.exception.meaning)
                self.assertEqual(reason, caught.exception.reason)
                self.assertIn(reason, str(caught.exception))
                self.assertIn("CZIPDoAction returned 8 (CZIP_ERROR_ADD), last error 7 (CZIP_LAST_WRITE): ",
                              str(caught.exception))
                self.assertEqual("CZIP_LAST_WRITE", caught.exception.code_name)
                self.assertEqual(code, archive.last_error())
                archive.add("after", b"ok")  # the archive stays usable
                self.assertEqual(0, archive.last_error())
                self.assertEqual([b"after"], raw_names(archive.getvalue()))

    def test_refusal_reason_names_the_cause_the_sizes_show(self):
        limit = ravczip.INT32_MAX
        cases = [
            # (fixed size or 0, archive size, name length, data length, reason begins with)
            (200, 22, 5, 4096, "the fixed buffer of 200 bytes has no room"),
            (1 << 20, 22, 5, 4096, "out of memory"),  # the entry fits at any compression
            (0, 22, 5, 1 << 20, "out of memory"),
            (0, limit - 100, 5, 1 << 20, "the archive would pass 2^31 - 1 bytes"),
            (0, limit - (1 << 20), 5, 1 << 20, "the archive would pass 2^31 - 1 bytes, or memory ran out"),
        ]
        for fixed, size, name, data, reason in cases:
            with self.subTest(fixed=fixed, size=size, data=data):
                self.assertTrue(ravczip._refusal_reason(7, fixed, size, name, data).startswith(reason))
        self.assertEqual(ravczip.ADD_ERRORS[1], ravczip._refusal_reason(1, 0, 22, 1, 1))

    def test_failed_retrieval_carries_the_export_result(self):
        with ravczip.Archive(21) as archive:  # too small even for the end record
            with self.assertRaises(ravczip.RavczipError) as caught:
                archive.getvalue()
        error = caught.exception
        self.assertNotIsInstance(error, ravczip.AddError)
        self.assertEqual((7, "CZIPGetBuffer"), (error.code, error.function))
        self.assertEqual(ravczip.EXPORT_RESULTS[7], error.meaning)
        self.assertEqual("CZIPGetBuffer returned 7 (CZIP_ERROR_TRAILER): " + ravczip.EXPORT_RESULTS[7], str(error))

    def test_overlapping_codes_have_distinct_meanings(self):
        for code in (2, 7, 9):
            self.assertNotEqual(ravczip.EXPORT_RESULTS[code], ravczip.ADD_ERRORS[code])
            self.assertNotEqual(ravczip.RESULT_NAMES[code], ravczip.LAST_ERROR_NAMES[code])
        self.assertEqual(set(ravczip.EXPORT_RESULTS), set(ravczip.RESULT_NAMES))
        self.assertEqual(set(ravczip.ADD_ERRORS), set(ravczip.LAST_ERROR_NAMES))

    def test_a_code_the_header_does_not_name_is_shown_bare(self):
        self.assertEqual("CZIPDoAction returned 5: unknown code", str(ravczip.RavczipError("CZIPDoAction", 5)))
        self.assertIn("returned 8 (CZIP_ERROR_ADD), last error 4: ", str(ravczip.AddError("CZIPDoAction", 4)))


class Lifetime(unittest.TestCase):
    def test_closed_archive_refuses_use(self):
        with ravczip.Archive() as archive:
            archive.add("a", b"b")
        self.assertTrue(archive.closed)
        archive.close()  # closing twice is harmless
        for call in [lambda: archive.add("x", b""), archive.size, archive.getvalue, archive.last_error]:
            with self.assertRaises(ValueError):
                call()

    def test_an_archive_cannot_be_copied_or_pickled(self):
        # A copy would share the handle: used after the original closes it,
        # and released a second time. In a child process, as that may crash it.
        code = """if True:
            import copy, io, pickle, zipfile
            import ravczip
            with ravczip.Archive() as archive:
                archive.add("a", b"b")
                for duplicate in [copy.copy, copy.deepcopy, pickle.dumps]:
                    try:
                        duplicate(archive)
                    except TypeError as error:
                        assert "cannot be copied or pickled" in str(error), error
                    else:
                        raise AssertionError("%s made a second owner of the handle" % duplicate.__name__)
                assert zipfile.ZipFile(io.BytesIO(archive.getvalue())).namelist() == ["a"]
        """
        done = run_python(code, dict(os.environ, PYTHONPATH=BINDING), HERE)
        self.assertEqual(0, done.returncode, done.stderr)

    def test_threads_sharing_an_archive_take_turns(self):
        # ctypes lets go of the interpreter lock during each library call, so
        # without the archive's own lock the calls overlap on one handle and
        # corrupt its memory. In a child process, as that may crash it.
        code = """if True:
            import io, os, threading, zipfile
            import ravczip
            data = [os.urandom(1000) + bytes(50000) + os.urandom(3000) for _ in range(4)]
            archive = ravczip.Archive()
            def add(thread):
                for i in range(200):
                    archive.add("t%d/%d" % (thread, i), data[thread])
                    archive.size()
            threads = [threading.Thread(target=add, args=(t,)) for t in range(4)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            with zipfile.ZipFile(io.BytesIO(archive.getvalue())) as z:
                assert z.testzip() is None
                assert sorted(z.namelist()) == sorted("t%d/%d" % (t, i) for t in range(4) for i in range(200))
                for info in z.infolist():
                    assert z.read(info) == data[int(info.filename[1])]
            archive.close()
            print("ok")
        """
        env = dict(os.environ, PYTHONPATH=BINDING)
        done = run_python(code, env, HERE)
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual("ok", done.stdout.strip())

    def test_data_buffer_is_released_when_add_raises(self):
        # The traceback of a refusal keeps add's frames alive through the
        # except block; the caller must still be able to resize or close
        # what it passed, e.g. to trim the data and try again.
        def shrink_bytearray(data):
            del data[100:]

        cases = [
            ("bytearray", lambda: bytearray(noise(4096)), shrink_bytearray),
            ("writable mmap", lambda: _filled_mmap(noise(4096)), lambda data: data.close()),
        ]
        for label, make, release in cases:
            with self.subTest(data=label), ravczip.Archive(200) as archive:
                data = make()
                try:
                    archive.add("big", data)
                except ravczip.AddError:
                    release(data)  # BufferError if an export of it were still alive
                else:
                    self.fail("a 4096-byte noise entry fits no 200-byte buffer")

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

    def test_a_library_that_cannot_serve_says_what_to_fix(self):
        # Each must raise OSError naming the file and where the library is
        # looked for, on every try: a wrong file is no reason for another
        # type of error, nor for a later Archive() to fail differently.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        text = os.path.join(folder, "libravczip.so")
        with open(text, "w") as f:
            f.write("not a library\n" * 20)  # longer than an ELF header
        cases = [
            ("no file", os.path.join(folder, "no", "libravczip.so"), "No such file"),
            ("a directory", folder, "directory"),
            ("a text file", text, "ELF"),
            ("a library without the exports", os.environ["RAVCZIP_FOREIGN_LIBRARY"],
             "is not the ravczip library"),
        ]
        code = ("import ravczip\nfor attempt in range(2):\n"
                "    try:\n        ravczip.Archive()\n"
                "    except OSError as error:\n        print(type(error).__name__, error)\n")
        for label, path, reason in cases:
            with self.subTest(library=label):
                done = run_python(code, dict(self.env, RAVCZIP_LIBRARY=path, PYTHONPATH=BINDING), HERE)
                self.assertEqual(0, done.returncode, done.stderr)
                lines = done.stdout.splitlines()
                self.assertEqual(2, len(lines), done.stdout)
                for line in lines:
                    self.assertTrue(line.startswith("OSError "), line)
                    for part in [path, reason, "RAVCZIP_LIBRARY"]:
                        self.assertIn(part, line)

    def test_environment_variable_relative_to_the_working_directory(self):
        # A path without a slash is still a path: the file in the working
        # directory, not a name for the system's search to look up.
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(self.library, os.path.join(folder, "libravczip-here.so"))
            env = dict(self.env, RAVCZIP_LIBRARY="libravczip-here.so", PYTHONPATH=BINDING)
            done = run_python("import ravczip\nwith ravczip.Archive() as a:\n"
                              "    a.add('n', b'd'); print(ravczip._library_path())", env, folder)
            self.assertEqual(0, done.returncode, done.stderr)
            self.assertEqual(os.path.join(os.path.realpath(folder), "libravczip-here.so"),
                             os.path.realpath(done.stdout.strip()))

    @unittest.skipUnless(sys.platform.startswith("linux"), "/proc/self/maps is Linux's")
    def test_library_in_the_package_folder_comes_after_the_variable_before_the_search(self):
        # The layout of a platform wheel: the library inside the package's
        # folder. Another copy of the library is in the system's search
        # (LD_LIBRARY_PATH) and a third named by RAVCZIP_LIBRARY; /proc/self/maps
        # shows which one was mapped.
        with tempfile.TemporaryDirectory() as folder:
            folder = os.path.realpath(folder)
            package = os.path.join(folder, "site", "ravczip")
            shutil.copytree(os.path.join(BINDING, "ravczip"), package,
                            ignore=shutil.ignore_patterns("__pycache__"))
            bundled = os.path.join(package, ravczip._library_names()[0])
            searched = os.path.join(folder, "search", ravczip._library_names()[-1])
            explicit = os.path.join(folder, "explicit", "libravczip-explicit.so")
            for copy in (bundled, searched, explicit):
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                shutil.copy(self.library, copy)
            env = dict(self.env, PYTHONPATH=os.path.dirname(package),
                       LD_LIBRARY_PATH=os.path.dirname(searched))
            code = ("import ravczip\nwith ravczip.Archive() as a:\n    a.add('n', b'd')\n"
                    "print(ravczip._library_path())\n"
                    "print(*sorted({line.split()[-1] for line in open('/proc/self/maps')\n"
                    "               if 'libravczip' in line}))")
            for label, extra, expected in [("bundled", {}, bundled),
                                           ("explicit", {"RAVCZIP_LIBRARY": explicit}, explicit)]:
                with self.subTest(label):
                    done = run_python(code, dict(env, **extra), folder)
                    self.assertEqual(0, done.returncode, done.stderr)
                    self.assertEqual([expected, expected], done.stdout.splitlines())

    @unittest.skipUnless(sys.platform.startswith("linux"), "the SONAME file is Linux's")
    def test_by_name_finds_the_soname_file_alone(self):
        # The run-time package, and any folder a host copies the library
        # into, may hold libravczip.so.0 without the unversioned link.
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(self.library, os.path.join(folder, "libravczip.so.0"))
            env = dict(self.env, LD_LIBRARY_PATH=folder, PYTHONPATH=BINDING)
            done = run_python("import ravczip\nwith ravczip.Archive() as a:\n    a.add('n', b'd')\n"
                              "print(*sorted({line.split()[-1] for line in open('/proc/self/maps')\n"
                              "               if 'libravczip' in line}))", env, folder)
            self.assertEqual(0, done.returncode, done.stderr)
            self.assertEqual(os.path.join(os.path.realpath(folder), "libravczip.so.0"),
                             os.path.realpath(done.stdout.strip()))


if __name__ == "__main__":
    unittest.main()
