# Checks of the binary archives: the Linux tree and the two Windows trees,
# each unpacked, listed, its README held to what it holds, and used where it
# lies (consumers through its CMake package and ravczip.pc, the tool; the
# Windows ones under Wine).

# What every binary archive holds besides its libraries and the tool: the
# README and licence, the headers and their manual pages, the CMake package
# and ravczip.pc.
common_release_files() {
  printf '%s\n' LICENSE README.md include/ravczip.h include/ravczip.hpp \
    lib/cmake/ravczip/ravczipConfig.cmake lib/cmake/ravczip/ravczipConfigVersion.cmake \
    lib/cmake/ravczip/ravczipTargets.cmake lib/cmake/ravczip/ravczipTargets-release.cmake \
    lib/pkgconfig/ravczip.pc
  man3_pages ""
}

# An archive's README describes that archive: every relative path it names
# in `code` (a word with a '/', '\\' read as '/') is in the unpacked tree,
# every file of the release it names is in dist/, and no placeholder of its
# template is left.
check_archive_readme() {
  local archive=$1 tree=$2 readme=$2/README.md word
  [ -f "$readme" ] || fail "$archive has no README.md"
  ! grep -q '@[A-Z_]*@' "$readme" || fail "$archive's README.md keeps a placeholder: $(grep -o '@[A-Z_]*@' "$readme" | head -n 1)"
  local release_file="ravczip-${VERSION}[A-Za-z0-9_.-]*\.(whl|tgz|jar|pom|tar\.gz|zip)"
  while read -r word; do
    [ -e "$tree/$word" ] || fail "$archive's README.md names $word, which the archive does not hold"
  done < <(grep -o '`[^`]*`' "$readme" | tr -d '`' | tr '\\ ' '/\n' |
    grep -E '^(\./)?[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]*)+$' | grep -vxE "(\./)?$release_file" | sort -u)
  while read -r word; do
    [ -f "$DIST/$word" ] || fail "$archive's README.md names $word, which the release does not have"
  done < <(grep -oE "$release_file" "$readme" | sort -u)
}

# Unpacks the Linux archive of the machine ARCH (x86_64, aarch64) into $ROOT and
# checks its listing and its README, which names the glibc that its
# programs need.
unpack_linux_archive() {
  local name=ravczip-$VERSION-linux-$1 tree glibc
  tar -xzf "$DIST/$name.tar.gz" -C "$ROOT"
  tree=$ROOT/$name
  expect_listing "$name.tar.gz" "$(tar -tzf "$DIST/$name.tar.gz" | grep -v '/$' | sed "s|^$name/||")" \
    "$(common_release_files)
lib/libravczip.a
lib/libravczip.so
lib/libravczip.so.$VERSION_MAJOR
lib/libravczip.so.$VERSION
bin/ravczip-pack
share/man/man1/ravczip-pack.1"
  check_archive_readme "$name.tar.gz" "$tree"
  glibc=2.$(glibc_minor "$tree"/bin/* "$tree/lib/libravczip.so.$VERSION")
  grep -q "glibc $glibc or later" "$tree/README.md" ||
    fail "$name.tar.gz's README.md does not say that its programs need glibc $glibc or later"
}

# The unpacked Linux tree is used where it lies: through its CMake package,
# through its ravczip.pc with docs/install.md's rpath recipe, and its tool, which
# finds the library beside it.
check_linux_archive() {
  local tree=$ROOT/ravczip-$VERSION-linux-x86_64 libdir
  unpack_linux_archive x86_64
  cmake -S tests/install/consumer -B "$ROOT/linux-cmake" -DCMAKE_PREFIX_PATH="$tree" >/dev/null
  cmake --build "$ROOT/linux-cmake" -j "$JOBS" >/dev/null
  (
    unset LD_LIBRARY_PATH
    check_archive "$ROOT/linux-cmake.zip" "$ROOT/linux-cmake/consumer_cpp"
    check_archive "$ROOT/linux-static.zip" "$ROOT/linux-cmake/consumer_static"
    export PKG_CONFIG_PATH=$tree/lib/pkgconfig
    libdir=$(pkg-config --variable=libdir ravczip)
    # shellcheck disable=SC2046
    gcc -std=c99 -Wall -Wextra -Werror tests/install/consumer/consumer.c \
      $(pkg-config --cflags --libs ravczip) -Wl,-rpath,"$libdir" -o "$ROOT/linux-pkg-config"
    check_archive "$ROOT/linux-pkg-config.zip" "$ROOT/linux-pkg-config"
    # The packer stores each PATH as written: run from the tree, 'include' gives include/...
    (cd "$tree" && bin/ravczip-pack -q "$ROOT/linux-tool.zip" include) ||
      fail "the unpacked ravczip-pack failed"
    expect_listing "the unpacked tool's archive" "$(unzip -Z1 "$ROOT/linux-tool.zip")" \
      "include/
include/ravczip.h
include/ravczip.hpp"
  )
}

# A MinGW host built with the flags of the unpacked tree's ravczip.pc alone
# (zlib is inside the DLL, so no other .pc file may be needed), linked
# against the import library and run under Wine beside the DLL.
mingw_pkg_config_consumer() {
  local arch=$1 tree=$2 dir=$ROOT/wine-$1/pkg-config cc flags
  cc=$(command -v "$arch-w64-mingw32-gcc-win32" || command -v "$arch-w64-mingw32-gcc")
  flags=$(PKG_CONFIG_LIBDIR="$tree/lib/pkgconfig" pkg-config --cflags --libs ravczip) ||
    fail "the $arch archive's ravczip.pc needs another .pc file"
  mkdir -p "$dir"
  # shellcheck disable=SC2086
  "$cc" -std=c99 -Wall -Wextra -Werror tests/install/consumer/consumer.c $flags -o "$dir/consumer.exe"
  cp "$tree/bin/ravczip.dll" "$dir/"
  check_archive "$dir/consumer.zip" wine "$dir/consumer.exe"
}

check_windows_archive() {
  local arch=$1 name=ravczip-$VERSION-windows-$1 tree
  unzip -tq "$DIST/$name.zip" >&2 || fail "unzip rejects $name.zip"
  # Its folders have entries of their own; the files are what is checked.
  expect_listing "$name.zip" "$(unzip -Z1 "$DIST/$name.zip" | grep -v '/$' | sed "s|^$name/||")" \
    "$(common_release_files)
bin/ravczip.dll
lib/libravczip.dll.a
lib/ravczip.def
lib/ravczip.lib
bin/ravczip-pack.exe
share/man/man1/ravczip-pack.1"
  unzip -q "$DIST/$name.zip" -d "$ROOT"
  tree=$ROOT/$name
  check_archive_readme "$name.zip" "$tree"
  wine_run_load_host "$arch" "$tree/bin/ravczip.dll" "$ROOT/wine-$arch"
  mingw_pkg_config_consumer "$arch" "$tree"
  (cd "$tree" && wine bin/ravczip-pack.exe "$ROOT/wine-$arch/tool.zip" include) ||
    fail "the unpacked $arch ravczip-pack.exe failed under Wine"
  expect_listing "the $arch tool's archive" "$(unzip -Z1 "$ROOT/wine-$arch/tool.zip")" \
    "include/
include/ravczip.h
include/ravczip.hpp"
}

# The aarch64 archive's tree where it lies: its listing and README as the
# x86_64 one's, a C++ host cross-built through its CMake package and a C
# host through its ravczip.pc, and its packer, each run under the emulator.
check_arm64_linux_archive() {
  local name=ravczip-$VERSION-linux-aarch64 tree=$ROOT/ravczip-$VERSION-linux-aarch64 build=$ROOT/arm64-cmake x64
  unpack_linux_archive aarch64
  x64=$ROOT/ravczip-$VERSION-linux-x86_64/lib/libravczip.so.$VERSION
  cmake -S tests/install/consumer -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/$ARM64_TOOLCHAIN" \
    -DCMAKE_PREFIX_PATH="$tree" >/dev/null
  cmake --build "$build" -j "$JOBS" >/dev/null
  (
    unset LD_LIBRARY_PATH
    check_archive "$ROOT/arm64-cmake.zip" arm64_run "$build/consumer_cpp"
    check_archive "$ROOT/arm64-static.zip" arm64_run "$build/consumer_static"
    # ravczip.pc requires zlib's, which the arm64 zlib1g-dev has.
    export PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$tree/lib/pkgconfig:$ARM64_PKG_CONFIG_LIBDIR
    # shellcheck disable=SC2046
    aarch64-linux-gnu-gcc -std=c99 -Wall -Wextra -Werror tests/install/consumer/consumer.c \
      $(pkg-config --cflags --libs ravczip) -Wl,-rpath,"$(pkg-config --variable=libdir ravczip)" -o "$ROOT/arm64-pkg-config"
    check_archive "$ROOT/arm64-pkg-config.zip" arm64_run "$ROOT/arm64-pkg-config"
    (cd "$tree" && arm64_run bin/ravczip-pack -q "$ROOT/arm64-tool.zip" include) || fail "the unpacked arm64 ravczip-pack failed"
    expect_listing "the unpacked arm64 tool's archive" "$(unzip -Z1 "$ROOT/arm64-tool.zip")" "include/
include/ravczip.h
include/ravczip.hpp"
    arm64_swapped_copy "$tree" "$ROOT/arm64-swapped-tree" "lib/libravczip.so.$VERSION" "$x64"
    arm64_expect_refused "$name.tar.gz's packer" env -C "$ROOT/arm64-swapped-tree" qemu-aarch64-static \
      -L "$ARM64_ROOT" bin/ravczip-pack -q "$ROOT/arm64-swapped.zip" include
  )
  echo "release: $name.tar.gz: hosts built through its CMake package and ravczip.pc, and its packer, run emulated" >&2
}
