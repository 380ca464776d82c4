#!/usr/bin/env bash
# Builds everything a user can download into dist/: the Debian packages
# (libravczip0, libravczip-dev, ravczip-tools) for amd64 and arm64, a source
# archive of the committed tree, Linux x86_64 and aarch64 .tar.gz archives
# (aarch64 cross-built, see scripts/lib/arm64.sh), Windows x86_64 and i686 .zip
# archives packed by ravczip-pack itself (each with ravczip.def and ravczip.lib
# for Microsoft's linker beside MinGW's import library), the bindings'
# packages (Python wheels, an npm package, a jar with its pom, the NuGet
# package of the C# binding, see scripts/lib/nuget.sh) that carry the library
# for Linux x86_64 and aarch64 and both Windows widths, and SHA256SUMS over
# all of them.
# Every archive is made from a `cmake --install` tree; the libraries the
# bindings' packages carry are in build/package/native/ (see
# scripts/lib/native.sh).
#
# Everything is built into build/package/dist/ first and moves into dist/
# only once all of it is there, so that a run that fails or is stopped
# leaves dist/ as it was.
#
# RAVCZIP_MAINTAINER sets the packages' Maintainer field; SOURCE_DATE_EPOCH,
# when set, the time stamps in the artifacts (else the commit's time).
set -euo pipefail
# The modes of the files in the packages come from the files this script
# writes and copies, so a user's umask (002 gives group-writable files)
# would reach the packages and change their bytes.
umask 022
# The artifact names below are matched with extended patterns.
shopt -s extglob
cd "$(dirname "$0")/.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/native.sh
. scripts/lib/dotnet.sh
. scripts/lib/nuget.sh
. scripts/lib/arm64.sh

JOBS=${JOBS:-$(nproc)}
WORK=$PWD/build/package
NATIVE=$WORK/native
DIST=$PWD/dist
# Where the artifacts are built, before they move into dist/.
OUT=$WORK/dist
JNA_JAR=/usr/share/java/jna.jar
MAINTAINER=${RAVCZIP_MAINTAINER:-The ravczip authors <ravczip@example.org>}
DEB_REVISION=1

fail() {
  echo "package: $*" >&2
  exit 1
}

# Whether a name in dist/ is one this script writes, for this version or an
# earlier one (the source archive and the npm package had no word after the
# version before). Only these shapes are cleared: a file of someone else's that
# merely starts alike (a signature beside the source archive, say, or the
# pure wheel that `pip wheel ./bindings/python` makes) is not.
is_own_artifact() {
  case "$1" in
    ravczip-+([0-9.])?(-source).tar.gz | ravczip-+([0-9.])-linux-@(x86_64|aarch64).tar.gz | \
      ravczip-+([0-9.])-windows-@(x86_64|i686).zip | Ravczip.+([0-9.]).nupkg | \
      @(libravczip+([0-9])|libravczip-dev|ravczip-tools)_+([0-9.])-+([0-9])_+([a-z0-9]).deb | \
      ravczip-+([0-9.])-py3-none-@(manylinux_+([0-9])_+([0-9])_@(x86_64|aarch64)?(.manylinux2014_@(x86_64|aarch64))|linux_@(x86_64|aarch64)|win_amd64|win32).whl | \
      ravczip-+([0-9.])?(-npm).tgz | ravczip-+([0-9.]).@(jar|pom) | \
      SHA256SUMS | SHA256SUMS.new) return 0 ;;
  esac
  return 1
}

# Sorts what dist/ holds, dot files included, into DIST_OWN (this script's
# artifacts) and DIST_FOREIGN (anything else, folders included).
sort_dist() {
  local file
  DIST_OWN=()
  DIST_FOREIGN=()
  for file in "$DIST"/* "$DIST"/.[!.]*; do
    [ -e "$file" ] || [ -L "$file" ] || continue
    if [ ! -d "$file" ] && is_own_artifact "$(basename "$file")"; then
      DIST_OWN+=("$file")
    else
      DIST_FOREIGN+=("$file")
    fi
  done
}

# dist/ holds only what this script writes; anything else there is the
# user's, so the script stops rather than delete it or sum it. This looks
# and changes nothing, and runs before any package is asked for, so that a
# refused run is refused at once and leaves everything as it was.
check_dist() {
  if [ -L "$DIST" ] || [ -e "$DIST" ]; then
    [ -d "$DIST" ] || fail "$DIST exists and is not a folder; move it away first"
    # The artifacts move in only after the build: a folder they cannot
    # move into is better told before it.
    [ -w "$DIST" ] || fail "$DIST is not writable for $(id -un)"
  else
    [ -w "$(dirname "$DIST")" ] || fail "$DIST cannot be made: $(dirname "$DIST") is not writable for $(id -un)"
  fi
  sort_dist
  [ ${#DIST_FOREIGN[@]} -eq 0 ] ||
    fail "dist/ holds files this script did not write: ${DIST_FOREIGN[*]}; move them away first"
}

# Replaces this script's earlier output in dist/ with the new set, built in
# OUT: SHA256SUMS goes first and comes back last, so that dist/ never has
# one that does not fit what is beside it. A file that someone put into
# dist/ during the build stops the script here, as it would have at the
# start; the new set then waits in OUT.
publish_dist() {
  local file new=()
  mkdir -p "$DIST"
  sort_dist
  [ ${#DIST_FOREIGN[@]} -eq 0 ] || fail "dist/ came to hold files this script did not write while it ran:" \
    "${DIST_FOREIGN[*]}; the new artifacts are left in $OUT"
  for file in "$OUT"/*; do
    new+=("${file##*/}")
  done
  rm -f -- "$DIST/SHA256SUMS"
  for file in "${DIST_OWN[@]}"; do
    case " ${new[*]} " in *" ${file##*/} "*) ;; *) rm -f -- "$file" ;; esac
  done
  for file in "${new[@]}"; do
    [ "$file" = SHA256SUMS ] || mv -f -- "$OUT/$file" "$DIST/$file"
  done
  mv -f -- "$OUT/SHA256SUMS" "$DIST/SHA256SUMS"
}

# Time stamps in the tar archives, the Debian packages, the wheels and the
# jar come from the commit (or SOURCE_DATE_EPOCH), so that the same tree
# gives the same bytes there. ravczip-pack, which packs the Windows
# archives, stamps no entry later than SOURCE_DATE_EPOCH either, but an
# entry whose file is older keeps the file's own time.
source_date_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH must be seconds since 1970, not '$SOURCE_DATE_EPOCH'"
    echo "$SOURCE_DATE_EPOCH"
  elif is_project_clone; then
    git log -1 --format=%ct
  else
    date +%s
  fi
}

# One Linux build for the machine ARCH (x86_64, or aarch64 with Debian's
# cross compilers): shared and static library and the tool. The tool is
# linked with the run path it is installed with: a build path that
# `cmake --install` rewrites leaves padding behind, as long as the build
# folder's name, so the bytes would depend on where the tree lies.
# linux_build ARCH DIR CMAKE-ARGUMENT...
linux_build() {
  local arch=$1 dir=$2 compilers=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
  shift 2
  # From scratch, as every build here: a cache keeps the flags and the
  # libraries that an earlier run found, and a build that is up to date
  # keeps the time stamps that it was linked with (SOURCE_DATE_EPOCH then).
  rm -rf "$dir"
  (
    # Debian's hardening flags differ by machine (branch protection on arm64).
    [ "$arch" = x86_64 ] || {
      export DEB_HOST_ARCH=arm64
      compilers=(-DCMAKE_TOOLCHAIN_FILE="$ARM64_TOOLCHAIN")
    }
    hardened_flags
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
      -DRAVCZIP_BUILD_STATIC=ON "${compilers[@]}" -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON "$@" >/dev/null
  )
  cmake --build "$dir" -j "$JOBS" >/dev/null
}

# The Windows build carries the packer beside the DLL; static runtimes keep
# the .exe standing alone, as the DLL does.
windows_build() {
  local arch=$1 dir=$2
  # The linker writes SOURCE_DATE_EPOCH into the DLL's export table; a DLL
  # left from an earlier run would keep that run's.
  rm -rf "$dir"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_WERROR=ON -DRAVCZIP_BUILD_TESTS=OFF \
    -DRAVCZIP_BUILD_TOOLS=ON -DCMAKE_EXE_LINKER_FLAGS="-static-libgcc -static-libstdc++" >/dev/null
  cmake --build "$dir" -j "$JOBS" >/dev/null
}

# A release tree: the install tree with the licence and a README of its own
# on top, from packaging/archive/README-<system>.md, which describes that
# tree and names the release's packages of the bindings. The project's
# README.md would not be true there: it documents the source tree.
release_tree() {
  local build=$1 tree=$2 system=$3 arch=${4:-} source="The project's source" glibc= wheel=
  rm -rf "$tree"
  cmake --install "$build" --prefix "$tree" --strip >/dev/null
  cp LICENSE "$tree/"
  # Only a clone gives a source archive (write_source_archive), so only
  # then may the README point to one.
  [ ! -f "$OUT/$SOURCE_ARCHIVE" ] || source="The source archive \`$SOURCE_ARCHIVE\`"
  # The oldest glibc that the Linux tree's programs and library run with.
  [ "$system" != linux ] || glibc=2.$(glibc_minor "$tree"/bin/* "$tree/lib/libravczip.so.$VERSION")
  # The wheel for the tree's own machine.
  case "$arch" in
    aarch64) wheel=$ARM64_WHEEL_PLATFORM ;;
    *) wheel=$LINUX_WHEEL_PLATFORM ;;
  esac
  sed -e "s/@VERSION@/$VERSION/g" -e "s/@LINUX_WHEEL_PLATFORM@/$wheel/g" -e "s/@ARCH@/$arch/g" \
    -e "s/@WHEEL_X86_64@/$LINUX_WHEEL_PLATFORM/g" -e "s/@WHEEL_AARCH64@/$ARM64_WHEEL_PLATFORM/g" \
    -e "s/@SOURCE@/$source/g" -e "s/@LINUX_GLIBC@/$glibc/g" "packaging/archive/README-$system.md" >"$tree/README.md"
}

# The Linux archive of the machine ARCH (x86_64, aarch64).
linux_archive() {
  local arch=$1 name=ravczip-$VERSION-linux-$1
  # Under a prefix outside the system's directories the installed tool gets a
  # run path relative to itself, so it finds the library wherever the tree is
  # unpacked.
  linux_build "$arch" "$WORK/linux-tar-$arch" -DCMAKE_INSTALL_PREFIX=/opt/ravczip -DCMAKE_INSTALL_LIBDIR=lib
  release_tree "$WORK/linux-tar-$arch" "$WORK/stage/$name" linux "$arch"
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
    -C "$WORK/stage" -cf - "$name" | gzip -9n >"$OUT/$name.tar.gz"
}

# What a host built with Microsoft's tools links against: the build writes
# them only where it finds llvm-dlltool, so their absence stops the release.
# The NuGet package takes them from build/package/msvc/<runtime>/; not from
# native/, whose folders the other packages carry whole.
windows_msvc_import() {
  local arch=$1 tree=$2 runtime=win-x64 file
  [ "$arch" = i686 ] && runtime=win-x86
  for file in ravczip.def ravczip.lib; do
    [ -f "$tree/lib/$file" ] || fail "the $arch install tree has no lib/$file"
  done
  mkdir -p "$WORK/msvc/$runtime"
  cp "$tree/lib/ravczip.def" "$tree/lib/ravczip.lib" "$WORK/msvc/$runtime/"
}

windows_archive() {
  local arch=$1 name=ravczip-$VERSION-windows-$1
  windows_build "$arch" "$WORK/windows-$arch"
  release_tree "$WORK/windows-$arch" "$WORK/stage/$name" windows
  windows_msvc_import "$arch" "$WORK/stage/$name"
  (cd "$WORK/stage" && "$PACKER" "$OUT/$name.zip" "$name")
}

# The copyright file in Debian's machine-readable format, with the licence's
# text from LICENSE (its title line dropped, blank lines as " .").
debian_copyright() {
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: ravczip\n\nFiles: *\nCopyright: %s the ravczip authors\nLicense: Expat\n' \
    "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y)"
  tail -n +3 LICENSE | sed -e '/^Copyright/d' -e 's/^$/./' -e 's/^/ /' | sed '1{/^ \.$/d}'
}

debian_changelog() {
  printf 'ravczip (%s-%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
    "$VERSION" "$DEB_REVISION" "$VERSION" "$MAINTAINER" "$(date -R -u -d "@$SOURCE_DATE_EPOCH")"
}

# Which package a file of the install tree belongs to; a file that fits none
# stops the build, so a new install rule cannot be dropped unnoticed.
debian_package_of() {
  case "$1" in
    usr/lib/"$MULTIARCH"/libravczip.so.*) echo libravczip0 ;;
    usr/include/* | usr/lib/"$MULTIARCH"/libravczip.so | usr/lib/"$MULTIARCH"/libravczip.a | \
      usr/lib/"$MULTIARCH"/pkgconfig/* | usr/lib/"$MULTIARCH"/cmake/* | usr/share/man/man3/*)
      echo libravczip-dev ;;
    usr/bin/* | usr/share/man/*) echo ravczip-tools ;;
    *) fail "no package takes $1" ;;
  esac
}

debian_split() {
  local tree=$1 root=$2 file package
  (cd "$tree" && find . \( -type f -o -type l \) -printf '%P\n' | sort) | while read -r file; do
    package=$(debian_package_of "$file")
    mkdir -p "$root/$package/$(dirname "$file")"
    cp -a "$tree/$file" "$root/$package/$file"
  done
  find "$root"/*/usr/share/man -type f -name '*.[0-9]' -exec gzip -9n {} + 2>/dev/null || true
}

debian_package() {
  local root=$1 package=$2 dir=$1/$2 doc
  [ -d "$dir" ] || fail "the install tree has nothing for $package"
  doc=$dir/usr/share/doc/$package
  mkdir -p "$doc" "$dir/DEBIAN"
  debian_copyright >"$doc/copyright"
  debian_changelog | gzip -9n >"$doc/changelog.Debian.gz"
  # Built outside Debian's archive, so no bug tracks the first upload.
  mkdir -p "$dir/usr/share/lintian/overrides"
  echo "$package: initial-upload-closes-no-bugs" >"$dir/usr/share/lintian/overrides/$package"
  if [ "$package" = libravczip0 ]; then
    cp packaging/debian/libravczip0.triggers "$dir/DEBIAN/triggers"
    echo "libravczip $VERSION_MAJOR libravczip0 (>= $VERSION)" >"$dir/DEBIAN/shlibs"
  fi
  local elf=()
  mapfile -t elf < <(find "$dir/usr" -type f \( -name '*.so.*' -o -path '*/bin/*' \))
  : >"$root/$package.substvars"
  if [ ${#elf[@]} -gt 0 ]; then
    (cd "$root/.." && dpkg-shlibdeps -T"debian/$package.substvars" "${elf[@]}")
  fi
  (cd "$root/.." && dpkg-gencontrol -p"$package" -P"debian/$package" -T"debian/$package.substvars")
  (cd "$dir" && find usr -type f -print0 | sort -z | xargs -0 -r md5sum >DEBIAN/md5sums)
  find "$dir" -type d -exec chmod 0755 {} +
  dpkg-deb --root-owner-group -Zxz --build "$dir" "$OUT" >/dev/null
}

# The three packages for one machine: ARCH is x86_64 or aarch64 (Debian's
# amd64 and arm64). dpkg-shlibdeps and dpkg-gencontrol take the packages'
# architecture, and the libraries they depend on, from DEB_HOST_ARCH.
debian_packages() (
  local arch=$1 work
  export DEB_HOST_ARCH=amd64
  [ "$arch" = x86_64 ] || DEB_HOST_ARCH=arm64
  MULTIARCH=$(dpkg-architecture -a"$DEB_HOST_ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null)
  work=$WORK/deb-$DEB_HOST_ARCH
  local root=$work/debian
  rm -rf "$work"
  mkdir -p "$root"
  # Replaced as a plain string: a name may hold any character, '&' and '|'
  # included, and the quotes keep bash from reading '&' as the match.
  local control
  control=$(<packaging/debian/control)
  printf '%s\n' "${control//@MAINTAINER@/"$MAINTAINER"}" >"$root/control"
  debian_changelog >"$root/changelog"
  # A system layout: /usr and Debian's multiarch library directory, no rpath,
  # and a ravczip.pc that names /usr, whose directories pkg-config omits.
  # The library directory is named: CMake picks the multiarch one by itself
  # only for the build machine's own architecture, not in a cross build.
  linux_build "$arch" "$WORK/linux-deb-$arch" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/$MULTIARCH" \
    -DRAVCZIP_RELOCATABLE_PC=OFF
  cmake --install "$WORK/linux-deb-$arch" --prefix "$work/usr-tree/usr" --strip >/dev/null
  debian_split "$work/usr-tree" "$root"
  for package in libravczip0 libravczip-dev ravczip-tools; do
    debian_package "$root" "$package"
  done
)

# Runs a command with its output in the file LOG, shown only if it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "$* failed (its output is above and in $log)"
  }
}

# The version each binding's package metadata gives, which must be this
# release's: a package whose name says one version and whose metadata says
# another would be installed as the wrong one.
check_package_versions() {
  local file found
  for file in bindings/python/pyproject.toml bindings/node/package.json bindings/java/pom.xml; do
    case "$file" in
      *.toml) found=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$file") ;;
      *.json) found=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$file") ;;
      *.xml) found=$(sed -n '0,/^  <version>/s|^  <version>\(.*\)</version>$|\1|p' "$file") ;;
    esac
    [ "$found" = "$VERSION" ] ||
      fail "$file gives the version '$found', but project(ravczip VERSION ...) in CMakeLists.txt is $VERSION"
  done
}

# The libraries the bindings' packages carry (see scripts/lib/native.sh):
# the Linux one built for them, the Windows ones taken from the release
# trees, so that the packages carry the very DLLs the archives ship.
native_linux() {
  rm -rf "$NATIVE"
  native_linux_library "$WORK/linux-native" "$NATIVE/linux-x64/libravczip.so"
  LINUX_WHEEL_PLATFORM=$(linux_wheel_platform "$NATIVE/linux-x64/libravczip.so")
  arm64_library "$WORK/linux-arm64-native" "$NATIVE/linux-arm64/libravczip.so"
  ARM64_WHEEL_PLATFORM=$(linux_wheel_platform "$NATIVE/linux-arm64/libravczip.so")
}

native_windows() {
  local pair
  for pair in win-x64:x86_64 win-x86:i686; do
    mkdir -p "$NATIVE/${pair%%:*}"
    cp "$WORK/stage/ravczip-$VERSION-windows-${pair#*:}/bin/ravczip.dll" "$NATIVE/${pair%%:*}/"
  done
}

# Each folder of build/package/native/ and its names in the packages: the
# wheel's platform tag, npm's <platform>-<arch> and JNA's resource prefix.
native_platforms() {
  printf '%s\n' "linux-x64 $LINUX_WHEEL_PLATFORM linux-x64 linux-x86-64" \
    "linux-arm64 $ARM64_WHEEL_PLATFORM linux-arm64 linux-aarch64" \
    "win-x64 win_amd64 win32-x64 win32-x86-64" "win-x86 win32 win32-ia32 win32-x86"
}

# One wheel per platform, built offline by Debian's python3 with Debian's
# setuptools and wheel from a copy of bindings/python with the platform's
# library in the package's folder (bindings/python/setup.py tags it).
python_wheel() {
  local native=$1 platform=$2 stage=$WORK/python/$2
  mkdir -p "$stage/ravczip"
  cp -L bindings/python/pyproject.toml bindings/python/setup.py bindings/python/README.md \
    bindings/python/LICENSE "$stage/"
  cp bindings/python/ravczip/*.py bindings/python/ravczip/py.typed "$NATIVE/$native"/* "$stage/ravczip/"
  (cd "$stage" && logged "$stage.log" env RAVCZIP_WHEEL_PLATFORM="$platform" /usr/bin/python3 -c \
    'import sys; from setuptools import build_meta; build_meta.build_wheel(sys.argv[1])' "$OUT")
}

# One npm package for every platform: npm has no wheel tags, and a package
# per platform would add three names to publish for three small libraries.
# npm pack names it ravczip-VERSION.tgz, which pip would take for a Python
# source package: it goes into dist/ as $NPM_TARBALL.
npm_package() {
  local stage=$WORK/npm/ravczip native wheel npm jna
  mkdir -p "$stage"
  cp bindings/node/index.js bindings/node/index.d.ts bindings/node/package.json bindings/node/README.md LICENSE "$stage/"
  while read -r native wheel npm jna; do
    mkdir -p "$stage/prebuilds/$npm"
    cp "$NATIVE/$native"/* "$stage/prebuilds/$npm/"
  done < <(native_platforms)
  (cd "$stage" && logged "$WORK/npm/pack.log" npm pack --pack-destination "$WORK/npm")
  mv "$WORK/npm/ravczip-$VERSION.tgz" "$OUT/$NPM_TARBALL"
}

pom_field() {
  sed -n "0,/^  <$1>/s|^  <$1>\(.*\)</$1>\$|\1|p" bindings/java/pom.xml
}

# The jar: the classes, compiled against Debian's JNA, the libraries under
# JNA's resource prefixes, and the pom where Maven puts it; JNA itself is a
# dependency the pom names, not a part of the jar. The pom goes beside it,
# as a Maven repository has it.
java_jar() {
  local work=$WORK/java classes=$WORK/java/classes native wheel npm jna group artifact
  group=$(pom_field groupId)
  artifact=$(pom_field artifactId)
  mkdir -p "$classes/META-INF/maven/$group/$artifact"
  logged "$work/javac.log" javac -Xlint:all -Werror --release 11 -encoding UTF-8 -cp "$JNA_JAR" -d "$classes" \
    bindings/java/org/ravczip/*.java
  while read -r native wheel npm jna; do
    mkdir -p "$classes/$jna"
    cp "$NATIVE/$native"/* "$classes/$jna/"
  done < <(native_platforms)
  cp bindings/java/pom.xml "$classes/META-INF/maven/$group/$artifact/"
  printf 'groupId=%s\nartifactId=%s\nversion=%s\n' "$group" "$artifact" "$VERSION" \
    >"$classes/META-INF/maven/$group/$artifact/pom.properties"
  printf 'Implementation-Title: %s\nImplementation-Version: %s\nAutomatic-Module-Name: org.ravczip\n' \
    "$artifact" "$VERSION" >"$work/MANIFEST.MF"
  jar --create --file "$OUT/$artifact-$VERSION.jar" --manifest "$work/MANIFEST.MF" \
    --date="$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)" -C "$classes" .
  cp bindings/java/pom.xml "$OUT/$artifact-$VERSION.pom"
}

bindings_packages() {
  local native wheel npm jna
  rm -rf "$WORK/python" "$WORK/npm" "$WORK/java"
  while read -r native wheel npm jna; do
    python_wheel "$native" "$wheel"
  done < <(native_platforms)
  npm_package
  java_jar
}

check_dist
check_package_versions
# llvm-14 brings llvm-dlltool, which writes ravczip.lib for Microsoft's linker.
# The arm64 builds' C++ runtime is libstdc++6:arm64 (in ARM64_PACKAGES), a
# package of Debian's arm64 architecture that dpkg-shlibdeps names in the
# arm64 packages' dependencies.
ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" git dpkg-dev mingw-w64 libz-mingw-w64-dev llvm-14 python3 \
  python3-setuptools python3-wheel libjna-java mono-mcs unzip "${ARM64_PACKAGES[@]}"
# A JDK that came with the machine will do; Debian's is installed only when
# there is none.
command -v javac >/dev/null || ensure_packages default-jdk-headless
command -v npm >/dev/null || fail "npm (Node.js 20 or later) is needed for the npm package; it is not on the PATH"
SOURCE_DATE_EPOCH=$(source_date_epoch)
export SOURCE_DATE_EPOCH
rm -rf "$WORK/stage" "$WORK/msvc" "$OUT"
mkdir -p "$WORK/stage" "$OUT"

write_source_archive "$OUT"
for arch in x86_64 aarch64; do
  debian_packages "$arch"
done
# Before the Linux archives, whose READMEs name the Linux wheels.
native_linux
for arch in x86_64 aarch64; do
  linux_archive "$arch"
done
# The Windows archives are packed by the tool of the Linux archive, which
# finds its library beside it.
PACKER=$WORK/stage/ravczip-$VERSION-linux-x86_64/bin/ravczip-pack
for arch in x86_64 i686; do
  windows_archive "$arch"
done
native_windows
bindings_packages
nuget_package "$OUT" linux-x64="$NATIVE/linux-x64/libravczip.so" linux-arm64="$NATIVE/linux-arm64/libravczip.so" \
  win-x64="$NATIVE/win-x64/ravczip.dll" win-x86="$NATIVE/win-x86/ravczip.dll"
(cd "$OUT" && sha256sum -- * >SHA256SUMS)
publish_dist
echo "package: dist/ holds" >&2
(cd "$DIST" && ls -l --time-style=+ -- * | awk '{ printf "  %10d  %s\n", $5, $NF }') >&2
