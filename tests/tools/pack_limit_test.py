"""ravczip-pack at the archive's real limit of 2147483647 bytes: an addition
that would pass it is refused with that cause and the sizes, and OUT stays
as it was. About 2 GiB of incompressible data is deflated, so the release
build alone runs this.

Usage: pack_limit_test.py PATH-TO-RAVCZIP-PACK [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import unittest

import pack_support
from pack_support import PackTestCase, leftovers, zip_bytes

LIMIT = 2**31 - 1
# Two files that fit, then one that does not: the third is small, so that
# measuring it once more costs little.
SIZES = {"a.bin": 1000 * 1000 * 1000, "b.bin": 1000 * 1000 * 1000, "c.bin": 160 * 1000 * 1000}
CHUNK = 16 << 20
# The file buffer and the archive, each up to 2 GiB, and what the system needs.
MEMORY_NEEDED = 5 << 30


def available_memory():
    with open("/proc/meminfo") as f:
        return next(int(line.split()[1]) << 10 for line in f if line.startswith("MemAvailable:"))


class LimitTest(PackTestCase):
    def setUp(self):
        super().setUp()
        if not os.path.exists("/proc/meminfo"):
            self.skipTest("needs /proc/meminfo to see whether the memory is there")
        if available_memory() < MEMORY_NEEDED:
            self.skipTest("needs %d MiB of available memory" % (MEMORY_NEEDED >> 20))
        if shutil.disk_usage(self.work).free < sum(SIZES.values()) + (1 << 30):
            self.skipTest("needs %d MB free in %s" % (sum(SIZES.values()) // 10**6 + 1024, self.work))

    def write_random(self, name, size):
        with open(self.path(name), "wb") as f:
            for done in range(0, size, CHUNK):
                f.write(os.urandom(min(CHUNK, size - done)))

    def test_addition_that_would_pass_the_limit_names_it_with_the_sizes(self):
        for name, size in SIZES.items():
            self.write_random(name, size)
        old = zip_bytes({"old.txt": b"from an earlier run"})
        self.write(b"out.zip", old)
        result = subprocess.run([pack_support.TOOL, "out.zip", *SIZES], cwd=self.work, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=850)
        self.assertEqual(result.returncode, 1, result.stderr)
        found = re.fullmatch(rb"ravczip-pack: error: c\.bin: cannot add: the archive would pass 2147483647 bytes: "
                             rb"it holds (\d+) bytes, and this file of 160000000 bytes would add (\d+)\n",
                             result.stderr)
        self.assertIsNotNone(found, result.stderr)
        held, added = int(found.group(1)), int(found.group(2))
        self.assertGreater(held, SIZES["a.bin"] + SIZES["b.bin"])
        self.assertGreater(added, SIZES["c.bin"])
        self.assertGreater(held + added, LIMIT)
        with open(self.path("out.zip"), "rb") as f:
            self.assertEqual(f.read(), old)
        self.assertEqual(leftovers(self.work, "out.zip"), [])


if __name__ == "__main__":
    pack_support.main()
