#!/usr/bin/env bash
# Installs ravczip (shared and static, the packer and the manual pages)
# into a prefix other than the one it was configured with, the way
# `cmake --install --prefix` or a package does, and builds consumers against
# it: as a CMake package and through pkg-config. Each consumer program runs
# and writes an archive that unzip tests; so does the installed packer, from
# the prefix and after the prefix has been moved elsewhere. The same build is
# installed a second time with Debian's multiarch library directory, so that
# ravczip.pc and the packer's run path are shown to work at either depth.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
ensure_packages cmake make gcc g++ zlib1g-dev pkg-config binutils unzip

JOBS=${JOBS:-$(nproc)}
ROOT=$PWD/build/install-test
# Given to CMake at configure time but never installed into: nothing may
# point there afterwards.
CONFIGURED=$ROOT/configured-prefix
rm -rf "$ROOT"

fail() {
  echo "install: $*" >&2
  exit 1
}

check_installed_files() {
  local prefix=$1 libdir=$2 file
  for file in include/ravczip.h include/ravczip.hpp "$libdir/libravczip.so.$VERSION" \
    "$libdir/libravczip.a" "$libdir/cmake/ravczip/ravczipConfig.cmake" \
    "$libdir/cmake/ravczip/ravczipConfigVersion.cmake" "$libdir/pkgconfig/ravczip.pc" \
    bin/ravczip-pack share/man/man1/ravczip-pack.1; do
    [ -f "$prefix/$file" ] || fail "$file was not installed into $prefix"
  done
  [ -x "$prefix/bin/ravczip-pack" ] || fail "bin/ravczip-pack is not executable"
  cmp -s tools/ravczip-pack.1 "$prefix/share/man/man1/ravczip-pack.1" || fail "the manual page differs"
  for file in man/*.3; do
    cmp -s "$file" "$prefix/share/man/man3/$(basename "$file")" ||
      fail "the manual page $file was not installed into $prefix/share/man/man3"
  done
  [ "$(readlink "$prefix/$libdir/libravczip.so")" = "libravczip.so.$VERSION_MAJOR" ] || fail "libravczip.so link"
  [ "$(readlink "$prefix/$libdir/libravczip.so.$VERSION_MAJOR")" = "libravczip.so.$VERSION" ] ||
    fail "soname link"
  readelf -d "$prefix/$libdir/libravczip.so" | grep -q "SONAME.*\[libravczip.so.$VERSION_MAJOR\]" ||
    fail "the shared library's SONAME is not libravczip.so.$VERSION_MAJOR"
  if grep -rq "$CONFIGURED" "$prefix"; then
    fail "files under $prefix still name the configured prefix $CONFIGURED"
  fi
}

check_archive() {
  local program=$1 zip=$ROOT/$(basename "$(dirname "$1")")-$(basename "$1").zip
  "$@" "$zip" || fail "$program failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $program"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$program: wrong content"
}

cmake_consumer() {
  local prefix=$1 dir=$ROOT/cmake-consumer
  cmake -S tests/install/consumer -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
  check_archive "$dir/consumer_c"
  check_archive "$dir/consumer_cpp"
  check_archive "$dir/consumer_static"
  readelf -d "$dir/consumer_c" | grep -q 'NEEDED.*libravczip.so' ||
    fail "consumer_c does not use the shared library"
  if readelf -d "$dir/consumer_static" | grep -q 'NEEDED.*libravczip'; then
    fail "consumer_static still needs the shared library"
  fi
  c_only_consumer "$prefix"
}

# A project that enables C alone links with the C compiler, which brings no
# C++ libraries: the static library's link interface must hold all it needs.
c_only_consumer() {
  local prefix=$1 dir=$ROOT/c-consumer
  cmake -S tests/install/c-consumer -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null || fail "a C-only project cannot link ravczip"
  check_archive "$dir/c_only_shared"
  check_archive "$dir/c_only_static"
}

# The way a Makefile would: once with docs/install.md's rpath recipe, which runs
# as it is, once without, which needs LD_LIBRARY_PATH.
pkg_config_consumer() {
  local prefix=$1 libdir=$2 dir=$ROOT/pkg-config-consumer-${2//\//-} found_libdir
  export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
  [ "$(pkg-config --modversion ravczip)" = "$VERSION" ] || fail "pkg-config reports another version"
  found_libdir=$(pkg-config --variable=libdir ravczip)
  [ "$(realpath "$found_libdir")" = "$(realpath "$prefix/$libdir")" ] ||
    fail "ravczip.pc under $prefix gives the library directory $found_libdir"
  mkdir -p "$dir"
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/consumer/consumer.c \
    $(pkg-config --cflags --libs ravczip) -Wl,-rpath,"$found_libdir" -o "$dir/with-rpath"
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/consumer/consumer.c \
    $(pkg-config --cflags --libs ravczip) -o "$dir/plain"
  # docs/install.md's recipe for the static library without CMake.
  # shellcheck disable=SC2046
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -DRAVCZIP_STATIC tests/install/consumer/consumer.c \
    $(pkg-config --cflags ravczip) "$found_libdir/libravczip.a" -lz -lm -o "$dir/static"
  if readelf -d "$dir/static" | grep -q 'NEEDED.*libravczip'; then
    fail "the static pkg-config consumer still needs the shared library"
  fi
  (unset LD_LIBRARY_PATH && check_archive "$dir/with-rpath" && check_archive "$dir/static")
  LD_LIBRARY_PATH="$prefix/$libdir" check_archive "$dir/plain"
  [[ " $(pkg-config --static --libs ravczip) " = *" -lm "* ]] ||
    fail "pkg-config --static --libs ravczip does not name the maths library"
  unset PKG_CONFIG_PATH
}

# Without the static library nothing of zlib's is needed to build against
# the shared one, so pkg-config must get by with ravczip.pc alone.
shared_only_pkg_config() {
  local prefix=$1 dir=$ROOT/shared-only-consumer flags
  [ ! -e "$prefix/lib/libravczip.a" ] || fail "the shared-only install has a static library"
  flags=$(PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" pkg-config --cflags --libs ravczip) ||
    fail "ravczip.pc of a shared-only install needs another .pc file: $(cat "$prefix/lib/pkgconfig/ravczip.pc")"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/consumer/consumer.c $flags \
    -Wl,-rpath,"$prefix/lib" -o "$dir/consumer"
  (unset LD_LIBRARY_PATH && check_archive "$dir/consumer")
}

# The packer, which finds the library through its run path alone.
check_packer() {
  local tool=$1 zip=$ROOT/packed.zip
  [ "$("$tool" --version)" = "ravczip-pack $VERSION" ] || fail "$tool --version"
  rm -f "$zip"
  (cd tests/install && env -u LD_LIBRARY_PATH "$tool" -q "$zip" consumer) || fail "$tool failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $tool"
  [ "$(unzip -Z1 "$zip" | head -n 2 | tr '\n' ' ')" = "consumer/ consumer/CMakeLists.txt " ] || fail "$tool: wrong listing"
}

# In the prefix, and once the prefix has been moved elsewhere: nothing can
# lead back to where it was installed.
check_packer_moved() {
  local prefix=$1
  check_packer "$prefix/bin/ravczip-pack"
  mv "$prefix" "$prefix-moved"
  check_packer "$prefix-moved/bin/ravczip-pack"
  mv "$prefix-moved" "$prefix"
}

cmake -S . -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
  -DRAVCZIP_BUILD_TOOLS=ON -DRAVCZIP_BUILD_STATIC=ON -DCMAKE_INSTALL_PREFIX="$CONFIGURED" \
  -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" >/dev/null

cmake --install "$ROOT/build" --prefix "$ROOT/prefix" >/dev/null
check_installed_files "$ROOT/prefix" lib
cmake_consumer "$ROOT/prefix"
pkg_config_consumer "$ROOT/prefix" lib
check_packer_moved "$ROOT/prefix"

multiarch=lib/x86_64-linux-gnu
cmake -S . -B "$ROOT/build" -DCMAKE_INSTALL_LIBDIR="$multiarch" >/dev/null
cmake --install "$ROOT/build" --prefix "$ROOT/multiarch-prefix" >/dev/null
check_installed_files "$ROOT/multiarch-prefix" "$multiarch"
pkg_config_consumer "$ROOT/multiarch-prefix" "$multiarch"
check_packer_moved "$ROOT/multiarch-prefix"

cmake -S . -B "$ROOT/build" -DRAVCZIP_BUILD_STATIC=OFF -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" >/dev/null
cmake --install "$ROOT/build" --prefix "$ROOT/shared-prefix" >/dev/null
shared_only_pkg_config "$ROOT/shared-prefix"
# The uninstall of docs/install.md: the manifest of the latest install lists every file it wrote.
xargs -d '\n' rm -f -- <"$ROOT/build/install_manifest.txt"
left=$(find "$ROOT/shared-prefix" ! -type d)
[ -z "$left" ] || fail "the documented uninstall left files behind: $left"

[ ! -e "$CONFIGURED" ] || fail "something was installed into the configured prefix $CONFIGURED"
echo "install: $VERSION installed away from its configured prefix, in lib and $multiarch;" \
  "CMake package and pkg-config consumers and the packer work; a shared-only ravczip.pc stands alone;" \
  "the documented uninstall removes every file" >&2
