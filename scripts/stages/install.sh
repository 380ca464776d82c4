#!/usr/bin/env bash
# Installs ravczip (shared and static, and the packer with its manual page)
# into a scratch prefix and builds a consumer against it twice: as a CMake
# package and through pkg-config. Each consumer program runs and writes an
# archive that unzip tests; so does the installed packer, from the prefix and
# after the prefix has been moved elsewhere.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make gcc g++ zlib1g-dev pkg-config binutils unzip

JOBS=${JOBS:-$(nproc)}
ROOT=$PWD/build/install-test
PREFIX=$ROOT/prefix
rm -rf "$ROOT"

fail() {
  echo "install: $*" >&2
  exit 1
}

cmake -S . -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
  -DRAVCZIP_BUILD_TOOLS=ON -DRAVCZIP_BUILD_STATIC=ON -DCMAKE_INSTALL_PREFIX="$PREFIX" >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" >/dev/null
cmake --install "$ROOT/build" >/dev/null

version=$(sed -n 's/^project(ravczip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
for file in include/ravczip.h include/ravczip.hpp "lib/libravczip.so.$version" lib/libravczip.a \
  lib/cmake/ravczip/ravczipConfig.cmake lib/cmake/ravczip/ravczipConfigVersion.cmake \
  lib/pkgconfig/ravczip.pc bin/ravczip-pack share/man/man1/ravczip-pack.1; do
  [ -f "$PREFIX/$file" ] || fail "$file was not installed"
done
[ "$(readlink "$PREFIX/lib/libravczip.so")" = "libravczip.so.$major" ] || fail "libravczip.so link"
[ "$(readlink "$PREFIX/lib/libravczip.so.$major")" = "libravczip.so.$version" ] || fail "soname link"
readelf -d "$PREFIX/lib/libravczip.so" | grep -q "SONAME.*\[libravczip.so.$major\]" ||
  fail "the shared library's SONAME is not libravczip.so.$major"

[ -x "$PREFIX/bin/ravczip-pack" ] || fail "bin/ravczip-pack is not executable"
cmp -s tools/ravczip-pack.1 "$PREFIX/share/man/man1/ravczip-pack.1" || fail "the manual page differs"

check_archive() {
  local program=$1 zip=$ROOT/$(basename "$1").zip
  "$@" "$zip" || fail "$program failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $program"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$program: wrong content"
}

# 1. As a CMake package.
cmake -S tests/install/consumer -B "$ROOT/cmake-consumer" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/cmake-consumer" -j "$JOBS" >/dev/null
check_archive "$ROOT/cmake-consumer/consumer_c"
check_archive "$ROOT/cmake-consumer/consumer_cpp"
check_archive "$ROOT/cmake-consumer/consumer_static"
readelf -d "$ROOT/cmake-consumer/consumer_c" | grep -q 'NEEDED.*libravczip.so' ||
  fail "consumer_c does not use the shared library"
if readelf -d "$ROOT/cmake-consumer/consumer_static" | grep -q 'NEEDED.*libravczip'; then
  fail "consumer_static still needs the shared library"
fi

# 2. Through pkg-config, the way a Makefile would.
export PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig"
[ "$(pkg-config --modversion ravczip)" = "$version" ] || fail "pkg-config reports another version"
mkdir -p "$ROOT/pkg-config-consumer"
# shellcheck disable=SC2046
gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/consumer/consumer.c \
  $(pkg-config --cflags --libs ravczip) -o "$ROOT/pkg-config-consumer/consumer_c"
LD_LIBRARY_PATH="$PREFIX/lib" check_archive "$ROOT/pkg-config-consumer/consumer_c"
# 3. The packer, which finds the library through its run path alone: in the
# prefix, and once the prefix has been moved elsewhere.
check_packer() {
  local tool=$1 zip=$ROOT/packed.zip
  [ "$("$tool" --version)" = "ravczip-pack $version" ] || fail "$tool --version"
  rm -f "$zip"
  (cd tests/install && env -u LD_LIBRARY_PATH "$tool" -q "$zip" consumer) || fail "$tool failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $tool"
  [ "$(unzip -Z1 "$zip" | head -n 1)" = "consumer/CMakeLists.txt" ] || fail "$tool: wrong listing"
}
check_packer "$PREFIX/bin/ravczip-pack"
mv "$PREFIX" "$ROOT/moved"  # the original prefix is gone: nothing can lead back there
check_packer "$ROOT/moved/bin/ravczip-pack"
echo "install: $version installed; CMake package and pkg-config consumers and the packer work" >&2
