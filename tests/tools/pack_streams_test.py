"""Outputs that are streams: an OUT that names a descriptor (/dev/stdout,
/dev/fd/N, ...) or that is, or leads to, a FIFO, a character device or a
socket is written where it stands, like '-', and never replaced; nothing in
/dev or /proc is replaced. As root, /dev/stdout is tried in a private mount
namespace over a /dev of the test's own, so that the system's is never at
risk; every other run with an OUT in /dev is nobody's, who could not
replace anything there even if the tool tried.

Usage: pack_streams_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import io
import os
import pty
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import unittest

import pack_support
from pack_support import PackTestCase, read_archive, run_as_nobody_prefix, run_tool, snapshot

FIXTURE = {"tree/one.txt": b"one", "tree/sub/two.txt": b"two"}
EXPECTED = [(b"tree/", b""), (b"tree/one.txt", b"one"), (b"tree/sub/", b""), (b"tree/sub/two.txt", b"two")]


def kind(path):
    return stat.S_IFMT(os.lstat(path).st_mode)


class StreamTest(PackTestCase):
    def setUp(self):
        super().setUp()
        self.make_tree(FIXTURE)

    def assert_packed(self, result, archive):
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_archive(io.BytesIO(archive)), EXPECTED)

    def assert_no_temporary_file(self, directory):
        self.assertEqual([n for n in os.listdir(directory) if n.startswith(".")], [])

    def test_fifo_as_out_is_written_not_replaced(self):
        os.mkfifo(self.path("pipe.zip"))
        os.symlink("pipe.zip", self.path("to-pipe.zip"))
        for out in ("pipe.zip", "to-pipe.zip"):
            with self.subTest(out):
                reader = subprocess.Popen(["cat", self.path("pipe.zip")], stdout=subprocess.PIPE)
                try:
                    result = run_tool(out, "tree", cwd=self.work)
                finally:
                    # A tool that never opened the FIFO leaves cat waiting for a writer.
                    try:
                        os.close(os.open(self.path("pipe.zip"), os.O_WRONLY | os.O_NONBLOCK))
                    except OSError:
                        pass  # cat has gone: it had its writer
                    archive, _ = reader.communicate(timeout=60)
                self.assert_packed(result, archive)
                self.assertEqual(kind(self.path("pipe.zip")), stat.S_IFIFO)
                self.assertEqual(os.readlink(self.path("to-pipe.zip")), "pipe.zip")
                self.assert_no_temporary_file(self.work)

    @unittest.skipUnless(os.path.exists("/dev/null"), "needs /dev/null")
    def test_character_device_as_out_is_written_not_replaced(self):
        prefix = run_as_nobody_prefix(self)
        os.symlink("/dev/null", self.path("null.zip"))
        for out in ("/dev/null", "null.zip"):
            with self.subTest(out):
                result = run_tool(out, "tree", cwd=self.work, prefix=prefix)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(kind("/dev/null"), stat.S_IFCHR)
                self.assertEqual(os.readlink(self.path("null.zip")), "/dev/null")
                self.assert_no_temporary_file(self.work)

    def test_socket_as_out_is_connected_to(self):
        path = self.path("listening.zip")
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(server.close)
        server.bind(path)
        server.listen(1)
        received = []

        def receive():
            connection, _ = server.accept()
            with connection:
                chunks = []
                while chunk := connection.recv(65536):
                    chunks.append(chunk)
                received.append(b"".join(chunks))
        thread = threading.Thread(target=receive, daemon=True)
        thread.start()
        result = run_tool("listening.zip", "tree", cwd=self.work)
        thread.join(timeout=60)
        self.assertEqual(len(received), 1, result.stderr)
        self.assert_packed(result, received[0])
        self.assertEqual(kind(path), stat.S_IFSOCK)

    def run_into(self, out, prefix=(), **streams):
        return subprocess.run([*prefix, pack_support.TOOL, out, "tree"], cwd=self.work, stdin=subprocess.DEVNULL,
                              timeout=pack_support.TIMEOUT, **streams)

    def test_descriptor_names_reach_the_descriptor(self):
        prefix = run_as_nobody_prefix(self)
        before = os.lstat("/dev/stdout") if os.path.lexists("/dev/stdout") else None
        cases = [("/dev/stdout", 1), ("/dev/stderr", 2), ("/dev/fd/5", 5), ("/proc/self/fd/5", 5)]
        for out, number in cases:
            with self.subTest(out), tempfile.TemporaryFile(dir=self.work) as target:
                streams = {1: "stdout", 2: "stderr"}
                if number in streams:
                    other = "stderr" if number == 1 else "stdout"
                    result = self.run_into(out, prefix, **{streams[number]: target, other: subprocess.PIPE})
                else:
                    os.dup2(target.fileno(), 5, inheritable=True)
                    try:
                        result = self.run_into(out, prefix, pass_fds=(5,), stdout=subprocess.PIPE,
                                               stderr=subprocess.PIPE)
                    finally:
                        os.close(5)
                target.seek(0)
                self.assert_packed(result, target.read())
                self.assert_no_temporary_file(self.work)
        if before is not None:
            after = os.lstat("/dev/stdout")
            self.assertEqual((after.st_mode, after.st_ino), (before.st_mode, before.st_ino))

    def test_dev_stdout_into_a_pipe(self):
        result = self.run_into("/dev/stdout", run_as_nobody_prefix(self), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.assert_packed(result, result.stdout)

    def test_dev_stdout_redirected_into_the_tree_does_not_pack_itself(self):
        prefix = run_as_nobody_prefix(self)
        with open(self.path("tree", "inside.zip"), "wb") as target:
            result = self.run_into("/dev/stdout", prefix, stdout=target, stderr=subprocess.PIPE)
        self.assertIn(b"tree/inside.zip: the output archive itself, skipped", result.stderr)
        with open(self.path("tree", "inside.zip"), "rb") as f:
            self.assert_packed(result, f.read())

    def test_terminal_is_refused(self):
        prefix = run_as_nobody_prefix(self)
        master, slave = pty.openpty()
        try:
            result = self.run_into("/dev/stdout", prefix, stdout=slave, stderr=subprocess.PIPE)
        finally:
            os.close(slave)
            os.close(master)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"/dev/stdout: is a terminal; an archive is never written to one", result.stderr)

    def test_descriptors_that_cannot_be_written_are_refused(self):
        prefix = run_as_nobody_prefix(self)
        for out, stdin in (("/dev/fd/9", subprocess.DEVNULL), ("/dev/stdin", subprocess.PIPE)):
            with self.subTest(out):
                before = snapshot(self.work)
                result = subprocess.run([*prefix, pack_support.TOOL, out, "tree"], cwd=self.work, stdin=stdin,
                                        capture_output=True, timeout=pack_support.TIMEOUT)
                self.assert_refused_unchanged(result, out + ": cannot open for writing: Bad file descriptor", before)

    def test_a_path_that_only_passes_through_dev_is_not_in_dev(self):
        # The rule holds for the folder the archive lies in once resolved:
        # /dev/../tmp is /tmp. Run as nobody, who could not replace anything
        # in /dev anyway.
        prefix = run_as_nobody_prefix(self)
        self.write(b"x.zip", pack_support.zip_bytes({"old.txt": b"from an earlier run"}))
        if prefix:
            os.chown(self.path("x.zip"), pack_support.NOBODY, pack_support.NOBODY)
        out = "/dev/.." + self.path("x.zip")
        result = run_tool(out, "tree", cwd=self.work, prefix=prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("x.zip"), "rb") as f:
            self.assertEqual(read_archive(io.BytesIO(f.read())), EXPECTED)
        self.assert_no_temporary_file(self.work)

    @unittest.skipUnless(os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK), "needs a writable /dev/shm")
    def test_files_in_dev_are_never_replaced(self):
        # A new archive may be made there; one that exists is never replaced.
        shm = tempfile.mkdtemp(dir="/dev/shm", prefix="ravczip-pack-test.")
        self.addCleanup(shutil.rmtree, shm, ignore_errors=True)
        made = run_tool(os.path.join(shm, "new.zip"), "tree", cwd=self.work)
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(shm, "new.zip"), "rb") as f:
            archive = f.read()
        self.assertEqual(read_archive(io.BytesIO(archive)), EXPECTED)
        for args in ([os.path.join(shm, "new.zip")], ["-f", os.path.join(shm, "new.zip")]):
            with self.subTest(" ".join(args)):
                refused = run_tool(*args, "tree", cwd=self.work)
                self.assertEqual(refused.returncode, 1, refused.stderr)
                self.assertIn(b"lies in /dev or /proc, whose entries belong to the system; never replaced",
                              refused.stderr)
                with open(os.path.join(shm, "new.zip"), "rb") as f:
                    self.assertEqual(f.read(), archive)
                self.assertEqual(os.listdir(shm), ["new.zip"])


# Run inside the namespace: the test's /dev over the system's, then the tool.
IN_NAMESPACE = 'mount --bind "$1" /dev && shift && exec "$@"'


class RootNamespaceTest(PackTestCase):
    """Root may replace anything, /dev/stdout included, which is where the
    tool once renamed its archive. Here /dev is a folder of the test's own,
    bound over the system's in a mount namespace that nothing else sees."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("needs root; without it /dev cannot be replaced anyway (StreamTest)")
        self.unshare = shutil.which("unshare")
        if self.unshare is None:
            self.skipTest("needs unshare (util-linux)")
        self.make_tree(FIXTURE)
        self.dev = self.path("dev")
        os.makedirs(self.dev)
        for name, target in (("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2"), ("fd", "/proc/self/fd")):
            os.symlink(target, os.path.join(self.dev, name))
        self.write(b"dev/kept.zip", pack_support.zip_bytes({"kept.txt": b"a file in /dev"}))
        probe = self.in_namespace(["test", "-f", "/dev/kept.zip"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: %s" % probe.stderr.decode().strip())

    def in_namespace(self, command, **streams):
        return subprocess.run([self.unshare, "--mount", "--propagation", "private", "sh", "-c", IN_NAMESPACE, "sh",
                               self.dev, *command], cwd=self.work, stdin=subprocess.DEVNULL,
                              timeout=pack_support.TIMEOUT, **streams)

    def test_dev_stdout_as_root_is_written_not_replaced(self):
        system_before = os.lstat("/dev/stdout")
        for out in ("/dev/stdout", "/dev/stderr", "/dev/fd/1"):
            with self.subTest(out), open(self.path("o.zip"), "w+b") as target:
                streams = {"stderr": target, "stdout": subprocess.PIPE} if out == "/dev/stderr" else \
                          {"stdout": target, "stderr": subprocess.PIPE}
                result = self.in_namespace([pack_support.TOOL, out, "tree"], **streams)
                target.seek(0)
                self.assertEqual(result.returncode, 0, result.stdout or result.stderr)
                self.assertEqual(read_archive(io.BytesIO(target.read())), EXPECTED)
                self.assertEqual(os.readlink(os.path.join(self.dev, "stdout")), "/proc/self/fd/1")
                self.assertEqual(sorted(os.listdir(self.dev)), ["fd", "kept.zip", "stderr", "stdout"])
        system_after = os.lstat("/dev/stdout")
        self.assertEqual((system_after.st_mode, system_after.st_ino), (system_before.st_mode, system_before.st_ino))

    def test_regular_file_in_dev_is_not_replaced_by_root(self):
        before = snapshot(self.work)
        for args in (["/dev/kept.zip"], ["-f", "/dev/kept.zip"]):
            with self.subTest(" ".join(args)):
                result = self.in_namespace([pack_support.TOOL, *args, "tree"], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)
                self.assert_refused_unchanged(result, "/dev/kept.zip: lies in /dev or /proc", before)

    def test_block_device_is_never_written(self):
        # A loop device number that names no device here: even a write the
        # tool wrongly tried would go nowhere.
        try:
            os.mknod(os.path.join(self.dev, "disk"), stat.S_IFBLK | 0o600, os.makedev(7, 250))
        except OSError as error:
            self.skipTest("cannot make a block device node: %s" % error)
        before = snapshot(self.work)
        result = self.in_namespace([pack_support.TOOL, "-f", "/dev/disk", "tree"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assert_refused_unchanged(result, "/dev/disk: is a block device; never written or replaced", before)


if __name__ == "__main__":
    pack_support.main()
