"""Code of the host's that runs while the binding handles a call (a
conversion's __bytes__, a signal handler, a finalizer, another thread) and
closes the same archive, and objects that misreport their size. Each
scenario runs in a child process over the counting stand-in
(tests/bindings/counting_library.c), which aborts on any call with a handle
already released, so a use after release fails the scenario instead of
maybe crashing; the child prints how many handles are still live."""

import io
import os
import subprocess
import sys
import textwrap
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
BINDING = os.path.join(HERE, "..", "..", "bindings", "python")
sys.path.insert(0, BINDING)

import ravczip  # noqa: E402

PRELUDE = """
    import ctypes, gc, io, os, signal, sys, threading, zipfile
    import ravczip
    counting = ctypes.CDLL(os.environ["RAVCZIP_LIBRARY"])
    def live():
        return counting.RavczipCountingLiveHandles()
    def expect_closed(call):
        try:
            call()
        except ValueError as error:
            assert "closed" in str(error), error
        else:
            raise AssertionError("a call on a closed archive went through")
"""

# (scenario, code run after PRELUDE; it must end without an error)
SCENARIOS = [
    # The case: the name's conversion closes the archive. It runs
    # before the handle is taken, so add finds the archive closed.
    ("a name's __bytes__ closes the archive", """
        for base in (bytearray, bytes):
            archive = ravczip.Archive()
            class Name(base):
                def __bytes__(self):
                    archive.close()
                    return b"name.txt"
            expect_closed(lambda: archive.add(Name(b"ignored"), b"data"))
            assert archive.closed and live() == 0, live()
    """),
    # The options' conversions run code of the caller's too: a level's or a
    # mode's __index__, a time zone's utcoffset; all before the handle.
    ("an option's conversion closes the archive", """
        import datetime
        archive = None
        class Closing:
            def __index__(self):
                archive.close()
                return 6
        class Zone(datetime.tzinfo):
            def utcoffset(self, moment):
                archive.close()
                return datetime.timedelta(hours=1)
        for keywords in [{"level": Closing()}, {"mode": Closing()},
                         {"modified": datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=Zone())}]:
            archive = ravczip.Archive()
            expect_closed(lambda: archive.add("name.txt", b"data", **keywords))
            assert archive.closed and live() == 0, (keywords, live())
    """),
    # A close that comes after the handle was taken, just before the library
    # call: the call finishes with its handle, released as it returns.
    ("a close inside add's turn waits for the call", """
        # Both exports: the plain one, and the one that takes options.
        for export, keywords in [("_add_entry", {}), ("_add_entry_with", {"stored": True}),
                                 ("_add_entry_with", {"utf8": True})]:
            archive = ravczip.Archive()
            library_call = getattr(archive, export)
            def closing_first(*arguments):
                archive.close()
                assert archive.closed and live() == 1, "released while its call was running"
                return library_call(*arguments)
            setattr(archive, export, closing_first)
            archive.add("entry.txt", b"data" * 100, **keywords)
            assert live() == 0, "not released when the call returned"
            expect_closed(lambda: archive.add("more.txt", b"x", **keywords))
            archive.close()
    """),
    # A refusal inside a turn whose archive was closed still reads the
    # last error and the size through the handle it took.
    ("a close inside add's turn, then a refusal", """
        archive = ravczip.Archive(200)
        library_call = archive._add_entry
        def closing_first(*arguments):
            archive.close()
            return library_call(*arguments)
        archive._add_entry = closing_first
        try:
            archive.add("noise", os.urandom(4096))
        except ravczip.AddError as error:
            assert error.last_error == 7 and "fixed buffer of 200 bytes" in error.reason, error
        else:
            raise AssertionError("4096 bytes of noise fit a 200-byte buffer")
        assert live() == 0
    """),
    ("a close inside getvalue's turn waits for the call", """
        archive = ravczip.Archive()
        archive.add("entry.txt", b"data" * 100)
        new_bytes = ravczip._new_bytes
        def closing_first(length):
            archive.close()
            return new_bytes(length)
        ravczip._new_bytes = closing_first
        value = archive.getvalue()
        ravczip._new_bytes = new_bytes
        assert live() == 0
        assert zipfile.ZipFile(io.BytesIO(value)).read("entry.txt") == b"data" * 100
        expect_closed(archive.getvalue)
    """),
    # The second case: a signal handler that closes the archive as
    # cleanup, landing anywhere in add, size and getvalue.
    ("a signal handler closes the archive", """
        current = None
        signal.signal(signal.SIGALRM, lambda *unused: current.close())
        for round in range(40):
            current = ravczip.Archive()
            signal.setitimer(signal.ITIMER_REAL, 0.0005, 0.0001)
            try:
                for i in range(1000000):
                    current.add("e%d" % i, b"x" * (i % 300))
                    if i % 7 == 0:
                        current.size()
                    if i % 50 == 0:
                        current.getvalue()
            except ValueError as error:
                assert "closed" in str(error), error
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
            assert current.closed
        assert live() == 0, live()
    """),
    # Finalizers of cyclic garbage run at whatever allocation starts a
    # collection; thresholds from 1 to 300 allocations put that moment at
    # every step of the calls, those inside a call's turn included.
    ("a finalizer closes the archive", """
        current = None
        class Closer:
            def __init__(self):
                self.cycle = self
            def __del__(self):
                current.close()
        for threshold in range(1, 300):
            current = ravczip.Archive()
            gc.collect()
            gc.set_threshold(threshold)
            Closer()
            try:
                for i in range(100000):
                    current.add("e%d" % i, bytearray(b"y" * (i % 100)))
                    if i % 3 == 0:
                        current.getvalue()
            except ValueError as error:
                assert "closed" in str(error), error
            gc.set_threshold(700)
        gc.collect()
        assert live() == 0, live()
    """),
    # A close from another thread waits for the call in progress.
    ("another thread's close waits for the running call", """
        data = os.urandom(1 << 20)
        for round in range(5):
            archive = ravczip.Archive()
            started = threading.Event()
            outcome = []
            def keep_adding():
                try:
                    for i in range(1000):
                        started.set()
                        archive.add("e%d" % i, data)
                except ValueError as error:
                    outcome.append(str(error))
            worker = threading.Thread(target=keep_adding)
            worker.start()
            started.wait()
            archive.close()
            worker.join()
            assert outcome and "closed" in outcome[0], outcome
        assert live() == 0, live()
    """),
]

if sys.version_info >= (3, 12):
    # From 3.12 a class may export a buffer from Python code.
    SCENARIOS.append(("the data's __buffer__ closes the archive", """
        archive = ravczip.Archive()
        class Data:
            def __buffer__(self, flags):
                archive.close()
                return memoryview(b"data")
        expect_closed(lambda: archive.add("name.txt", Data()))
        assert live() == 0
    """))


def run_child(code, env):
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=HERE, capture_output=True, text=True,
                          timeout=300)


class ReentrantClose(unittest.TestCase):
    def test_a_close_during_a_call_never_reaches_a_released_handle(self):
        env = dict(os.environ, PYTHONPATH=BINDING, RAVCZIP_LIBRARY=os.environ["RAVCZIP_COUNTING_LIBRARY"],
                   RAVCZIP_COUNTING_TARGET=os.path.abspath(os.environ["RAVCZIP_LIBRARY"]))
        for scenario, code in SCENARIOS:
            with self.subTest(scenario=scenario):
                done = run_child(textwrap.dedent(PRELUDE) + textwrap.dedent(code) + "print('ok')\n", env)
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual("ok", done.stdout.strip(), done.stderr)

    def test_the_reported_program_ends_cleanly(self):
        # As reported, with the real library: a segmentation fault before.
        code = """if True:
            import ravczip
            archive = ravczip.Archive()
            class Name(bytearray):
                def __bytes__(self):
                    archive.close()
                    return b"name.txt"
            try:
                archive.add(Name(b"ignored"), b"data")
            except ValueError as error:
                print(error)
        """
        done = run_child(code, dict(os.environ, PYTHONPATH=BINDING))
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual("the archive is closed", done.stdout.strip())


class SizesFromTheBufferItself(unittest.TestCase):
    def test_a_length_the_object_reports_is_not_believed(self):
        class Lying(bytes):
            def __len__(self):
                return 4096

        class LyingArray(bytearray):
            def __len__(self):
                return 2**31 - 1

        cases = [
            # (label, name, data, stored name, stored data)
            ("bytes subclass as data", "a", Lying(b"abc"), b"a", b"abc"),
            ("bytearray subclass as data", "b", LyingArray(b"defg"), b"b", b"defg"),
            ("bytes subclass as name", Lying(b"name"), b"1", b"name", b"1"),
            ("bytearray subclass as name", LyingArray(b"other"), b"2", b"other", b"2"),
        ]
        with ravczip.Archive() as archive:
            for label, name, data, _, _ in cases:
                archive.add(name, data)
            value = archive.getvalue()
        with zipfile.ZipFile(io.BytesIO(value)) as z:
            self.assertEqual([c[3] for c in cases], [i.orig_filename.encode("cp437") for i in z.infolist()])
            self.assertEqual([c[4] for c in cases], [z.read(i) for i in z.infolist()])


if __name__ == "__main__":
    unittest.main()
