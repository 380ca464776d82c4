"""scripts/package.sh refuses a dist/ that is not its own before it asks for
a single package, so that a user on a fresh machine hears of it at once, and
a refused run leaves dist/ exactly as it was.

The script runs from a copy of scripts/ and CMakeLists.txt, with stand-ins
for id and dpkg-query that describe a user who is not root and has none of
the packages: a run that gets as far as the package check stops there.

Usage: package_refusal_test.py PROJECT-ROOT [unittest arguments]
"""
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1)

STANDINS = {
    "id": "#!/bin/sh\necho 1000\n",
    "dpkg-query": "#!/bin/sh\nexit 1\n",
}


def foreign_file(dist):
    os.makedirs(dist)
    with open(os.path.join(dist, "notes.txt"), "w") as f:
        f.write("the user's notes\n")
    with open(os.path.join(dist, "SHA256SUMS"), "w") as f:
        f.write("an earlier run's\n")


def dist_is_a_file(dist):
    with open(dist, "w") as f:
        f.write("not a folder\n")


def dangling_link(dist):
    os.symlink("nowhere", dist)


# (label, how dist/ is laid out, what the refusal must say)
CASES = [
    ("a file the script did not write", foreign_file, "dist/ holds files this script did not write"),
    ("dist is a regular file", dist_is_a_file, "is not a folder"),
    ("dist is a dangling link", dangling_link, "is not a folder"),
]


def snapshot(path):
    """Every name below path with its kind, mode and content hash."""
    if os.path.islink(path):
        return {"": ("link", os.readlink(path))}
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return {"": ("file", hashlib.sha256(f.read()).hexdigest())}
    seen = {}
    for folder, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(folder, name)
            info = os.lstat(full)
            digest = None
            if stat.S_ISREG(info.st_mode):
                with open(full, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            seen[os.path.relpath(full, path)] = (info.st_mode, info.st_mtime_ns, digest)
    return seen


class PackageRefusal(unittest.TestCase):
    def test_cases(self):
        for label, lay_out, message in CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as work:
                project = os.path.join(work, "project")
                shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(project, "scripts"))
                shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), project)
                bin_dir = os.path.join(work, "bin")
                os.makedirs(bin_dir)
                for name, body in STANDINS.items():
                    path = os.path.join(bin_dir, name)
                    with open(path, "w") as f:
                        f.write(body)
                    os.chmod(path, 0o755)
                dist = os.path.join(project, "dist")
                lay_out(dist)
                before = snapshot(dist)
                env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
                run = subprocess.run(["bash", os.path.join(project, "scripts", "package.sh")],
                                     env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertNotIn("Missing Debian packages", run.stderr)
                self.assertEqual(snapshot(dist), before)
                self.assertFalse(os.path.exists(os.path.join(project, "build")))


if __name__ == "__main__":
    unittest.main()
