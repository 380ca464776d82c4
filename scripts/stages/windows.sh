#!/usr/bin/env bash
# Cross-builds ravczip.dll for 64- and 32-bit Windows, checks that each DLL
# exports exactly the six functions and imports only system DLLs, and runs a
# host of each width under Wine that loads the DLL by name and builds an
# archive, which unzip then tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make mingw-w64 libz-mingw-w64-dev binutils-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 wine wine64 wine32:i386 unzip

JOBS=${JOBS:-$(nproc)}
EXPORTS="CZIPDoAction CZIPFinalize CZIPGetBuffer CZIPGetLastError CZIPGetSizeBuffer CZIPInitialize"
# What every Windows installation has; anything else would have to ship with the DLL.
SYSTEM_DLLS="kernel32.dll msvcrt.dll"

export WINEPREFIX="$PWD/build/hosts-wine/prefix" WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() {
  echo "windows: $*" >&2
  exit 1
}

cross_build() {
  local arch=$1 dir=$2
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
    -DRAVCZIP_BUILD_TOOLS=OFF >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
  [ -f "$dir/ravczip.dll" ] || fail "$dir/ravczip.dll was not built"
}

check_tables() {
  local arch=$1 dll=$2 table exports imports name
  table=$("$arch-w64-mingw32-objdump" -p "$dll")
  exports=$(printf '%s\n' "$table" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  [ "${exports% }" = "$EXPORTS" ] || fail "$dll exports '${exports% }', expected '$EXPORTS'"
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$imports" ] || fail "$dll: no import table found"
  for name in $imports; do
    case " $SYSTEM_DLLS " in
      *" $name "*) ;;
      *) fail "$dll imports $name, which is not a system DLL" ;;
    esac
  done
  echo "$dll: exports $EXPORTS; imports $(echo $imports)" >&2
}

run_host() {
  local arch=$1 dll=$2 work="build/hosts-wine/$arch" cc
  cc=$(command -v "$arch-w64-mingw32-gcc-win32" || command -v "$arch-w64-mingw32-gcc")
  rm -rf "$work"
  mkdir -p "$work"
  "$cc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -static -o "$work/host.exe" tests/windows/load_host.c
  cp "$dll" "$work/"
  (cd "$work" && wine host.exe out.zip) || fail "$arch host failed under Wine"
  unzip -tq "$work/out.zip" >&2 || fail "unzip rejects the $arch host's archive"
  [ "$(unzip -Z1 "$work/out.zip" | tr '\n' ' ')" = "hello.txt dir/empty dir/block.bin " ] ||
    fail "the $arch host's archive holds the wrong names"
  [ "$(unzip -p "$work/out.zip" hello.txt)" = "Hello from a Windows host" ] ||
    fail "hello.txt in the $arch host's archive has the wrong content"
}

# A C++ host that links the DLL through its import library, as a Windows
# build of a host usually does, through ravczip.hpp's dllimport declarations.
run_linked_host() {
  local arch=$1 dir=$2 work="build/hosts-wine/$arch" cxx
  cxx=$(command -v "$arch-w64-mingw32-g++-win32" || command -v "$arch-w64-mingw32-g++")
  "$cxx" -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude tests/install/consumer/consumer.cpp \
    "$dir/libravczip.dll.a" -static-libgcc -static-libstdc++ -o "$work/linked.exe"
  (cd "$work" && wine linked.exe linked.zip) || fail "$arch linked C++ host failed under Wine"
  unzip -tq "$work/linked.zip" >&2 || fail "unzip rejects the $arch linked host's archive"
  [ "$(unzip -p "$work/linked.zip" consumer.txt)" = "installed and found" ] ||
    fail "the $arch linked host's archive has the wrong content"
}

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  wineboot -i >/dev/null 2>&1 || fail "wineboot could not create $WINEPREFIX"
fi

for pair in x86_64:build/mingw64 i686:build/mingw32; do
  arch=${pair%%:*}
  dir=${pair#*:}
  cross_build "$arch" "$dir"
  check_tables "$arch" "$dir/ravczip.dll"
  run_host "$arch" "$dir/ravczip.dll"
  run_linked_host "$arch" "$dir"
done
wineserver -w
