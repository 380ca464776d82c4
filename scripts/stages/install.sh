#!/usr/bin/env bash
# Installs ravczip (shared and static) into a scratch prefix and builds a
# consumer against it twice: as a CMake package and through pkg-config. Each
# consumer program runs and writes an archive that unzip tests.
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
  -DRAVCZIP_BUILD_TOOLS=OFF -DRAVCZIP_BUILD_STATIC=ON -DCMAKE_INSTALL_PREFIX="$PREFIX" >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" >/dev/null
cmake --install "$ROOT/build" >/dev/null

version=$(sed -n 's/^project(ravczip VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
for file in include/ravczip.h include/ravczip.hpp "lib/libravczip.so.$version" lib/libravczip.a \
  lib/cmake/ravczip/ravczipConfig.cmake lib/cmake/ravczip/ravczipConfigVersion.cmake \
  lib/pkgconfig/ravczip.pc; do
  [ -f "$PREFIX/$file" ] || fail "$file was not installed"
done
[ "$(readlink "$PREFIX/lib/libravczip.so")" = "libravczip.so.$major" ] || fail "libravczip.so link"
[ "$(readlink "$PREFIX/lib/libravczip.so.$major")" = "libravczip.so.$version" ] || fail "soname link"
readelf -d "$PREFIX/lib/libravczip.so" | grep -q "SONAME.*\[libravczip.so.$major\]" ||
  fail "the shared library's SONAME is not libravczip.so.$major"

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
echo "install: $version installed; CMake package and pkg-config consumers work" >&2
