#!/usr/bin/env bash
# Cross-builds ravczip.dll for 64- and 32-bit Windows, checks that each DLL
# exports exactly the six functions and imports only system DLLs, and runs a
# host of each width under Wine that loads the DLL by name and builds an
# archive, which unzip then tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/wine.sh
ensure_packages cmake make mingw-w64 libz-mingw-w64-dev binutils-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 wine wine64 wine32:i386 unzip

JOBS=${JOBS:-$(nproc)}
EXPORTS="CZIPDoAction CZIPFinalize CZIPGetBuffer CZIPGetLastError CZIPGetSizeBuffer CZIPInitialize"
# What every Windows installation has; anything else would have to ship with the DLL.
SYSTEM_DLLS="kernel32.dll msvcrt.dll"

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

wine_prepare

for pair in x86_64:build/mingw64 i686:build/mingw32; do
  arch=${pair%%:*}
  dir=${pair#*:}
  cross_build "$arch" "$dir"
  check_tables "$arch" "$dir/ravczip.dll"
  wine_run_load_host "$arch" "$dir/ravczip.dll" "build/hosts-wine/$arch"
  run_linked_host "$arch" "$dir"
done
wineserver -w
