#!/usr/bin/env bash
# Cross-builds ravczip.dll and the packer ravczip-pack.exe for 64- and 32-bit
# Windows, checks that each DLL exports exactly the seven functions and imports
# only system DLLs, that the packer imports nothing but those seven and system
# DLLs, and that ravczip.def and ravczip.lib, the import library for
# Microsoft's linker, hold the seven names as such a linker expects them; then
# runs under Wine, for each width, a host that loads the DLL by name, one
# linked against MinGW's import library, the C example of docs/windows.md,
# one of Microsoft's ABI built through the installed CMake package and linked
# against ravczip.lib, and the packer on a small tree; unzip tests every
# archive they write.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/wine.sh
# llvm-14 makes ravczip.lib and reads it back; clang-14 and lld-14 build the
# host of Microsoft's ABI.
ensure_packages cmake make mingw-w64 libz-mingw-w64-dev binutils-mingw-w64-x86-64 \
  binutils-mingw-w64-i686 wine wine64 wine32:i386 unzip python3 llvm-14 clang-14 lld-14

JOBS=${JOBS:-$(nproc)}
# The seven exports, sorted, from the version script that the Linux build
# links with and from which the build writes ravczip.def.
EXPORTS=$(sed -n 's/^[[:space:]]*\(CZIP[A-Za-z]*\);.*/\1/p' cmake/ravczip.map | sort | tr '\n' ' ')
EXPORTS=${EXPORTS% }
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
    -DRAVCZIP_BUILD_TOOLS=ON >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
  [ -f "$dir/ravczip.dll" ] || fail "$dir/ravczip.dll was not built"
  [ -f "$dir/tools/ravczip-pack.exe" ] || fail "$dir/tools/ravczip-pack.exe was not built"
}

# The names one DLL's block of an import table lists.
imported_names() {
  local table=$1 dll=$2
  printf '%s\n' "$table" | sed -n "/DLL Name: $dll\$/,/^\$/p" |
    sed -n 's/^[[:space:]]*[0-9a-f]\{1,\}[[:space:]]\{1,\}[0-9]\{1,\}[[:space:]]\{1,\}//p'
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

# The packer stands alone next to ravczip.dll: the compiler's runtime is
# inside it, and of the DLL it uses the seven exports and nothing else.
check_program_imports() {
  local arch=$1 exe=$2 table imports name
  table=$("$arch-w64-mingw32-objdump" -p "$exe")
  imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$imports" ] || fail "$exe: no import table found"
  for name in $imports; do
    case " ravczip.dll $SYSTEM_DLLS " in
      *" $(printf '%s' "$name" | tr 'A-Z' 'a-z') "*) ;;
      *) fail "$exe imports $name, which is neither ravczip.dll nor a system DLL" ;;
    esac
  done
  for name in $(imported_names "$table" ravczip.dll); do
    case " $EXPORTS " in
      *" $name "*) ;;
      *) fail "$exe imports $name from ravczip.dll, which is not one of its exports" ;;
    esac
  done
  echo "$exe: imports $(echo $imports)" >&2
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

# The C example of docs/windows.md, built by MinGW with the project's
# warnings against the import library and run under Wine.
run_doc_example() {
  local arch=$1 dir=$2 work="build/hosts-wine/$arch/doc-example" cc
  cc=$(command -v "$arch-w64-mingw32-gcc-win32" || command -v "$arch-w64-mingw32-gcc")
  rm -rf "$work"
  mkdir -p "$work"
  windows_doc_example windows.c >"$work/hello.c"
  "$cc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude "$work/hello.c" "$dir/libravczip.dll.a" \
    -o "$work/hello.exe" || fail "$arch: the C example of docs/windows.md does not build"
  cp "$dir/ravczip.dll" "$work/"
  (cd "$work" && wine hello.exe) || fail "$arch: the C example of docs/windows.md failed under Wine"
  check_doc_example_archive "$work/hello.zip" "the $arch C example of docs/windows.md"
  echo "$arch: the C example of docs/windows.md wrote hello.zip under Wine" >&2
}

# ravczip.def and ravczip.lib as Microsoft's tools read them. The .def names
# the DLL and the seven exports. The .lib is an ar archive that holds, for each
# export, a short import member (the form lib.exe writes) whose symbol is the
# name a compiler of Microsoft's ABI refers to: on x86 a cdecl function's
# name with a leading underscore, which the member's name type (noprefix)
# strips to import the DLL's undecorated name; on x64 the plain name. The
# archive's symbol table, which the linker searches, lists each symbol and
# its __imp_ pointer; llvm-nm must read the same names from the members.
check_msvc_import() {
  local arch=$1 dir=$2 def=$2/ravczip.def lib=$2/ravczip.lib machine=x64 prefix="" name_type=name
  local listing expected name symbols nm_symbols
  [ -f "$def" ] || fail "$def was not built"
  [ -f "$lib" ] || fail "$lib was not built (llvm-dlltool makes it)"
  grep -qx 'LIBRARY "ravczip.dll"' "$def" || fail "$def does not name ravczip.dll"
  [ "$(sed -e '1,/^EXPORTS$/d' -e 's/^[[:space:]]*//' "$def" | sort | tr '\n' ' ')" = "$EXPORTS " ] ||
    fail "$def does not list exactly the exports $EXPORTS"
  if [ "$arch" = i686 ]; then
    machine=x86 prefix=_ name_type=noprefix
  fi
  listing=$(python3 tests/windows/import_library.py "$lib") || fail "$lib cannot be read as an import library"
  expected=$(for name in $EXPORTS; do
    echo "import $machine code $name_type $prefix$name ravczip.dll $name"
  done)
  [ "$(printf '%s\n' "$listing" | grep '^import ' | sort)" = "$expected" ] ||
    fail "$lib does not import the seven exports as Microsoft's linker expects for $machine:
$listing"
  ! printf '%s\n' "$listing" | grep -v '^symbols \|^import \|^object '"$machine"'$' ||
    fail "$lib holds members of another machine than $machine"
  symbols=" $(printf '%s\n' "$listing" | sed -n 's/^symbols //p') "
  for name in $EXPORTS; do
    for name in "$prefix$name" "__imp_$prefix$name"; do
      case "$symbols" in
        *" $name "*) ;;
        *) fail "the symbol table of $lib lacks $name" ;;
      esac
    done
  done
  nm_symbols=$(llvm-nm-14 --defined-only --format=just-symbols "$lib" | sed '/^$/d; /:$/d; /^\./d' | sort | tr '\n' ' ')
  [ "$nm_symbols" = "$(echo $symbols | tr ' ' '\n' | sort | tr '\n' ' ')" ] ||
    fail "llvm-nm reads other symbols from $lib than its symbol table lists: $nm_symbols"
  echo "$lib: $(ar t "$lib" | wc -l) members; $(printf '%s\n' "$listing" | grep -c '^import ') short imports from ravczip.dll for $machine:" >&2
  printf '%s\n' "$listing" | grep '^import \|^symbols ' | sed 's/^/  /' >&2
}

# A host of Microsoft's ABI: built by clang-cl through the CMake package of
# an install tree, linked by lld-link against ravczip.lib with the linker's
# defaults (so /SAFESEH on x86), and run under Wine beside the DLL.
run_msvc_host() {
  local arch=$1 dir=$2 work="build/hosts-wine/$arch/msvc" target=x86_64-pc-windows-msvc machine=i386:x86-64
  if [ "$arch" = i686 ]; then
    target=i686-pc-windows-msvc machine=i386
  fi
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install "$dir" --prefix "$PWD/$work/install" >/dev/null
  # kernel32's names, decorated for 32 bits and plain for 64.
  if [ "$arch" = i686 ]; then
    cp tests/windows/msvc_kernel32.def "$work/kernel32.def"
  else
    sed 's/@[0-9]*$//' tests/windows/msvc_kernel32.def >"$work/kernel32.def"
  fi
  llvm-dlltool-14 -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
  cmake -S tests/windows/msvc_consumer -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tests/windows/msvc-clang-cl.cmake" -DRAVCZIP_MSVC_TARGET="$target" \
    -DCMAKE_PREFIX_PATH="$PWD/$work/install" -DRAVCZIP_HOST_KERNEL32="$PWD/$work/kernel32.lib" >"$work/configure.log" ||
    fail "$arch: the CMake package does not configure a host of Microsoft's ABI: $(cat "$work/configure.log")"
  grep -F "import library $PWD/$work/install/lib/ravczip.lib" "$work/configure.log" >&2 ||
    fail "$arch: find_package(ravczip) did not give the host ravczip.lib"
  cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "$arch: the host of Microsoft's ABI does not build: $(cat "$work/build.log")"
  imported_names "$("$arch-w64-mingw32-objdump" -p "$work/build/msvc_host.exe")" ravczip.dll | sort |
    cmp -s - <(printf '%s\n' CZIPDoAction CZIPFinalize CZIPGetBuffer CZIPGetSizeBuffer CZIPInitialize) ||
    fail "$arch: the host of Microsoft's ABI does not import the five functions it calls by their names"
  [ -f "$work/build/ravczip.dll" ] || fail "$arch: the CMake package's DLL was not copied beside the host"
  (cd "$work/build" && wine msvc_host.exe) || fail "$arch: the host linked against ravczip.lib failed under Wine"
  expect_listing "$work/build/msvc.zip" "msvc.txt " "the $arch host of Microsoft's ABI's archive"
  [ "$(unzip -p "$work/build/msvc.zip" msvc.txt)" = "linked through ravczip.lib" ] ||
    fail "the $arch host of Microsoft's ABI wrote the wrong content"
  echo "$arch: a clang-cl host found ravczip.lib through the CMake package, linked with lld-link and ran under Wine" >&2
}

# Each entry as Python's zipfile reads it back: the name's bytes, whether it
# is flagged as UTF-8, the Unix mode in octal and the second of its
# extended timestamp (or "-").
stored_entries() {
  python3 -c 'import struct, sys, zipfile
for info in zipfile.ZipFile(sys.argv[1]).infolist():
    utf8 = info.flag_bits & 0x800
    name = info.filename.encode("utf-8" if utf8 else "cp437")
    extra, stamp = info.extra, "-"
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        if tag == 0x5455:
            stamp = str(struct.unpack_from("<i", extra, 5)[0])
        extra = extra[4 + size:]
    print(name.hex(" "), "utf8" if utf8 else "plain", oct(info.external_attr >> 16), stamp)' "$1"
}

# The names as unzip lists them, flagged UTF-8 names in UTF-8.
expect_listing() {
  local archive=$1 expected=$2 what=$3 listed
  unzip -tq "$archive" >&2 || fail "unzip rejects $what"
  listed=$(LC_ALL=C.UTF-8 unzip -Z1 "$archive" | tr '\n' ' ')
  [ "$listed" = "$expected" ] || fail "$what lists '$listed', expected '$expected'"
}

# Runs the packer under Wine in its work directory; its exit status is
# returned, its standard error kept in pack.err. Wine reads Unix file names
# in the locale's character set, so the locale is a UTF-8 one whatever the
# caller's.
pack_under_wine() {
  (cd "$PACK_WORK" && LC_ALL=C.UTF-8 wine ravczip-pack.exe "$@" 2>pack.err)
}

expect_refusal() {
  local message=$1
  shift
  local status=0
  pack_under_wine "$@" || status=$?
  [ "$status" = 1 ] || fail "$PACK_ARCH: 'ravczip-pack $*' exited with $status, expected a refusal (1)"
  grep -qF -- "$message" "$PACK_WORK/pack.err" ||
    fail "$PACK_ARCH: 'ravczip-pack $*' said '$(cat "$PACK_WORK/pack.err")', expected '$message'"
  ! ls -a "$PACK_WORK" | grep -q '^\.[^.].*\.zip\.\|^\.notes' ||
    fail "$PACK_ARCH: 'ravczip-pack $*' left a temporary file behind"
}

# A small tree whose names sort differently by byte than by a directory
# listing ('B' < 'a', 'a-c' < 'a.txt' < 'a/'), with a UTF-8 name, object
# files for -x, a file with an odd second as its time, and files the
# refusals must leave exactly as they were.
make_pack_fixture() {
  local work=$1
  mkdir -p "$work/tree/a/deep" "$work/tree/obj"
  printf 'upper' >"$work/tree/B.txt"
  printf 'dash' >"$work/tree/a-c.txt"
  printf 'dot' >"$work/tree/a.txt"
  printf 'slash' >"$work/tree/a/b.txt"
  printf 'deep' >"$work/tree/a/deep/c.txt"
  printf 'accent' >"$work/tree/$(printf 'caf\303\251').txt"
  printf 'object' >"$work/tree/obj/x.o"
  printf 'object' >"$work/tree/a/y.o"
  touch -d @1600000001 "$work/tree/a.txt"
  printf 'not an archive\n' >"$work/notes.txt"
  mkdir -p "$work/other"
  printf 'another c' >"$work/other/c.txt"
}

# Names as given on Windows: a drive, a long '\\?\' prefix and leading '..'
# are removed with a warning; one file reached twice is stored once (by its
# file index); -j keeps the files' own names.
check_packer_names() {
  local arch=$1 absolute stored
  pack_under_wine drive.zip 'Z:tree\a.txt' || fail "$arch: packing Z:tree\\a.txt failed"
  expect_listing "$PACK_WORK/drive.zip" "tree/a.txt " "the $arch packer's archive of a drive-relative PATH"
  grep -qF "Z:tree\a.txt: leading 'Z:' removed from the stored names" "$PACK_WORK/pack.err" ||
    fail "$arch: no warning that the drive was removed: $(cat "$PACK_WORK/pack.err")"

  absolute=$(cd "$PACK_WORK" && winepath -w "$PWD/tree/a.txt" 2>/dev/null | tr -d '\r')
  stored=$(printf '%s' "${absolute#?:\\}" | tr '\\' /)
  pack_under_wine long.zip "\\\\?\\$absolute" || fail "$arch: packing \\\\?\\$absolute failed"
  expect_listing "$PACK_WORK/long.zip" "$stored " "the $arch packer's archive of a '\\\\?\\' PATH"

  (cd "$PACK_WORK/tree/a" && LC_ALL=C.UTF-8 wine ../../ravczip-pack.exe ../../up.zip '..\a.txt' 2>../../pack.err) ||
    fail "$arch: packing ..\\a.txt failed"
  expect_listing "$PACK_WORK/up.zip" "a.txt " "the $arch packer's archive of ..\\a.txt"

  pack_under_wine once.zip tree/a 'tree\a\deep' './tree/a/b.txt' -x '*.o' || fail "$arch: packing one file twice failed"
  expect_listing "$PACK_WORK/once.zip" "tree/a/ tree/a/b.txt tree/a/deep/ tree/a/deep/c.txt " \
    "the $arch packer's archive of one file twice"

  # The file system ignores case: 'TREE/A' is the folder tree/a again, and
  # 'TREE/A.TXT' the file tree/a.txt; each is stored once, as first given.
  pack_under_wine case.zip tree/a 'TREE/A' tree/a.txt 'TREE/A.TXT' -x '*.o' || fail "$arch: packing tree/a and TREE/A failed"
  expect_listing "$PACK_WORK/case.zip" "tree/a/ tree/a/b.txt tree/a/deep/ tree/a/deep/c.txt tree/a.txt " \
    "the $arch packer's archive of tree/a and TREE/A"
  grep -qF "TREE/A: the same folder as tree/a, spelled otherwise; stored once, as 'tree/a'" "$PACK_WORK/pack.err" ||
    fail "$arch: no warning that TREE/A is tree/a: $(cat "$PACK_WORK/pack.err")"

  pack_under_wine -j junked.zip 'tree\a' -x '*.o' || fail "$arch: packing with -j failed"
  expect_listing "$PACK_WORK/junked.zip" "b.txt c.txt " "the $arch packer's archive with -j"
  rm "$PACK_WORK/junked.zip"
}

run_packer() {
  local arch=$1 dir=$2
  PACK_ARCH=$arch
  PACK_WORK="build/hosts-wine/$arch/pack"
  rm -rf "$PACK_WORK"
  make_pack_fixture "$PACK_WORK"
  cp "$dir/ravczip.dll" "$dir/tools/ravczip-pack.exe" "$PACK_WORK/"

  [ "$(pack_under_wine --version | tr -d '\r')" = "ravczip-pack $VERSION" ] ||
    fail "$arch: ravczip-pack --version does not print $VERSION"

  pack_under_wine out.zip tree -x '*.o' || fail "$arch: packing the tree failed: $(cat "$PACK_WORK/pack.err")"
  # Each directory with its entry, in byte order: 'a/' after 'a.txt', and
  # the UTF-8 name ('c', 0x63) before 'obj/'.
  expect_listing "$PACK_WORK/out.zip" \
    "tree/ tree/B.txt tree/a-c.txt tree/a.txt tree/a/ tree/a/b.txt tree/a/deep/ tree/a/deep/c.txt $(printf 'tree/caf\303\251.txt') tree/obj/ " \
    "the $arch packer's archive"
  # The UTF-8 name as its bytes, flagged; Windows' own modes made up as
  # 0755 and 0644; the file's time to the second.
  stored_entries "$PACK_WORK/out.zip" | grep -qx '74 72 65 65 2f 63 61 66 c3 a9 2e 74 78 74 utf8 0o100644 [0-9]*' ||
    fail "$arch: the UTF-8 name is not stored as its bytes with the UTF-8 flag: $(stored_entries "$PACK_WORK/out.zip")"
  stored_entries "$PACK_WORK/out.zip" | grep -qx '74 72 65 65 2f plain 0o40755 [0-9]*' ||
    fail "$arch: tree/ is not stored as a directory of mode 0755"
  stored_entries "$PACK_WORK/out.zip" | grep -qx '74 72 65 65 2f 61 2e 74 78 74 plain 0o100644 1600000001' ||
    fail "$arch: tree/a.txt does not keep its mode 0644 and its time: $(stored_entries "$PACK_WORK/out.zip")"
  [ "$(unzip -p "$PACK_WORK/out.zip" tree/a/deep/c.txt)" = deep ] ||
    fail "$arch: tree/a/deep/c.txt has the wrong content"

  # A PATH is stored as written; one written with '\' still gives '/' in the names.
  pack_under_wine sub.zip 'tree\a' -x '*.o' || fail "$arch: packing tree\\a failed"
  expect_listing "$PACK_WORK/sub.zip" "tree/a/ tree/a/b.txt tree/a/deep/ tree/a/deep/c.txt " \
    "the $arch packer's archive of tree\\a"

  # -@ takes Windows text lines, which end in CR LF.
  printf 'tree/B.txt\r\ntree/a/deep\r\n' | pack_under_wine -@ listed.zip || fail "$arch: -@ failed"
  expect_listing "$PACK_WORK/listed.zip" "tree/B.txt tree/a/deep/ tree/a/deep/c.txt " "the $arch packer's archive from -@"

  # '-' writes the archive to standard output in binary, not text, mode.
  pack_under_wine - 'tree\a\deep' >"$PACK_WORK/piped.zip" || fail "$arch: packing to standard output failed"
  expect_listing "$PACK_WORK/piped.zip" "tree/a/deep/ tree/a/deep/c.txt " "the $arch packer's archive on standard output"

  check_packer_names "$arch"

  cp "$PACK_WORK/notes.txt" "$PACK_WORK/notes.copy"
  cp "$PACK_WORK/out.zip" "$PACK_WORK/out.copy"
  # Wine shows a file without write permission as read-only.
  cp "$PACK_WORK/out.zip" "$PACK_WORK/protected.zip"
  chmod 444 "$PACK_WORK/protected.zip"
  expect_refusal "notes.txt: exists and is not a ZIP archive" notes.txt tree
  expect_refusal "is the output archive and also a PATH" out.zip tree out.zip
  expect_refusal "is the output archive and also a PATH" out.zip tree '.\tree\..\out.zip'
  expect_refusal "two files would be stored as 'c.txt'" -j junked.zip tree other
  expect_refusal "cannot create a temporary file next to it" 'missing\out.zip' tree
  expect_refusal "protected.zip: cannot be written by this run" -f protected.zip tree
  cmp -s "$PACK_WORK/notes.txt" "$PACK_WORK/notes.copy" || fail "$arch: a refused run changed notes.txt"
  cmp -s "$PACK_WORK/out.zip" "$PACK_WORK/out.copy" || fail "$arch: a refused run changed out.zip"
  cmp -s "$PACK_WORK/protected.zip" "$PACK_WORK/out.copy" || fail "$arch: a refused run changed protected.zip"

  # NUL, a device, is written like '-' and never replaced.
  pack_under_wine NUL tree || fail "$arch: packing into NUL failed: $(cat "$PACK_WORK/pack.err")"
  [ ! -e "$PACK_WORK/NUL" ] || fail "$arch: packing into NUL made a file"

  # An archive inside the tree it packs: the temporary file, and on the
  # second run the archive it replaces, are recognised by their file index
  # and left out.
  pack_under_wine 'tree\inside.zip' tree -x '*.o' || fail "$arch: packing into the tree failed"
  pack_under_wine 'tree\inside.zip' tree -x '*.o' || fail "$arch: repacking into the tree failed"
  grep -qF "tree\inside.zip: the output archive itself, skipped" "$PACK_WORK/pack.err" ||
    fail "$arch: the archive inside the tree was not named as skipped"
  unzip -Z1 "$PACK_WORK/tree/inside.zip" | cmp -s - <(unzip -Z1 "$PACK_WORK/out.zip") ||
    fail "$arch: the archive inside the tree lists other entries than out.zip"
  echo "$arch: ravczip-pack.exe packs, excludes and refuses under Wine, with modes, times and directories" >&2
}

wine_prepare

for pair in x86_64:build/mingw64 i686:build/mingw32; do
  arch=${pair%%:*}
  dir=${pair#*:}
  cross_build "$arch" "$dir"
  check_tables "$arch" "$dir/ravczip.dll"
  wine_run_load_host "$arch" "$dir/ravczip.dll" "build/hosts-wine/$arch"
  run_linked_host "$arch" "$dir"
  run_doc_example "$arch" "$dir"
  check_msvc_import "$arch" "$dir"
  run_msvc_host "$arch" "$dir"
  check_program_imports "$arch" "$dir/tools/ravczip-pack.exe"
  run_packer "$arch" "$dir"
done
wineserver -w
