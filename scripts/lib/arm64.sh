# Linux on 64-bit Arm (aarch64, Debian's arm64): Debian's cross compilers
# and arm64 libraries build for it, and user-mode qemu runs what they build,
# always named on the command line: no binfmt handler is registered on the
# machine. Source this file from the project root after scripts/lib/deps.sh,
# scripts/lib/release.sh and scripts/lib/native.sh; the sourcing script
# defines fail, and JOBS is the number of build jobs.

ARM64_TOOLCHAIN=cmake/toolchains/aarch64-linux-gnu.cmake
# The cross compiler's own root: its C library, loader and C++ runtime.
ARM64_CROSS_ROOT=/usr/aarch64-linux-gnu
# zlib1g-dev:arm64 is the arm64 zlib that the library links.
ARM64_PACKAGES=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
  zlib1g-dev:arm64)
# What the cross-built tests link besides: GoogleTest and libzip, the
# archive oracle of the interop and fault tests.
ARM64_TEST_PACKAGES=(libgtest-dev:arm64 libzip-dev:arm64)
# The library's exports, sorted, from the version script it is linked with.
ARM64_EXPORTS=$(sed -n 's/^[[:space:]]*\(CZIP[A-Za-z]*\);.*/\1/p' cmake/ravczip.map | LC_ALL=C sort | tr '\n' ' ')
ARM64_EXPORTS=${ARM64_EXPORTS% }
# The oldest glibc that aarch64 has, and the newest a library may ask for.
ARM64_GLIBC_FLOOR=17

# Runs an arm64 program under the emulator. Its loader and libraries come
# from the folder ROOT (a sysroot of Debian's arm64 packages), else from
# the cross compiler's root; a path missing there is looked up on this
# machine. arm64_run [-r ROOT] PROGRAM ARGUMENT...
arm64_run() {
  local root=$ARM64_CROSS_ROOT
  if [ "$1" = -r ]; then
    root=$2
    shift 2
  fi
  qemu-aarch64-static -L "$root" "$@"
}

# Runs a check that must fail, since the x86-64 library stands where the
# arm64 one should: arm64 code cannot load it.
arm64_expect_refused() {
  local what=$1 log
  log=$(mktemp)
  shift
  if "$@" >"$log" 2>&1; then
    fail "$what passed with the x86-64 library in place of the arm64 one: it does not run arm64 code"
  fi
  # The arm64 loader does not take an x86-64 file for the library it seeks.
  grep -q 'cannot open shared object file\|ELF' "$log" ||
    fail "$what failed with the x86-64 library, but not because it could not load it: $(tail -n 5 "$log")"
  echo "arm64: $what fails with the x86-64 library, as it must:" \
    "$(grep -m 1 -o '[^ (]*: cannot open shared object file\|[^ (]*: [^()]*ELF[^()]*' "$log")" >&2
  rm -f "$log"
}

# Builds in the folder DIR the arm64 library that packages carry, with the
# packer beside it, and writes the library, stripped, to the file OUT: like
# native_linux_library's, zlib and the C++ runtime go inside, so that the
# library needs only the C library. The packer is linked with the run path
# it is installed with ($ORIGIN/../lib under a prefix of its own).
arm64_library() {
  local dir=$1 out=$2
  # From scratch: a cache of an earlier configuration would keep the zlib it
  # found then.
  rm -rf "$dir"
  (
    export DEB_HOST_ARCH=arm64
    hardened_flags
    cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$ARM64_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
      -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF -DRAVCZIP_BUILD_TOOLS=ON -DZLIB_USE_STATIC_LIBS=ON \
      -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON \
      -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS -static-libgcc -static-libstdc++" >/dev/null
  )
  cmake --build "$dir" -j "$JOBS" >/dev/null
  mkdir -p "$(dirname "$out")"
  aarch64-linux-gnu-strip --strip-all -o "$out" "$dir/libravczip.so.$VERSION"
}

# Checks an arm64 library that a package carries: an AArch64 ELF shared
# object, stripped, that needs only the C library (and the loader), of
# glibc 2.17 or later, and exports the library's functions and nothing else.
arm64_check_library() {
  local library=$1 machine needed exports versions highest
  machine=$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')
  [ "$machine" = AArch64 ] || fail "$library is built for '$machine', not AArch64"
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort | tr '\n' ' ')
  case "$needed" in
    "libc.so.6 " | "ld-linux-aarch64.so.1 libc.so.6 " | "libc.so.6 libm.so.6 " | \
      "ld-linux-aarch64.so.1 libc.so.6 libm.so.6 ") ;;
    *) fail "$library needs '${needed% }', more than the C library" ;;
  esac
  exports=$(readelf --dyn-syms --wide "$library" |
    awk '$5 == "GLOBAL" && $7 != "UND" && $4 != "NOTYPE" { sub(/@.*/, "", $8); print $8 }' | LC_ALL=C sort | tr '\n' ' ')
  [ "${exports% }" = "$ARM64_EXPORTS" ] || fail "$library exports '${exports% }', expected '$ARM64_EXPORTS'"
  if readelf -S "$library" | grep -q '\.symtab\|\.debug'; then
    fail "$library is not stripped: $(readelf -S "$library" | grep -o '\.symtab\|\.debug[a-z_]*' | tr '\n' ' ')"
  fi
  versions=$(readelf -V --wide "$library" | sed -n 's/^ *0x[0-9a-f]*: *Name: \([^ ]*\) .*/\1/p' | LC_ALL=C sort -u)
  [ -n "$versions" ] || fail "readelf shows no version needs of $library"
  if printf '%s\n' "$versions" | grep -qv '^GLIBC_2\.[0-9.]*$'; then
    fail "$library asks for symbol versions beyond glibc's: $(printf '%s\n' "$versions" | grep -v '^GLIBC_' | tr '\n' ' ')"
  fi
  highest=$(printf '%s\n' "$versions" | sed 's/^GLIBC_2\.\([0-9]*\).*/\1/' | sort -n | tail -n 1)
  [ "$highest" -le "$ARM64_GLIBC_FLOOR" ] ||
    fail "$library asks for glibc 2.$highest: $(readelf --dyn-syms --wide "$library" | grep -o "[A-Za-z_0-9]*@GLIBC_2\.$highest" | tr '\n' ' ')"
  echo "arm64: $library: AArch64, stripped, needs ${needed% } of glibc 2.$highest, exports $ARM64_EXPORTS" >&2
}
