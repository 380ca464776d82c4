"""write_source_archive (scripts/lib/release.sh) in a small clone of its own:
the archive holds the commit, and a working tree that differs from it is
named, since the other artifacts are built from the working tree.

Usage: source_archive_test.py PROJECT-ROOT [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

ROOT = sys.argv.pop(1)
WARNING = "changes that are not committed"


def edit_tracked(project):
    with open(os.path.join(project, "notes.txt"), "w") as f:
        f.write("edited\n")


def stage_edit(project):
    edit_tracked(project)
    git(project, "add", "notes.txt")


def add_untracked(project):
    with open(os.path.join(project, "scratch.txt"), "w") as f:
        f.write("not part of the project\n")


# (label, what is done to the clone after its commit, whether it is named)
CASES = [
    ("clean", lambda project: None, False),
    ("a tracked file edited", edit_tracked, True),
    ("an edit staged", stage_edit, True),
    ("an untracked file only", add_untracked, False),
]


def git(project, *args):
    subprocess.run(["git", "-C", project, "-c", "user.name=t", "-c", "user.email=t@t"] + list(args),
                   check=True, capture_output=True)


class SourceArchive(unittest.TestCase):
    def test_cases(self):
        for label, change, named in CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as work:
                project = os.path.join(work, "project")
                os.makedirs(os.path.join(project, "scripts", "lib"))
                shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), project)
                shutil.copy(os.path.join(ROOT, "scripts", "lib", "release.sh"),
                            os.path.join(project, "scripts", "lib"))
                with open(os.path.join(project, "notes.txt"), "w") as f:
                    f.write("committed\n")
                git(project, "init", "-q")
                git(project, "add", ".")
                git(project, "commit", "-qm", "fixture")
                change(project)
                out = os.path.join(work, "out")
                os.makedirs(out)
                run = subprocess.run(["bash", "-c", '. scripts/lib/release.sh && write_source_archive "$1"',
                                      "release", out], cwd=project, capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(WARNING in run.stderr, named, run.stderr)
                (archive,) = os.listdir(out)
                with tarfile.open(os.path.join(out, archive)) as tar:
                    notes = [m for m in tar.getmembers() if m.name.endswith("/notes.txt")]
                    self.assertEqual(len(notes), 1)
                    self.assertEqual(tar.extractfile(notes[0]).read(), b"committed\n")
                    self.assertFalse(any(m.name.endswith("scratch.txt") for m in tar.getmembers()))


if __name__ == "__main__":
    unittest.main()
