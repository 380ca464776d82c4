# Linux on 64-bit Arm (aarch64, Debian's arm64): Debian's cross compilers
# and arm64 libraries build for it, and user-mode qemu runs what they build,
# always named on the command line: no binfmt handler is registered on the
# machine. Source this file from the project root after scripts/lib/deps.sh,
# scripts/lib/release.sh, scripts/lib/native.sh and scripts/lib/elf-checks.sh;
# the sourcing script defines fail, and JOBS is the number of build jobs.

ARM64_TOOLCHAIN=cmake/toolchains/aarch64-linux-gnu.cmake
# The emulated programs' root: this machine's own, whose arm64 packages
# (libc6:arm64, libstdc++6:arm64, zlib1g:arm64) lie in Debian's multiarch
# folders, as on an arm64 machine. Not the cross compiler's root
# (/usr/aarch64-linux-gnu): its loader would read this machine's
# ld.so.cache and take the libc.so.6 of libc6:arm64, another build than its
# own, and a program's threads could then hang (node's first does).
ARM64_ROOT=/
# zlib1g-dev:arm64 is the arm64 zlib that the library links; the C++
# runtime is the one the packer and the tests run with.
ARM64_PACKAGES=(gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
  zlib1g-dev:arm64 libstdc++6:arm64)
# Debian's multiarch folder of the arm64 libraries, and the pkg-config
# folders of the arm64 development packages (zlib1g-dev:arm64's zlib.pc).
ARM64_MULTIARCH=aarch64-linux-gnu
ARM64_PKG_CONFIG_LIBDIR=/usr/lib/$ARM64_MULTIARCH/pkgconfig:/usr/share/pkgconfig
# What the cross-built tests link besides: GoogleTest and libzip, the
# archive oracle of the interop and fault tests.
ARM64_TEST_PACKAGES=(libgtest-dev:arm64 libzip-dev:arm64)

# Runs an arm64 program under the emulator. Its loader and libraries come
# from the folder ROOT (a sysroot of Debian's arm64 packages; a path missing
# there is looked up on this machine), else from this machine's arm64
# packages. arm64_run [-r ROOT] PROGRAM ARGUMENT...
arm64_run() {
  local root=$ARM64_ROOT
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
    "$(grep -m 1 -o '[^ (]*: \(Failed to load shared library: \)\?cannot open shared object file\|[^ (]*: [^()]*ELF[^()]*' \
      "$log")" >&2
  rm -f "$log"
}

# Copies the folder TREE to COPY with the x86-64 library X64 in place of the
# file LIBRARY (a path inside the tree): an arm64 check run on the copy must
# be refused (arm64_expect_refused). arm64_swapped_copy TREE COPY LIBRARY X64
arm64_swapped_copy() {
  local tree=$1 copy=$2 library=$3 x64=$4
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  cp "$x64" "$copy/$library"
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

# Checks an arm64 library that a package carries as elf_check_library
# (scripts/lib/elf-checks.sh) does: an AArch64 ELF shared object, stripped,
# that needs only the C library (and the loader), of glibc 2.17 or later,
# and exports the library's functions and nothing else.
arm64_check_library() {
  elf_check_library AArch64 "$1"
  echo "arm64: $1: AArch64, stripped, needs $ELF_NEEDED of glibc 2.$ELF_GLIBC_MINOR, exports $ELF_EXPORTS" >&2
}
