# The release's arm64 artifacts used as a user on arm64 Linux would use
# them, under user-mode qemu (scripts/lib/arm64.sh, with the arm64 runtimes
# of scripts/lib/arm64-runtimes.sh). Each check that runs arm64 code runs
# once more with the x86-64 library of the same kind of artifact in place
# of the arm64 one, and must fail then: one that passed would not be
# running the arm64 code. Source this file from the release stage after its
# helpers (fail, expect_listing, logged_run, same_file, check_archive).

ARM64_MULTIARCH=aarch64-linux-gnu
# The arm64 zlib1g-dev's pkg-config folders.
ARM64_PKG_CONFIG_LIBDIR=/usr/lib/$ARM64_MULTIARCH/pkgconfig:/usr/share/pkgconfig

# The aarch64 wheel's name, like linux_wheel's for x86_64.
arm64_wheel() {
  local found=("$DIST"/ravczip-"$VERSION"-py3-none-@(manylinux_+([0-9])_+([0-9])_aarch64?(.manylinux2014_aarch64)|linux_aarch64).whl)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "dist/ holds no single aarch64 wheel: ${found[*]}"
  basename "${found[0]}"
}

# Writes, in the folder DIR, a copy of the file FILE of the folder TREE with
# the x86-64 library X64 in place of its library at the path LIBRARY.
arm64_swapped_copy() {
  local tree=$1 copy=$2 library=$3 x64=$4
  rm -rf "$copy"
  cp -a "$tree" "$copy"
  cp "$x64" "$copy/$library"
}

# The library that the arm64 packages carry: AArch64, the library's exports
# alone, glibc 2.17 at most, stripped; the same file in the wheel, the npm
# package, the jar and the NuGet package; and the wheel's platform tag the
# one that the library can claim.
check_arm64_packaged_library() {
  local library=$ROOT/packages/$ARM64_WHEEL_PLATFORM/ravczip/libravczip.so nuget=$ROOT/arm64-nuget
  arm64_check_library "$library"
  mkdir -p "$nuget"
  unzip -p "$DIST/Ravczip.$VERSION.nupkg" runtimes/linux-arm64/native/libravczip.so >"$nuget/libravczip.so"
  same_file "$library" "$ROOT/packages/npm/package/prebuilds/linux-arm64/libravczip.so" \
    "$ROOT/packages/jar/linux-aarch64/libravczip.so" "$nuget/libravczip.so"
  [ "$(linux_wheel_platform "$library")" = "$ARM64_WHEEL_PLATFORM" ] ||
    fail "$ARM64_WHEEL is tagged $ARM64_WHEEL_PLATFORM, but its library can claim $(linux_wheel_platform "$library")"
}

# The aarch64 wheel installed by pip in Debian's arm64 Python (pip install
# --target, --isolated from this machine's pip settings) builds an archive
# with the library it carries; that pip refuses the x86-64 wheel.
check_arm64_wheel() {
  local root target=$ROOT/arm64-wheel loaded x64=$ROOT/packages/$LINUX_WHEEL_PLATFORM/ravczip/libravczip.so
  root=$(arm64_sysroot python "${ARM64_PYTHON_PINS[@]}")
  rm -rf "$target"
  mkdir -p "$target"
  logged_run "$target/pip.log" qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" -m pip --isolated install \
    --no-index --no-cache-dir --no-compile --target "$target/site" "$DIST/$ARM64_WHEEL"
  if qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" -m pip --isolated install --no-index --no-cache-dir \
    --target "$target/x64" "$DIST/$LINUX_WHEEL" >"$target/pip-x64.log" 2>&1; then
    fail "the arm64 Python's pip installed the x86-64 wheel $LINUX_WHEEL"
  fi
  grep -q 'is not a supported wheel on this platform' "$target/pip-x64.log" ||
    fail "the arm64 Python's pip refused $LINUX_WHEEL, but not for its platform: $(tail -n 3 "$target/pip-x64.log")"
  loaded=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$target/site" PYTHONDONTWRITEBYTECODE=1 \
    qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" "$CONSUMERS/consumer.py" "$target/python.zip") ||
    fail "$ARM64_WHEEL, installed in the arm64 Python, could not build an archive"
  [ "$loaded" = "$target/site/ravczip/libravczip.so" ] || fail "$ARM64_WHEEL loaded $loaded, not the library it carries"
  check_archive "$target/python.zip" true
  echo "release: $ARM64_WHEEL installed by the arm64 Python's pip and built an archive; that pip refuses $LINUX_WHEEL" >&2
  arm64_swapped_copy "$target/site" "$target/swapped" ravczip/libravczip.so "$x64"
  arm64_expect_refused "$ARM64_WHEEL in the arm64 Python" env -C "$ROOT" -u RAVCZIP_LIBRARY PYTHONPATH="$target/swapped" \
    PYTHONDONTWRITEBYTECODE=1 qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" "$CONSUMERS/consumer.py" \
    "$target/swapped.zip"
  # The npm package's arm64 library, which no arm64 Node.js here can load
  # (it does not start under this qemu), loaded by the arm64 Python.
  loaded=$(cd "$ROOT" && env RAVCZIP_LIBRARY="$ROOT/packages/npm/package/prebuilds/linux-arm64/libravczip.so" \
    PYTHONPATH="$target/site" PYTHONDONTWRITEBYTECODE=1 qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" \
    "$CONSUMERS/consumer.py" "$target/npm.zip") || fail "the arm64 Python could not load the npm package's arm64 library"
  check_archive "$target/npm.zip" true
}

# The jar in Debian's arm64 JVM with its JNA, nothing else on the class
# path but the consumer, builds an archive with the library under the jar's
# linux-aarch64/.
check_arm64_jar() {
  local root dir=$ROOT/arm64-jar jar=$DIST/ravczip-$VERSION.jar loaded
  root=$(arm64_sysroot java "${ARM64_JAVA_PINS[@]}")
  rm -rf "$dir"
  mkdir -p "$dir/classes" "$dir/swapped/linux-aarch64"
  # Compiled here: javac in the emulated JVM would take a minute.
  javac --release 11 -cp "$root/$ARM64_JNA_JAR:$jar" -d "$dir/classes" "$CONSUMERS/Consumer.java" ||
    fail "the jar's consumer does not compile"
  loaded=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" "$root/$ARM64_JAVA" \
    -cp "$root/$ARM64_JNA_JAR:$jar:$dir/classes" Consumer "$dir/java.zip") ||
    fail "the jar could not build an archive in the arm64 JVM"
  [ "$loaded" = "jar:file:$jar!/linux-aarch64/libravczip.so" ] || fail "the jar loaded $loaded in the arm64 JVM, not its own"
  check_archive "$dir/java.zip" true
  echo "release: ravczip-$VERSION.jar built an archive in Debian's arm64 JVM with the library of its linux-aarch64/" >&2
  cp "$jar" "$dir/swapped.jar"
  cp "$ROOT/packages/jar/linux-x86-64/libravczip.so" "$dir/swapped/linux-aarch64/"
  jar --update --file "$dir/swapped.jar" -C "$dir/swapped" linux-aarch64/libravczip.so
  arm64_expect_refused "the jar in the arm64 JVM" env -C "$ROOT" -u RAVCZIP_LIBRARY qemu-aarch64-static -L "$root" \
    "$root/$ARM64_JAVA" -cp "$root/$ARM64_JNA_JAR:$dir/swapped.jar:$dir/classes" Consumer "$dir/swapped.zip"
}

# The aarch64 archive's tree where it lies: its listing and README as the
# x86_64 one's, a C++ host cross-built through its CMake package and a C
# host through its ravczip.pc, and its packer, each run under the emulator.
check_arm64_linux_archive() {
  local name=ravczip-$VERSION-linux-aarch64 tree build=$ROOT/arm64-cmake x64 glibc
  tar -xzf "$DIST/$name.tar.gz" -C "$ROOT"
  tree=$ROOT/$name
  x64=$ROOT/ravczip-$VERSION-linux-x86_64/lib/libravczip.so.$VERSION
  expect_listing "$name.tar.gz" "$(tar -tzf "$DIST/$name.tar.gz" | grep -v '/$' | sed "s|^$name/||")" \
    "$(linux_archive_files)"
  check_archive_readme "$name.tar.gz" "$tree"
  glibc=2.$(glibc_minor "$tree"/bin/* "$tree/lib/libravczip.so.$VERSION")
  grep -q "glibc $glibc or later" "$tree/README.md" ||
    fail "$name.tar.gz's README.md does not say that its programs need glibc $glibc or later"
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
      -L "$ARM64_CROSS_ROOT" bin/ravczip-pack -q "$ROOT/arm64-swapped.zip" include
  )
  echo "release: $name.tar.gz: hosts built through its CMake package and ravczip.pc, and its packer, run emulated" >&2
}

# The arm64 Debian packages unpacked as a system has them installed (the
# emulator's root: the packages' files, then this machine's arm64 C library
# and C++ runtime, which Debian's multiarch keeps in the same places): the
# packer finds the library by the loader's own search, and a C host built
# with ravczip.pc of libravczip-dev runs.
check_arm64_debian_packages() {
  local root=$ROOT/arm64-deb-root package lib=usr/lib/$ARM64_MULTIARCH x64
  rm -rf "$root"
  for package in "${DEB_PACKAGES[@]}"; do
    dpkg-deb -x "$DIST/${package}_${DEB_VERSION}_arm64.deb" "$root"
  done
  x64=$ROOT/deb-contents/libravczip0_${DEB_VERSION}_$DEB_ARCH/usr/lib/$MULTIARCH/libravczip.so.$VERSION
  (cd "$root" && env -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" usr/bin/ravczip-pack -q "$ROOT/arm64-deb.zip" usr/include) ||
    fail "the arm64 package's ravczip-pack failed"
  expect_listing "the arm64 package's tool's archive" "$(unzip -Z1 "$ROOT/arm64-deb.zip")" "usr/include/
usr/include/ravczip.h
usr/include/ravczip.hpp"
  (
    # zlib's .pc file too, under the same root: the system's libraries and
    # the packages' are in the same folders.
    mkdir -p "$root/$lib/pkgconfig"
    cp /usr/lib/$ARM64_MULTIARCH/pkgconfig/zlib.pc "$root/$lib/pkgconfig/"
    export PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$root/$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
    # shellcheck disable=SC2046
    aarch64-linux-gnu-gcc -std=c99 -Wall -Wextra -Werror tests/install/consumer/consumer.c \
      $(pkg-config --cflags --libs ravczip) -o "$ROOT/arm64-deb-consumer"
  ) || fail "a C host does not build with the arm64 libravczip-dev's ravczip.pc"
  check_archive "$ROOT/arm64-deb-consumer.zip" env -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" "$ROOT/arm64-deb-consumer"
  echo "release: the arm64 packages: the packer and a host built with their ravczip.pc run emulated" >&2
  cp "$root/$lib/libravczip.so.$VERSION" "$ROOT/arm64-deb-library"
  cp "$x64" "$root/$lib/libravczip.so.$VERSION"
  arm64_expect_refused "the arm64 package's packer" env -C "$root" -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" \
    usr/bin/ravczip-pack -q "$ROOT/arm64-deb-swapped.zip" usr/include
  arm64_expect_refused "the host of the arm64 libravczip-dev" env -u LD_LIBRARY_PATH qemu-aarch64-static -L "$root" \
    "$ROOT/arm64-deb-consumer" "$ROOT/arm64-deb-swapped.zip"
  cp "$ROOT/arm64-deb-library" "$root/$lib/libravczip.so.$VERSION"
}
