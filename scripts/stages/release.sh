#!/usr/bin/env bash
# Builds dist/ with scripts/package.sh and uses every artifact as a user
# would: verifies SHA256SUMS, runs lintian on the Debian packages, unpacks
# each archive and checks its listing and README, has pip find the wheel
# and no source package in dist/, builds consumers against the unpacked
# Linux tree, loads each unpacked DLL under Wine, checks the library the
# bindings' packages carry (its glibc floor included), installs the Linux
# wheel into fresh venvs of every Python here, the npm package into a fresh
# folder and runs a Java host with only JNA and the jar, each loading its own
# library, installs the Python source package into a fresh venv, uses the
# NuGet package on Mono (unpacked, and installed by nuget into a .NET
# Framework project that xbuild builds), and (as root) installs the Debian
# packages, builds and runs consumers and the tool from the system, and
# removes the packages again whatever the outcome. The arm64 artifacts run
# under user-mode qemu (scripts/lib/arm64.sh): the aarch64 archive's hosts
# and packer, the arm64 Debian packages unpacked as installed, the aarch64
# wheel installed by the arm64 Python's pip, the npm package installed for
# linux-arm64 in the arm64 node, the jar in the arm64 JVM; each check again
# with the x86-64 library in place, which must fail.
#
# Each kind of artifact has its checks in a file of
# scripts/lib/release-checks/, and they share that folder's common.sh; this
# script sets the variables they read and runs the checks in order.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/wine.sh
. scripts/lib/native.sh
. scripts/lib/dotnet.sh
. scripts/lib/nuget.sh
. scripts/lib/elf-checks.sh
. scripts/lib/arm64.sh
. scripts/lib/arm64-runtimes.sh
. scripts/lib/release-checks/common.sh
. scripts/lib/release-checks/dist.sh
. scripts/lib/release-checks/debian.sh
. scripts/lib/release-checks/source.sh
. scripts/lib/release-checks/archives.sh
. scripts/lib/release-checks/libraries.sh
. scripts/lib/release-checks/python.sh
. scripts/lib/release-checks/npm.sh
. scripts/lib/release-checks/java.sh
. scripts/lib/release-checks/nuget.sh
ensure_packages cmake make gcc g++ zlib1g-dev pkg-config binutils git dpkg-dev lintian unzip \
  mingw-w64 wine wine64 wine32:i386 python3 python3-venv python3-setuptools python3-wheel libjna-java \
  mono-mcs mono-runtime mono-utils mono-xbuild nuget libxml2-utils mypy "${ARM64_PACKAGES[@]}"
# The Java host runs as a single source file, which takes a JDK; one that
# came with the machine will do.
command -v javac >/dev/null || ensure_packages default-jdk-headless

JOBS=${JOBS:-$(nproc)}
export JOBS
ROOT=$PWD/build/release-test
DIST=$PWD/dist
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
DEB_VERSION=$VERSION-1
DEB_ARCH=$(dpkg --print-architecture)
DEB_PACKAGES=(libravczip0 libravczip-dev ravczip-tools)
# Given to package.sh: a name with characters that a text substitution could
# take for its own.
MAINTAINER='The ravczip authors & friends | packaging <ravczip@example.org>'

# Debian's own interpreter: its venv module and the python3-* packages.
PYTHON=/usr/bin/python3
JNA_JAR=/usr/share/java/jna.jar
# The hosts of the installed packages, run from other folders.
CONSUMERS=$PWD/tests/install/consumer
# The unpacked Linux tree's library, another one for the packages' hosts to
# pass over.
UNPACKED_LIBRARY=$ROOT/ravczip-$VERSION-linux-x86_64/lib/libravczip.so
rm -rf "$ROOT"
mkdir -p "$ROOT"

# One time for this build and the rebuild of check_reproducible: the
# commit's in a clone, where package.sh takes it by itself, else now.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if is_project_clone; then SOURCE_DATE_EPOCH=$(git log -1 --format=%ct); else SOURCE_DATE_EPOCH=$(date +%s); fi
fi
export SOURCE_DATE_EPOCH
(umask 022 && RAVCZIP_MAINTAINER=$MAINTAINER bash scripts/package.sh)
LINUX_WHEEL=$(linux_wheel x86_64)
ARM64_WHEEL=$(linux_wheel aarch64)
WHEELS=("$LINUX_WHEEL" "$ARM64_WHEEL" "ravczip-$VERSION-py3-none-win_amd64.whl" "ravczip-$VERSION-py3-none-win32.whl")
check_package_refuses_foreign_files
check_reproducible
check_checksums
check_lintian
check_deb_listings "$DEB_ARCH" "$MULTIARCH"
check_deb_listings arm64 "$ARM64_MULTIARCH"
check_deb_run_paths
check_source_archive
check_pip_finds_only_wheels
check_unpacked_source_gives_no_archive
check_linux_archive
check_arm64_linux_archive
wine_prepare
for arch in x86_64 i686; do
  check_windows_archive "$arch"
done
unpack_wheels
unpack_npm_package
unpack_jar
check_packaged_linux_library x86-64 x86_64 "$LINUX_WHEEL" linux-x64 linux-x86-64 linux-x64
check_packaged_linux_library AArch64 aarch64 "$ARM64_WHEEL" linux-arm64 linux-aarch64 linux-arm64
check_packaged_dlls
check_wheel_installs
check_npm_install
check_jar_host
check_arm64_wheel
check_arm64_npm_install
check_arm64_jar
check_arm64_debian_packages
install_python_package
check_nuget_package
python_builds_archive "$ROOT/python.zip" "$UNPACKED_LIBRARY" "$UNPACKED_LIBRARY"
check_debian_packages
wineserver -w
echo "release: dist/ checked: checksums, lintian, listings, READMEs, consumers, Wine, the bindings' packages," \
  "Python venvs, NuGet on Mono" >&2
