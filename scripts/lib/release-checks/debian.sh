# Checks of the Debian packages: lintian, their listings and fields, no run
# paths; then, as root, the packages installed with dpkg, used from the
# system by consumers, the tool, man and the Python module, and purged again
# whatever the outcome.

check_lintian() {
  lintian --fail-on error "$DIST"/*.deb >&2 || fail "lintian reports errors"
}

deb_listing() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }'
}

deb_doc_files() {
  printf 'usr/share/doc/%s/copyright\nusr/share/doc/%s/changelog.Debian.gz\n' "$1" "$1"
  printf 'usr/share/lintian/overrides/%s\n' "$1"
}

# The files and fields of the packages for one architecture.
# check_deb_listings DEB-ARCH MULTIARCH, for instance amd64 x86_64-linux-gnu.
check_deb_listings() {
  local lib=usr/lib/$2 deb=$DIST/%s_${DEB_VERSION}_$1.deb package
  expect_listing libravczip0 "$(deb_listing "$(printf "$deb" libravczip0)")" "$lib/libravczip.so.$VERSION_MAJOR
$lib/libravczip.so.$VERSION
$(deb_doc_files libravczip0)"
  expect_listing libravczip-dev "$(deb_listing "$(printf "$deb" libravczip-dev)")" "usr/include/ravczip.h
usr/include/ravczip.hpp
$lib/libravczip.so
$lib/libravczip.a
$lib/pkgconfig/ravczip.pc
$lib/cmake/ravczip/ravczipConfig.cmake
$lib/cmake/ravczip/ravczipConfigVersion.cmake
$lib/cmake/ravczip/ravczipTargets.cmake
$lib/cmake/ravczip/ravczipTargets-release.cmake
$(man3_pages .gz | sed 's|^|usr/|')
$(deb_doc_files libravczip-dev)"
  expect_listing ravczip-tools "$(deb_listing "$(printf "$deb" ravczip-tools)")" "usr/bin/ravczip-pack
usr/share/man/man1/ravczip-pack.1.gz
$(deb_doc_files ravczip-tools)"
  for package in "${DEB_PACKAGES[@]}"; do
    [ "$(dpkg-deb -f "$(printf "$deb" "$package")" Maintainer)" = "$MAINTAINER" ] ||
      fail "$package's Maintainer is not RAVCZIP_MAINTAINER: $(dpkg-deb -f "$(printf "$deb" "$package")" Maintainer)"
  done
  dpkg-deb -f "$(printf "$deb" libravczip-dev)" Depends | grep -q "libravczip0 (= $DEB_VERSION)" ||
    fail "libravczip-dev does not depend on its own libravczip0"
}

# Programs and libraries under /usr find theirs through the loader's own
# search; a run path there would be foreign to Debian's layout.
check_deb_run_paths() {
  local deb dir file
  for deb in "$DIST"/*.deb; do
    dir=$ROOT/deb-contents/$(basename "$deb" .deb)
    mkdir -p "$dir"
    dpkg-deb -x "$deb" "$dir"
    while read -r file; do
      if readelf -d "$file" | grep -q '(RPATH)\|(RUNPATH)'; then
        fail "${file#"$dir"/} in $(basename "$deb") carries a run path:" \
          "$(readelf -d "$file" | grep '(RPATH)\|(RUNPATH)')"
      fi
    done < <(find "$dir/usr" -type f \( -path '*/bin/*' -o -name '*.so.*' \))
  done
}

# dpkg fails at once while another dpkg or apt holds its lock; wait for it.
dpkg_when_free() {
  local waited=0 output
  until output=$(dpkg "$@" 2>&1); do
    if ! printf '%s' "$output" | grep -q 'lock' || [ "$waited" -ge 600 ]; then
      printf '%s\n' "$output" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

remove_debian_packages() {
  dpkg_when_free --purge "${DEB_PACKAGES[@]}" || echo "release: could not remove ${DEB_PACKAGES[*]}" >&2
}

# The packages would replace, and their removal then delete, whatever the
# machine already has at their paths, so the test refuses to touch any.
check_nothing_in_the_way() {
  local package deb path
  for package in "${DEB_PACKAGES[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
      fail "$package is installed on this machine; the test would replace it and then remove it." \
        "Remove it first (dpkg --purge ${DEB_PACKAGES[*]})"
    fi
  done
  for deb in "$DIST"/*_"$DEB_ARCH".deb; do
    while read -r path; do
      [ ! -e "/$path" ] && [ ! -L "/$path" ] || [ -d "/$path" ] ||
        fail "/$path exists; installing $(basename "$deb") would replace it. Move it away first"
    done < <(deb_listing "$deb")
  done
}

check_installed_debian_packages() {
  local out=$ROOT/system
  mkdir -p "$out"
  (
    unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH RAVCZIP_LIBRARY
    # The system's directories need no flags, and pkg-config gives none.
    local flags
    flags=$(pkg-config --cflags --libs ravczip)
    [ "${flags% }" = -lravczip ] || fail "pkg-config ravczip gives '$flags', not just -lravczip"
    # shellcheck disable=SC2046
    gcc -std=c99 -Wall -Wextra -Werror tests/install/consumer/consumer.c \
      $(pkg-config --cflags --libs ravczip) -o "$out/pkg-config-consumer"
    check_archive "$out/pkg-config.zip" "$out/pkg-config-consumer"
    cmake -S tests/install/consumer -B "$out/cmake" >"$out/cmake.log"
    grep -q "from /usr/lib/$MULTIARCH/cmake/ravczip" "$out/cmake.log" ||
      fail "find_package(ravczip) did not find the package's files: $(cat "$out/cmake.log")"
    cmake --build "$out/cmake" -j "$JOBS" >/dev/null
    check_archive "$out/cmake-c.zip" "$out/cmake/consumer_c"
    check_archive "$out/cmake-cpp.zip" "$out/cmake/consumer_cpp"
    check_archive "$out/cmake-static.zip" "$out/cmake/consumer_static"
    [ "$(command -v ravczip-pack)" = /usr/bin/ravczip-pack ] || fail "ravczip-pack is not on PATH"
    [ "$(ravczip-pack --version)" = "ravczip-pack $VERSION" ] || fail "ravczip-pack --version"
    (cd "$ROOT/ravczip-$VERSION-linux-x86_64" && ravczip-pack -q "$out/tool.zip" include) ||
      fail "ravczip-pack from PATH failed"
    unzip -tq "$out/tool.zip" >/dev/null || fail "unzip rejects the installed tool's archive"
    if command -v man >/dev/null; then
      [ "$(man -w ravczip-pack)" = /usr/share/man/man1/ravczip-pack.1.gz ] ||
        fail "man does not find ravczip-pack's manual page"
      [ "$(man -w 3 CZIPInitialize)" = /usr/share/man/man3/CZIPInitialize.3.gz ] ||
        fail "man does not find the manual page CZIPInitialize(3) of libravczip-dev"
    fi
    python_builds_archive "$out/python.zip" "libravczip.so.$VERSION_MAJOR"
  )
}

# This machine's packages, installed, used and purged again, as root only.
check_debian_packages() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "release: not root, so the Debian packages are not installed (run as root for that test)" >&2
    return 0
  fi
  # Another clone's test on the same machine would install and remove the
  # same packages; one at a time.
  exec 9>/tmp/ravczip-debian-packages.lock
  flock -w 900 9 || fail "another test has held /tmp/ravczip-debian-packages.lock for 15 minutes"
  check_nothing_in_the_way
  trap remove_debian_packages EXIT
  dpkg_when_free -i "$DIST"/*_"$DEB_ARCH".deb || fail "dpkg could not install the packages"
  check_installed_debian_packages
  trap - EXIT
  remove_debian_packages
  if ! ldconfig -p | grep -q libravczip; then
    python_names_the_three_ways
  fi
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
