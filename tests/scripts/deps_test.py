"""ensure_packages (scripts/lib/deps.sh) on a machine that it is told about
through stand-ins for id, dpkg-query, dpkg and apt-get: what it says to a
user who is not root, and what it runs as root.

Usage: deps_test.py PROJECT-ROOT [unittest arguments]
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1)

# The stand-ins read the machine's state from the environment and write each
# command they are asked to run, one a line, into $CALLS.
STANDINS = r"""
id() { echo "$FAKE_UID"; }
dpkg-query() {
  local pkg=${*: -1}
  case " $FAKE_INSTALLED " in
    *" $pkg "*) printf 'install ok installed' ;;
    *) return 1 ;;
  esac
}
dpkg() {
  if [ "$1" = --print-architecture ]; then
    echo amd64
  elif [ "$1" = --print-foreign-architectures ]; then
    [ -z "$FAKE_FOREIGN" ] || printf '%s\n' $FAKE_FOREIGN
  else
    echo "dpkg $*" >>"$CALLS"
  fi
}
apt-get() { echo "apt-get $*" >>"$CALLS"; }
"""

USER, ROOT_UID = "1000", "0"
I386_STEPS = "sudo dpkg --add-architecture i386 && sudo apt-get update && "
BOTH_STEPS = "sudo dpkg --add-architecture i386 && sudo dpkg --add-architecture arm64 && sudo apt-get update && "

# (label, uid, installed, foreign architectures, packages asked for,
#  exit status, the "Install them with" line or None, commands run as root)
CASES = [
    ("all there", USER, "cmake wine32:i386", "", ["cmake", "wine32:i386"], 0, None, []),
    ("user, amd64 package", USER, "", "", ["cmake"], 1,
     "Install them with: sudo apt-get install cmake", []),
    ("user, i386 package, i386 unknown to dpkg", USER, "", "", ["cmake", "wine32:i386"], 1,
     "Install them with: " + I386_STEPS + "sudo apt-get install cmake wine32:i386", []),
    ("user, i386 package, i386 known", USER, "", "i386", ["wine32:i386"], 1,
     "Install them with: sudo apt-get install wine32:i386", []),
    ("root, amd64 package", ROOT_UID, "cmake", "", ["cmake", "unzip"], 0, None,
     ["apt-get -o DPkg::Lock::Timeout=600 update -q",
      "apt-get -o DPkg::Lock::Timeout=600 install -y -q unzip"]),
    ("root, i386 package, i386 unknown to dpkg", ROOT_UID, "", "", ["wine32:i386"], 0, None,
     ["dpkg --add-architecture i386", "apt-get -o DPkg::Lock::Timeout=600 update -q",
      "apt-get -o DPkg::Lock::Timeout=600 install -y -q wine32:i386"]),
    ("user, two foreign architectures, each added once", USER, "", "",
     ["wine32:i386", "zlib1g-dev:arm64", "libc6:i386", "libc6:arm64"], 1,
     "Install them with: " + BOTH_STEPS + "sudo apt-get install wine32:i386 zlib1g-dev:arm64 libc6:i386 libc6:arm64",
     []),
    ("user, the native and an arch-independent suffix add nothing", USER, "", "i386",
     ["cmake:amd64", "tzdata:all", "wine32:i386"], 1,
     "Install them with: sudo apt-get install cmake:amd64 tzdata:all wine32:i386", []),
    ("root, arm64 package, i386 known", ROOT_UID, "", "i386", ["zlib1g-dev:arm64", "wine32:i386"], 0, None,
     ["dpkg --add-architecture arm64", "apt-get -o DPkg::Lock::Timeout=600 update -q",
      "apt-get -o DPkg::Lock::Timeout=600 install -y -q zlib1g-dev:arm64 wine32:i386"]),
]


class EnsurePackages(unittest.TestCase):
    def test_cases(self):
        for label, uid, installed, foreign, packages, status, advice, commands in CASES:
            with self.subTest(label), tempfile.TemporaryDirectory() as work:
                calls = os.path.join(work, "calls")
                open(calls, "w").close()
                env = dict(os.environ, FAKE_UID=uid, FAKE_INSTALLED=installed,
                           FAKE_FOREIGN=foreign, CALLS=calls)
                env.pop("RAVCZIP_APT_UPDATED", None)
                script = STANDINS + '. scripts/lib/deps.sh\nensure_packages "$@"\n'
                run = subprocess.run(["bash", "-c", script, "deps"] + packages, cwd=ROOT, env=env,
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, status, run.stderr)
                lines = run.stderr.splitlines()
                if uid == USER and status:
                    self.assertIn("Missing Debian packages: " + " ".join(
                        p for p in packages if p not in installed.split()), lines)
                if advice is not None:
                    self.assertIn(advice, lines)
                with open(calls) as f:
                    self.assertEqual(f.read().splitlines(), commands)


if __name__ == "__main__":
    unittest.main()
