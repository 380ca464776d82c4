# The native libraries that the language packages carry (the Python wheels,
# the npm package, the jar, and any other package of a binding), built once
# by scripts/package.sh into build/package/native/:
#
#   linux-x64/libravczip.so  for Linux x86_64: zlib and the C++ runtime linked
#                            in, so it needs only libc (and libm, should it use
#                            it), of glibc 2.17 or later; stripped; the seven
#                            exports and nothing else
#   linux-arm64/libravczip.so  the same for Linux aarch64 (scripts/lib/arm64.sh),
#                            cross-built
#   win-x64/ravczip.dll      the DLL of ravczip-X.Y.Z-windows-x86_64.zip
#   win-x86/ravczip.dll      the DLL of ravczip-X.Y.Z-windows-i686.zip
#
# A packaging step of its own reads them from there after package.sh has
# run, or builds the Linux one with native_linux_library. Source this file
# from the project root after scripts/lib/release.sh; JOBS is the number of
# build jobs.

# Debian's hardening flags; CMake reads CFLAGS, CXXFLAGS and LDFLAGS but not
# CPPFLAGS, so the preprocessor flags go into both compiler flag sets.
hardened_flags() {
  local cppflags
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cppflags=$(dpkg-buildflags --get CPPFLAGS)
  CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
  CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
  LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
  export CFLAGS CXXFLAGS LDFLAGS
}

# Builds, in the build folder DIR, the Linux library that packages carry
# and writes it, stripped, to the file OUT. zlib and the C++ runtime go
# inside: a package installs on machines that may have neither zlib1g nor
# the libstdc++ it was built with, and the library's own symbols stay hidden
# behind the seven exports (cmake/ravczip.map), so they cannot clash with a
# host's copies.
native_linux_library() {
  local dir=$1 out=$2
  # From scratch: a cache of an earlier configuration would keep the zlib it
  # found then.
  rm -rf "$dir"
  (
    hardened_flags
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
      -DRAVCZIP_BUILD_TOOLS=OFF -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DZLIB_USE_STATIC_LIBS=ON \
      -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS -static-libgcc -static-libstdc++" >/dev/null
  )
  cmake --build "$dir" -j "$JOBS" --target ravczip >/dev/null
  mkdir -p "$(dirname "$out")"
  strip --strip-all -o "$out" "$dir/libravczip.so.$VERSION"
}

# The wheel platform tag that a Linux library can claim honestly, for the
# machine it is built for (x86_64 or aarch64, from its ELF header):
# manylinux_2_N_<machine> when it needs no library beyond the C library's own
# and no symbol version beyond glibc's, N being the highest GLIBC_2.N it
# asks for (at least 17, the oldest manylinux_2_N that pip knows);
# linux_<machine>, which promises nothing beyond this build machine, otherwise.
# For 2.17 the tag is the pair manylinux_2_17_<machine>.manylinux2014_<machine>:
# the older name too, for the pip releases from before manylinux_2_N.
linux_wheel_platform() {
  local library=$1 needed versions highest machine
  case "$(readelf -h "$library" | sed -n 's/^ *Machine: *//p')" in
    *X86-64*) machine=x86_64 ;;
    AArch64) machine=aarch64 ;;
    *) fail "$library is built for no machine that a Linux wheel is made for" ;;
  esac
  needed=$(objdump -p "$library" | awk '$1 == "NEEDED" { print $2 }')
  # The versions the loader checks: the library's version references.
  versions=$(objdump -p "$library" | sed -n '/^Version References:/,/^$/s/^ *0x[0-9a-f]* 0x[0-9a-f]* [0-9]* //p')
  if printf '%s\n' "$needed" |
    grep -qvx 'libc\.so\.6\|libm\.so\.6\|libdl\.so\.2\|libpthread\.so\.0\|librt\.so\.1\|ld-linux-aarch64\.so\.1' ||
    printf '%s\n' "$versions" | grep -qv '^GLIBC_2\.[0-9.]*$'; then
    echo "linux_$machine"
    return 0
  fi
  highest=$(glibc_minor "$library")
  if [ "$highest" -le 17 ]; then
    echo "manylinux_2_17_$machine.manylinux2014_$machine"
  else
    echo "manylinux_2_${highest}_$machine"
  fi
}

# N of the highest GLIBC_2.N among the symbol versions that the ELF files
# ask for: they run with glibc 2.N and later.
glibc_minor() {
  objdump -p "$@" | sed -n '/^Version References:/,/^$/s/^ *0x[0-9a-f]* 0x[0-9a-f]* [0-9]* GLIBC_2\.\([0-9]*\).*/\1/p' |
    sort -n | tail -n 1
}
