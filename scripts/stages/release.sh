#!/usr/bin/env bash
# Builds dist/ with scripts/package.sh and uses every artifact as a user
# would: verifies SHA256SUMS, runs lintian on the Debian packages, unpacks
# each archive and checks its listing and README, has pip find the wheel
# and no source package in dist/, builds consumers against the unpacked
# Linux tree, loads each unpacked DLL under Wine, checks the library the
# bindings' packages carry (its glibc floor included), installs the Linux
# wheel into fresh venvs of every Python here, the npm package into a fresh
# folder and runs a Java host with only JNA and the jar, each loading its own
# library, installs the Python source package into a fresh venv, uses the
# NuGet package on Mono (unpacked, and installed by nuget into a .NET
# Framework project that xbuild builds), and (as root) installs the Debian
# packages, builds and runs consumers and the tool from the system, and
# removes the packages again whatever the outcome.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/wine.sh
. scripts/lib/native.sh
. scripts/lib/dotnet.sh
. scripts/lib/nuget.sh
ensure_packages cmake make gcc g++ zlib1g-dev pkg-config binutils git dpkg-dev lintian unzip \
  mingw-w64 wine wine64 wine32:i386 python3 python3-venv python3-setuptools python3-wheel libjna-java \
  mono-mcs mono-runtime mono-utils mono-xbuild nuget libxml2-utils mypy
# The Java host runs as a single source file, which takes a JDK; one that
# came with the machine will do.
command -v javac >/dev/null || ensure_packages default-jdk-headless

JOBS=${JOBS:-$(nproc)}
export JOBS
ROOT=$PWD/build/release-test
DIST=$PWD/dist
MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
DEB_VERSION=$VERSION-1
DEB_ARCH=$(dpkg --print-architecture)
DEB_PACKAGES=(libravczip0 libravczip-dev ravczip-tools)
# Given to package.sh: a name with characters that a text substitution could
# take for its own.
MAINTAINER='The ravczip authors & friends | packaging <ravczip@example.org>'

# Debian's own interpreter: its venv module and the python3-* packages.
PYTHON=/usr/bin/python3
JNA_JAR=/usr/share/java/jna.jar
# The hosts of the installed packages, run from other folders.
CONSUMERS=$PWD/tests/install/consumer
EXPORTS="CZIPDoAction CZIPDoActionEx CZIPFinalize CZIPGetBuffer CZIPGetLastError CZIPGetSizeBuffer CZIPInitialize"
# The newest glibc that the Linux libraries may ask for, 2.17: that of
# manylinux2014, below RHEL 8's 2.28 and every distribution's since 2014.
GLIBC_FLOOR_MINOR=17
rm -rf "$ROOT"
mkdir -p "$ROOT"

fail() {
  echo "release: $*" >&2
  exit 1
}

# Compares a listing (one path a line) with the expected one and shows the
# difference.
expect_listing() {
  local what=$1 actual=$2 expected=$3
  if ! diff -u <(printf '%s\n' "$expected" | sed '/^$/d' | sort) <(printf '%s\n' "$actual" | sort) >&2; then
    fail "$what does not hold the expected files (- missing, + unexpected)"
  fi
}

check_archive() {
  local zip=$1
  shift
  "$@" "$zip" || fail "$1 failed"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $1"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$1: wrong content"
}

check_checksums() {
  local listed present
  (cd "$DIST" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match dist/"
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$DIST/SHA256SUMS")
  present=$(cd "$DIST" && ls -1 | grep -vx SHA256SUMS)
  expect_listing SHA256SUMS "$listed" "$present"
  expect_listing dist/ "$present" "$(! is_project_clone || echo "$SOURCE_ARCHIVE")
ravczip-$VERSION-linux-x86_64.tar.gz
ravczip-$VERSION-windows-x86_64.zip
ravczip-$VERSION-windows-i686.zip
Ravczip.$VERSION.nupkg
$(for package in "${DEB_PACKAGES[@]}"; do echo "${package}_${DEB_VERSION}_$DEB_ARCH.deb"; done)
$(printf '%s\n' "${WHEELS[@]}")
$NPM_TARBALL
ravczip-$VERSION.jar
ravczip-$VERSION.pom"
}

# The Linux wheel's name: its platform tag is package.sh's choice, which
# check_wheel_platform holds against the library inside.
linux_wheel() {
  local found=() file
  for file in "$DIST/ravczip-$VERSION-py3-none-"*.whl; do
    file=${file##*/}
    [[ ! $file =~ ^ravczip-$VERSION-py3-none-(manylinux_2_[0-9]+_x86_64(\.manylinux2014_x86_64)?|linux_x86_64)\.whl$ ]] ||
      found+=("$file")
  done
  [ ${#found[@]} -gt 0 ] || fail "dist/ has no Linux x86_64 wheel"
  [ ${#found[@]} -eq 1 ] || fail "dist/ has more than one Linux wheel: ${found[*]}"
  echo "${found[0]}"
}

# Whether a message names a path as a whole, in a list that spaces separate
# and a ';' ends.
names_path() {
  case "$1" in *"$2 "* | *"$2;"*) return 0 ;; esac
  return 1
}

# package.sh clears dist/ of its own artifacts only, of this version or an
# earlier one; anything else there stops it before it removes a single file.
# Tried on a copy of the scripts, which refuses before building anything.
check_package_refuses_foreign_files() {
  local copy=$ROOT/package-refusal file before output
  local own=("$SOURCE_ARCHIVE" "${DEB_PACKAGES[0]}_${DEB_VERSION}_$DEB_ARCH.deb" SHA256SUMS
    ravczip-0.0.1-windows-i686.zip "ravczip-tools_0.0.1-1_$DEB_ARCH.deb" ravczip-0.0.1-py3-none-win32.whl
    "ravczip-0.0.1-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl" "$NPM_TARBALL" ravczip-0.0.1.tgz
    ravczip-0.0.1.tar.gz ravczip-0.0.1.jar ravczip-0.0.1.pom)
  local foreign=(notes.txt "$SOURCE_ARCHIVE.asc" ravczip-notes.txt "ravczip-$VERSION-py3-none-any.whl")
  mkdir -p "$copy/dist"
  # The files whose versions package.sh compares before it builds.
  cp -r --parents scripts CMakeLists.txt bindings/python/pyproject.toml bindings/node/package.json \
    bindings/java/pom.xml "$copy/"
  for file in "${own[@]}" "${foreign[@]}"; do
    echo "$file" >"$copy/dist/$file"
  done
  before=$(cd "$copy/dist" && sha256sum -- *)
  if output=$(bash "$copy/scripts/package.sh" 2>&1); then
    fail "package.sh ran although dist/ holds files it did not write"
  fi
  for file in "${foreign[@]}"; do
    names_path "$output" "$copy/dist/$file" || fail "package.sh does not name dist/$file: $output"
  done
  for file in "${own[@]}"; do
    if names_path "$output" "$copy/dist/$file"; then
      fail "package.sh takes its own dist/$file for someone else's: $output"
    fi
  done
  [ "$(cd "$copy/dist" && sha256sum -- *)" = "$before" ] || fail "package.sh refused but changed dist/"
  check_failed_package_keeps_dist "$copy" "${foreign[@]}"
}

# What a folder holds, folders and dot files included, with the contents.
folder_state() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m\n' | sort && find . -type f -exec sha256sum {} + | sort)
}

# A run that fails half-way (here the copy's build, which has no sources)
# leaves dist/ as it was: the earlier output neither removed nor mixed with
# new files, nothing of its own steps left there, and nothing new in the
# tree but build/.
check_failed_package_keeps_dist() {
  local copy=$1 file before tree output
  shift
  for file in "$@"; do
    rm -- "$copy/dist/$file"
  done
  before=$(folder_state "$copy/dist")
  tree=$(cd "$copy" && find . -path ./build -prune -o -print | sort)
  if output=$(bash "$copy/scripts/package.sh" 2>&1); then
    fail "package.sh succeeded in a copy without the library's sources"
  fi
  [ "$(folder_state "$copy/dist")" = "$before" ] ||
    fail "package.sh failed but changed dist/: $(ls -A "$copy/dist" | tr '\n' ' '); its output: $output"
  [ "$(cd "$copy" && find . -path ./build -prune -o -print | sort)" = "$tree" ] ||
    fail "package.sh failed and left files outside build/: $(cd "$copy" &&
      diff <(printf '%s\n' "$tree") <(find . -path ./build -prune -o -print | sort) | sed -n 's/^> //p' | tr '\n' ' ')"
}

# A copy in COPY of the tree that package.sh sees: in a clone, a clone of the same
# commit with the working tree's files over it (changes not yet committed
# included, the way package.sh builds them); else the files as they are.
copy_tree() {
  local copy=$1 file
  if is_project_clone; then
    git clone -q --no-checkout "$PWD" "$copy"
    git -C "$copy" checkout -q --detach "$(git rev-parse HEAD)"
    git ls-files -z -co --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null |
      tar -x --no-same-permissions -f - -C "$copy"
    while IFS= read -r -d '' file; do
      rm -f -- "$copy/$file"
    done < <(git ls-files -z -d)
  else
    mkdir -p "$copy"
    tar --exclude=./build --exclude=./dist -cf - . | tar -x --no-same-permissions -f - -C "$copy"
  fi
}

# The same sources give the same bytes, built elsewhere (a longer path) and
# under another umask: every artifact but the Windows archives, whose
# entries keep the times of files older than SOURCE_DATE_EPOCH, for which
# the entries and their contents must agree.
check_reproducible() {
  local copy=$ROOT/rebuild/a-folder-with-a-longer-name-than-the-first/ravczip file
  # Checked out as a user with umask 002 would have it: files group-writable.
  (umask 002 && copy_tree "$copy" && cd "$copy" && RAVCZIP_MAINTAINER=$MAINTAINER logged_run "$ROOT/rebuild.log" bash scripts/package.sh)
  expect_listing "the rebuilt dist/" "$(ls -1 "$copy/dist")" "$(ls -1 "$DIST")"
  for file in "$DIST"/*; do
    file=${file##*/}
    case "$file" in
      SHA256SUMS) ;;
      *.zip)
        cmp -s <(unzip -Z1 "$DIST/$file" && unzip -p "$DIST/$file" | sha256sum) \
          <(unzip -Z1 "$copy/dist/$file" && unzip -p "$copy/dist/$file" | sha256sum) ||
          fail "$file rebuilt elsewhere holds other entries or contents" ;;
      *) cmp -s "$DIST/$file" "$copy/dist/$file" ||
        fail "$file rebuilt in $copy under umask 002 differs; compare it with dist/$file (diffoscope shows where)" ;;
    esac
  done
  echo "release: dist/ rebuilt in another folder under umask 002 gives the same bytes (the Windows archives the same entries)" >&2
}

# Runs a command with its output in a log, shown only if it fails.
logged_run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    fail "$* failed (its output ends above and is in $log)"
  }
}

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

check_deb_listings() {
  local lib=usr/lib/$MULTIARCH deb=$DIST/%s_${DEB_VERSION}_$DEB_ARCH.deb package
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

check_source_archive() {
  local name=ravczip-$VERSION
  if ! is_project_clone; then
    echo "release: not a git clone of the project, so there is no source archive to check" >&2
    return 0
  fi
  expect_listing "$SOURCE_ARCHIVE" "$(tar -tzf "$DIST/$SOURCE_ARCHIVE" | grep -v '/$')" \
    "$(git ls-tree -r --name-only HEAD | sed "s|^|$name/|")"
}

# pip, given dist/ as a place to find packages, takes the Linux wheel and
# nothing else: no other archive there has a name that it would take for a
# source package of ravczip and try to build where no wheel fits.
check_pip_finds_only_wheels() {
  local out=$ROOT/pip-download output
  "$PYTHON" -m venv "$ROOT/pip-venv" || fail "$PYTHON could not make a venv"
  # The machine's pip settings (another --find-links, say) are left out.
  local pip=(env -u PIP_FIND_LINKS -u PIP_INDEX_URL PIP_CONFIG_FILE=/dev/null "$ROOT/pip-venv/bin/pip")
  "${pip[@]}" download -q --no-index --find-links "$DIST" -d "$out" ravczip >&2 ||
    fail "pip download --no-index --find-links dist ravczip failed"
  [ "$(ls "$out")" = "$LINUX_WHEEL" ] || fail "pip download took $(ls "$out" | tr '\n' ' ')instead of $LINUX_WHEEL"
  if output=$("${pip[@]}" download --no-index --find-links "$DIST" --no-binary :all: -d "$out/sources" ravczip 2>&1); then
    fail "pip took a file of dist/ for a source package of ravczip: $(ls "$out/sources")"
  fi
  printf '%s' "$output" | grep -q "No matching distribution found for ravczip" ||
    fail "pip, asked for a source package, did not just find none: $output"
  echo "release: pip finds $LINUX_WHEEL in dist/ and no source package" >&2
}

# The source archive unpacked here lies inside this clone, whose commits
# are not its own: packaging from it must give no source archive at all,
# rather than one of the clone around it.
check_unpacked_source_gives_no_archive() {
  local tree=$ROOT/source/ravczip-$VERSION out=$ROOT/source/dist
  is_project_clone || return 0
  mkdir -p "$out"
  tar -xzf "$DIST/$SOURCE_ARCHIVE" -C "$ROOT/source"
  (cd "$tree" && . scripts/lib/release.sh && write_source_archive "$out" 2>/dev/null)
  [ -z "$(ls -A "$out")" ] ||
    fail "packaging an unpacked source archive inside a clone wrote $(ls "$out") from that clone"
}

# The C interface's manual pages as the source tree has them (man/*.3),
# under share/man/man3/, each with the given suffix.
man3_pages() {
  local page
  for page in man/*.3; do
    printf 'share/man/man3/%s%s\n' "$(basename "$page")" "$1"
  done
}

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

# The unpacked Linux tree is used where it lies: through its CMake package,
# through its ravczip.pc with docs/install.md's rpath recipe, and its tool, which
# finds the library beside it.
check_linux_archive() {
  local name=ravczip-$VERSION-linux-x86_64 tree libdir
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
  local glibc
  glibc=2.$(glibc_minor "$tree"/bin/* "$tree/lib/libravczip.so.$VERSION")
  grep -q "glibc $glibc or later" "$tree/README.md" ||
    fail "$name.tar.gz's README.md does not say that its programs need glibc $glibc or later"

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

# The NuGet package: its listing; lib/net461/Ravczip.Net.dll uses nothing
# that .NET Framework 4.6.1 lacks; a Mono program compiled against that
# assembly runs with no library but the package's, laid out as a build's
# output folder (runtimes/ beside the assembly) and as a restore leaves the
# package (the assembly loaded from the package's own folder), the first
# also with another libravczip.so on LD_LIBRARY_PATH. RAVCZIP_LIBRARY still
# comes first. Then the package as nuget installs it for a .NET Framework
# project (check_nuget_install). .NET runs it in
# scripts/stages/windows-dotnet.sh.
check_nuget_package() {
  local name=Ravczip.$VERSION.nupkg package host=$ROOT/nuget/host
  expect_listing "$name" "$(unzip -Z1 "$DIST/$name" | grep -v '^package/services/metadata/core-properties/')" \
    "[Content_Types].xml
_rels/.rels
Ravczip.nuspec
README.md
LICENSE
build/Ravczip.targets
buildTransitive/Ravczip.targets
lib/netcoreapp2.1/Ravczip.Net.dll
lib/net461/Ravczip.Net.dll
runtimes/linux-x64/native/libravczip.so
runtimes/win-x64/native/ravczip.dll
runtimes/win-x86/native/ravczip.dll
build/native/include/ravczip.h
build/native/include/ravczip.hpp
build/native/lib/win-x64/ravczip.def
build/native/lib/win-x64/ravczip.lib
build/native/lib/win-x86/ravczip.def
build/native/lib/win-x86/ravczip.lib"
  [ "$(unzip -Z1 "$DIST/$name" | grep -c '^package/services/metadata/core-properties/[0-9a-f]*\.psmdcp$')" = 1 ] ||
    fail "$name does not hold one core properties part"
  [ "$(unzip -p "$DIST/$name" Ravczip.nuspec | sed -n 's|.*<version>\(.*\)</version>.*|\1|p')" = "$VERSION" ] ||
    fail "$name's nuspec does not give the version $VERSION"
  package=$(nuget_restore_layout "$DIST/$name" "$ROOT/nuget/packages")
  "$PYTHON" tests/csharp/check_framework_references.py "$package/lib/net461/Ravczip.Net.dll" \
    packaging/nuget/net461-references.txt >&2 || fail "$name: lib/net461/Ravczip.Net.dll uses more than .NET Framework 4.6.1 has"
  ! grep -q '@[A-Z_]*@' "$package/README.md" || fail "$name's README.md keeps a placeholder"
  nuget_mono_host "$package" "$host"
  (
    unset RAVCZIP_LIBRARY LD_LIBRARY_PATH MONO_PATH
    cd "$host"
    # Another libravczip.so on the search path: the package's comes first.
    LD_LIBRARY_PATH=$(dirname "$unpacked_library") nuget_check_host "release: Mono, package beside the program" \
      "$ROOT/nuget/beside.zip" "" "$(readlink -f runtimes/linux-x64/native/libravczip.so)" mono PackageHost.exe
    rm -rf runtimes Ravczip.Net.dll
    MONO_PATH=$package/lib/net461 nuget_check_host "release: Mono, package as restored" "$ROOT/nuget/restored.zip" \
      "$ROOT/nuget/beside.zip" "$(readlink -f "$package/runtimes/linux-x64/native/libravczip.so")" mono PackageHost.exe
    RAVCZIP_LIBRARY=$unpacked_library MONO_PATH=$package/lib/net461 nuget_check_host \
      "release: Mono, RAVCZIP_LIBRARY before the package" "$ROOT/nuget/variable.zip" "" "$(readlink -f "$unpacked_library")" \
      mono PackageHost.exe
  )
  check_nuget_install "$name"
}

# Debian's nuget (NuGet 2.8 on Mono) unpacks the package as it does for a
# packages.config project, leaving out any part without a content type:
# every file of the package must come out, all but the packaging's own parts
# and the manifest, which stays inside the .nupkg that nuget keeps beside. tests/csharp/FrameworkHost.csproj,
# a .NET Framework 4.6.1 program that references the installed lib/net461/
# and imports its build/Ravczip.targets, is built by Mono's xbuild: its bin/
# holds the package's runtimes/, from which the program loads the library.
check_nuget_install() {
  local name=$1 installed=$ROOT/nuget/installed folder=$ROOT/nuget/xbuild
  rm -rf "$installed" "$folder"
  mkdir -p "$folder"
  HOME=$ROOT/nuget/home logged_run "$ROOT/nuget/install.log" nuget install "$NUGET_ID" -Version "$VERSION" \
    -Source "$DIST" -OutputDirectory "$installed" -NoCache -NonInteractive
  expect_listing "$name as nuget installs it" \
    "$(cd "$installed/$NUGET_ID.$VERSION" && find . -type f ! -name "$name" -printf '%P\n')" \
    "$(unzip -Z1 "$DIST/$name" | grep -v '^\[Content_Types\]\.xml$\|^_rels/\|^package/\|^[^/]*\.nuspec$')"
  cp tests/csharp/FrameworkHost.csproj tests/csharp/PackageHost.cs "$folder/"
  (cd "$folder" && logged_run "$folder/xbuild.log" xbuild /nologo /p:Packages="$installed" \
    /p:RavczipVersion="$VERSION" FrameworkHost.csproj)
  expect_listing "the runtimes/ of the xbuild program's bin/" "$(cd "$folder/bin" && find runtimes -type f)" \
    "$(unzip -Z1 "$DIST/$name" | grep '^runtimes/.*[^/]$')"
  (
    unset RAVCZIP_LIBRARY LD_LIBRARY_PATH MONO_PATH
    cd "$folder/bin"
    nuget_check_host "release: a .NET Framework 4.6.1 project built by xbuild, the package installed by nuget" \
      "$ROOT/nuget/xbuild.zip" "$ROOT/nuget/beside.zip" "$(readlink -f runtimes/linux-x64/native/libravczip.so)" \
      mono PackageHost.exe
  )
}

# Unpacks the bindings' packages under $ROOT/packages and checks what each
# holds: the modules, metadata and licence, the marker of inline types
# (py.typed, the npm package's index.d.ts), and the library of every
# platform in its place.
unpack_bindings_packages() {
  local packages=$ROOT/packages wheel platform library modules classes
  mkdir -p "$packages"
  modules=$(cd bindings/python && ls ravczip/*.py ravczip/py.typed)
  for wheel in "${WHEELS[@]}"; do
    platform=${wheel#"ravczip-$VERSION-py3-none-"}
    platform=${platform%.whl}
    library=ravczip/ravczip.dll
    [ "$platform" != "$LINUX_WHEEL_PLATFORM" ] || library=ravczip/libravczip.so
    expect_listing "$wheel" "$(unzip -Z1 "$DIST/$wheel")" "$modules
$library
$(printf "ravczip-$VERSION.dist-info/%s\n" LICENSE METADATA WHEEL top_level.txt RECORD)"
    unzip -q "$DIST/$wheel" -d "$packages/$platform"
    grep -qx "Version: $VERSION" "$packages/$platform/ravczip-$VERSION.dist-info/METADATA" ||
      fail "$wheel's METADATA does not give the version $VERSION"
    # A compressed tag set (a.b) is one Tag line per tag.
    [ "$(sed -n 's/^Tag: //p' "$packages/$platform/ravczip-$VERSION.dist-info/WHEEL")" = \
      "$(printf 'py3-none-%s\n' ${platform//./ })" ] ||
      fail "$wheel's WHEEL does not give the tags of py3-none-$platform"
    grep -qx "Root-Is-Purelib: false" "$packages/$platform/ravczip-$VERSION.dist-info/WHEEL" ||
      fail "$wheel calls itself pure Python although it carries a library"
  done

  expect_listing "$NPM_TARBALL" "$(tar -tzf "$DIST/$NPM_TARBALL")" "$(printf 'package/%s\n' \
    LICENSE README.md index.js index.d.ts package.json prebuilds/linux-x64/libravczip.so prebuilds/win32-x64/ravczip.dll \
    prebuilds/win32-ia32/ravczip.dll)"
  mkdir -p "$packages/npm"
  tar -xzf "$DIST/$NPM_TARBALL" -C "$packages/npm"
  "$PYTHON" - "$packages/npm/package/package.json" "$VERSION" <<'EOF2' || fail "the npm package's package.json"
import json, sys
package = json.load(open(sys.argv[1]))
problems = [text for bad, text in [
    (package.get("name") != "ravczip", "its name is not ravczip"),
    (package.get("version") != sys.argv[2], "its version is not " + sys.argv[2]),
    (package.get("private", False), "it is private"),
    ("koffi" not in package.get("dependencies", {}), "it does not depend on koffi"),
    (package.get("types") != "index.d.ts", "its types are not index.d.ts"),
] if bad]
if problems:
    sys.exit("package.json: " + "; ".join(problems))
EOF2

  mkdir -p "$packages/jar"
  (cd "$packages/jar" && unzip -q "$DIST/ravczip-$VERSION.jar")
  classes=$(cd bindings/java && ls org/ravczip/*.java | sed 's/\.java$/.class/')
  expect_listing "ravczip-$VERSION.jar" "$(unzip -Z1 "$DIST/ravczip-$VERSION.jar" | grep -v '/$' | grep -v '\$.*\.class$')" \
    "$classes
META-INF/MANIFEST.MF
META-INF/maven/org.ravczip/ravczip/pom.xml
META-INF/maven/org.ravczip/ravczip/pom.properties
linux-x86-64/libravczip.so
win32-x86-64/ravczip.dll
win32-x86/ravczip.dll"
  cmp -s "$DIST/ravczip-$VERSION.pom" "$packages/jar/META-INF/maven/org.ravczip/ravczip/pom.xml" ||
    fail "ravczip-$VERSION.pom is not the pom inside the jar"
  grep -qx "version=$VERSION" "$packages/jar/META-INF/maven/org.ravczip/ravczip/pom.properties" ||
    fail "the jar's pom.properties does not give the version $VERSION"
  tr -d '\r' <"$packages/jar/META-INF/MANIFEST.MF" | grep -qx "Automatic-Module-Name: org.ravczip" ||
    fail "the jar's manifest does not name the module org.ravczip, its package"
  check_pom_coordinates "$DIST/ravczip-$VERSION.pom"
  check_pom_jna_version "$DIST/ravczip-$VERSION.pom"
}

# The pom is well-formed XML and gives, as Maven reads them, the
# coordinates that README.md names: org.ravczip:ravczip:$VERSION, a jar.
check_pom_coordinates() {
  local pom=$1 field expected found
  xmllint --noout "$pom" || fail "$(basename "$pom") is not well-formed XML"
  for field in groupId:org.ravczip artifactId:ravczip version:$VERSION packaging:jar modelVersion:4.0.0; do
    expected=${field#*:}
    found=$(xmllint --xpath "string(/*[local-name()='project']/*[local-name()='${field%%:*}'])" "$pom")
    [ "$found" = "$expected" ] || fail "$(basename "$pom") gives the ${field%%:*} '$found', not '$expected'"
  done
}

# The pom names the JNA that the jar was compiled and is tested against:
# Debian's.
check_pom_jna_version() {
  local debian named
  debian=$(unzip -p "$JNA_JAR" META-INF/MANIFEST.MF | tr -d '\r' | sed -n 's/^Bundle-Version: //p')
  named=$(sed -n '/<artifactId>jna<\/artifactId>/{n;s|^ *<version>\(.*\)</version>$|\1|p}' "$1")
  [ -n "$debian" ] && [ "$named" = "$debian" ] ||
    fail "the pom depends on JNA '$named', but $JNA_JAR is JNA '$debian'"
}

# The Linux library the packages carry: zlib and the C++ runtime inside, so
# that it needs only libc (and libm); stripped; the seven exports alone; no
# glibc newer than 2.17; the same file in every package.
check_packaged_linux_library() {
  local library=$ROOT/packages/$LINUX_WHEEL_PLATFORM/ravczip/libravczip.so needed exports
  needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | LC_ALL=C sort | tr '\n' ' ')
  # libm only while the library called into it; libc alone since.
  [ "$needed" = "libc.so.6 " ] || [ "$needed" = "libc.so.6 libm.so.6 " ] ||
    fail "the packages' Linux library needs '$needed', not just libc (and libm)"
  exports=$(nm -D --defined-only "$library" | awk '{ print $3 }' | LC_ALL=C sort | tr '\n' ' ')
  [ "${exports% }" = "$EXPORTS" ] || fail "the packages' Linux library exports '${exports% }', expected '$EXPORTS'"
  if readelf -S "$library" | grep -q '\.symtab\|\.debug'; then
    fail "the packages' Linux library is not stripped: $(readelf -S "$library" | grep -o '\.symtab\|\.debug[a-z_]*' | tr '\n' ' ')"
  fi
  same_file "$library" "$ROOT/packages/npm/package/prebuilds/linux-x64/libravczip.so" "$ROOT/packages/jar/linux-x86-64/libravczip.so"
  check_glibc_floor "$library" "$ROOT/ravczip-$VERSION-linux-x86_64/lib/libravczip.so.$VERSION"
  check_wheel_platform "$library"
}

# Each library asks for no symbol version newer than GLIBC_2.$GLIBC_FLOOR_MINOR,
# by readelf's list of its version needs; the message names the symbols of
# any newer one.
check_glibc_floor() {
  local library highest symbols
  for library in "$@"; do
    highest=$(readelf -V --wide "$library" | sed -n 's/^ *0x[0-9a-f]*: *Name: GLIBC_2\.\([0-9]*\).*/\1/p' |
      sort -n | tail -n 1)
    [ -n "$highest" ] || fail "readelf shows no GLIBC_2.N version that ${library#"$ROOT"/} needs"
    if [ "$highest" -gt "$GLIBC_FLOOR_MINOR" ]; then
      symbols=$(objdump -T "$library" | awk -v floor="$GLIBC_FLOOR_MINOR" '$0 ~ /\*UND\*/ &&
        match($0, /\(GLIBC_2\.[0-9]+/) && substr($0, RSTART + 9, RLENGTH - 9) + 0 > floor { print $NF }' | tr '\n' ' ')
      fail "${library#"$ROOT"/} needs glibc 2.$highest, above 2.$GLIBC_FLOOR_MINOR: ${symbols% }"
    fi
    echo "release: ${library#"$ROOT"/} needs glibc 2.$highest at most (2.$GLIBC_FLOOR_MINOR allowed)" >&2
  done
}

# The wheel's tag manylinux_2_N promises that the library runs with glibc
# 2.N and later: N must be the highest GLIBC_2.N among the versions the
# library asks for (17 at least, the oldest manylinux_2_N tag pip knows),
# and nothing but glibc's versions may be asked for.
check_wheel_platform() {
  local library=$1 versions highest claimed symbols
  versions=$(readelf -V "$library" | sed -n '/\.gnu\.version_r/,$s/^ *0x[0-9a-f]*: *Name: \([^ ]*\) .*/\1/p')
  [ -n "$versions" ] || fail "readelf shows no version needs of $library"
  if printf '%s\n' "$versions" | grep -qv '^GLIBC_2\.[0-9.]*$'; then
    fail "the packages' Linux library asks for symbol versions beyond glibc's: $(printf '%s\n' "$versions" | grep -v '^GLIBC_' | tr '\n' ' ')"
  fi
  highest=$(printf '%s\n' "$versions" | sed 's/^GLIBC_2\.\([0-9]*\).*/\1/' | sort -n | tail -n 1)
  symbols=$(objdump -T "$library" | awk -v v="(GLIBC_2.$highest)" '$0 ~ /\*UND\*/ && index($0, v) { print $NF }' | tr '\n' ' ')
  claimed=${LINUX_WHEEL_PLATFORM%%.*}
  claimed=${claimed#manylinux_2_}
  claimed=${claimed%_x86_64}
  [ "$highest" -ge 17 ] || highest=17
  # pip releases from before manylinux_2_N know glibc 2.17 as manylinux2014.
  [ "$claimed" != 17 ] || [ "$LINUX_WHEEL_PLATFORM" = manylinux_2_17_x86_64.manylinux2014_x86_64 ] ||
    fail "$LINUX_WHEEL claims glibc 2.17 without the tag manylinux2014_x86_64 beside manylinux_2_17_x86_64"
  [ "$claimed" = "$highest" ] ||
    fail "$LINUX_WHEEL says manylinux_2_$claimed, but its library asks for glibc 2.$highest at most (${symbols% })"
  echo "release: $LINUX_WHEEL: its library asks for glibc 2.$highest at most (${symbols% }), as its tag says" >&2
}

same_file() {
  local first=$1 other
  shift
  for other in "$@"; do
    cmp -s "$first" "$other" || fail "${other#"$ROOT"/} differs from ${first#"$ROOT"/}"
  done
}

# The packages carry the very DLLs that the Windows archives ship.
check_packaged_dlls() {
  local packages=$ROOT/packages
  same_file "$ROOT/ravczip-$VERSION-windows-x86_64/bin/ravczip.dll" "$packages/win_amd64/ravczip/ravczip.dll" \
    "$packages/npm/package/prebuilds/win32-x64/ravczip.dll" "$packages/jar/win32-x86-64/ravczip.dll"
  same_file "$ROOT/ravczip-$VERSION-windows-i686/bin/ravczip.dll" "$packages/win32/ravczip/ravczip.dll" \
    "$packages/npm/package/prebuilds/win32-ia32/ravczip.dll" "$packages/jar/win32-x86/ravczip.dll"
}

# Runs a host of an installed package (the command after the first two
# arguments, given the archive to write) with RAVCZIP_LIBRARY unset: once
# with nothing in LD_LIBRARY_PATH, once with the unpacked Linux tree's
# library there, which the package's own must still come before. Checks the
# archive and that the host reports the library as coming from expected.
package_host() {
  local what=$1 expected=$2 zip loaded search environment
  shift 2
  for search in "" "$ROOT/ravczip-$VERSION-linux-x86_64/lib"; do
    zip=$ROOT/packages/$(printf '%s' "$what" | tr -c 'A-Za-z0-9.\n' '-')${search:+-searched}.zip
    environment=(-u RAVCZIP_LIBRARY -u LD_LIBRARY_PATH)
    [ -z "$search" ] || environment+=(LD_LIBRARY_PATH="$search")
    loaded=$(cd "$ROOT" && env "${environment[@]}" "$@" "$zip") ||
      fail "$what could not build an archive${search:+ with $search in LD_LIBRARY_PATH}"
    [ "$loaded" = "$expected" ] ||
      fail "$what loaded $loaded, not its own $expected${search:+, with $search in LD_LIBRARY_PATH}"
    unzip -tq "$zip" >/dev/null || fail "unzip rejects the archive of $what"
    [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "$what: wrong content"
  done
}

# Debian's python3 and every other Python 3 on the PATH, each once (by the
# interpreter it runs), that can make a virtual environment with pip.
wheel_pythons() {
  local candidate seen=" " real
  for candidate in "$PYTHON" $(type -ap python3) $(compgen -c | grep -x 'python3\.[0-9]*' | sort -u); do
    real=$("$candidate" -c 'import os, sys, venv, ensurepip; print(os.path.realpath(sys.executable))' 2>/dev/null) ||
      continue
    case "$seen" in *" $real "*) continue ;; esac
    seen="$seen$real "
    echo "$candidate"
  done
}

# The Linux wheel, installed offline with pip into a fresh venv of each
# Python (no system site packages), loads the library it carries.
check_wheel_installs() {
  local python count=0 venv site
  while read -r python; do
    count=$((count + 1))
    venv=$ROOT/wheel-venv-$count
    "$python" -m venv "$venv" || fail "$python could not make a venv"
    "$venv/bin/pip" install -q --no-index "$DIST/$LINUX_WHEEL" >/dev/null ||
      fail "pip of $python could not install $LINUX_WHEEL offline"
    site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
    package_host "$LINUX_WHEEL under $python" "$site/ravczip/libravczip.so" \
      "$venv/bin/python" "$CONSUMERS/consumer.py"
    [ "$(cd "$ROOT" && "$venv/bin/python" -c 'import ravczip; print(ravczip.__version__)')" = "$VERSION" ] ||
      fail "ravczip.__version__ of $LINUX_WHEEL is not $VERSION"
    echo "release: $LINUX_WHEEL installed and loaded its library under $python ($("$venv/bin/python" -V))" >&2
    # The installed package's own annotations (py.typed): mypy takes
    # nothing from the source tree here.
    if [ "$count" -eq 1 ]; then
      (sample=$PWD/tests/python/typed_sample.py && cd "$ROOT" &&
        mypy --strict --no-incremental --python-executable "$venv/bin/python" "$sample" >"$venv.mypy.log" 2>&1) ||
        fail "mypy --strict does not pass the sample with the types of the installed $LINUX_WHEEL: $(cat "$venv.mypy.log")"
      echo "release: mypy --strict checks tests/python/typed_sample.py against the installed $LINUX_WHEEL" >&2
    fi
  done < <(wheel_pythons)
  [ "$count" -gt 0 ] || fail "no Python here can make a venv"
}

# The npm package, installed into a fresh folder with koffi from the npm
# registry, loads its prebuilt library.
check_npm_install() {
  local folder=$ROOT/packages/npm-host
  command -v npm >/dev/null || fail "npm is not on the PATH"
  mkdir -p "$folder"
  (cd "$folder" && npm install --no-audit --no-fund --loglevel=error "$DIST/$NPM_TARBALL" >/dev/null) ||
    fail "npm could not install $NPM_TARBALL"
  cp "$CONSUMERS/consumer.js" "$folder/"
  package_host "$NPM_TARBALL" "$folder/node_modules/ravczip/prebuilds/linux-x64/libravczip.so" \
    node "$folder/consumer.js"
}

# A Java host with nothing but JNA and the jar on its class path loads the
# library the jar carries.
check_jar_host() {
  local jar=$DIST/ravczip-$VERSION.jar
  package_host "ravczip-$VERSION.jar" "jar:file:$jar!/linux-x86-64/libravczip.so" \
    java -cp "$JNA_JAR:$jar" "$CONSUMERS/Consumer.java"
}

# The documented command, run from the project root in a venv of Debian's
# python3 that sees Debian's setuptools and wheel. No index is consulted.
install_python_package() {
  "$PYTHON" -m venv --system-site-packages "$ROOT/venv"
  PIP_NO_INDEX=1 "$ROOT/venv/bin/pip" install --no-build-isolation ./bindings/python >/dev/null ||
    fail "pip could not install bindings/python"
  [ "$("$ROOT/venv/bin/python" -c 'import importlib.metadata as m; print(m.version("ravczip"))')" = "$VERSION" ] ||
    fail "the Python package's version is not $VERSION"
}

# Builds an archive with the venv's module, run from a folder without the
# module, and checks that it loaded expected_library; a third argument is
# given to the module as RAVCZIP_LIBRARY.
python_builds_archive() {
  local zip=$1 expected_library=$2 environment=(-u RAVCZIP_LIBRARY) loaded
  [ $# -lt 3 ] || environment=(RAVCZIP_LIBRARY="$3")
  loaded=$(cd "$ROOT" && env "${environment[@]}" "$ROOT/venv/bin/python" "$CONSUMERS/consumer.py" "$zip") ||
    fail "the installed Python module could not build an archive"
  [ "$loaded" = "$expected_library" ] || fail "the Python module loaded $loaded, not $expected_library"
  unzip -tq "$zip" >/dev/null || fail "unzip rejects the Python module's archive"
  [ "$(unzip -p "$zip" consumer.txt)" = "installed and found" ] || fail "the Python archive's content"
}

python_names_the_three_ways() {
  local message
  if message=$(cd "$ROOT" && env -u RAVCZIP_LIBRARY "$ROOT/venv/bin/python" \
    -c 'import ravczip; ravczip.Archive()' 2>&1); then
    fail "the Python module loaded a library although none is installed"
  fi
  for way in RAVCZIP_LIBRARY "beside this module" "system's library search"; do
    printf '%s' "$message" | grep -q "$way" || fail "the load error does not mention '$way': $message"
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
  for deb in "$DIST"/*.deb; do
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
  dpkg_when_free -i "$DIST"/*.deb || fail "dpkg could not install the packages"
  check_installed_debian_packages
  trap - EXIT
  remove_debian_packages
  if ! ldconfig -p | grep -q libravczip; then
    python_names_the_three_ways
  fi
}

# One time for this build and the rebuild of check_reproducible: the
# commit's in a clone, where package.sh takes it by itself, else now.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  if is_project_clone; then SOURCE_DATE_EPOCH=$(git log -1 --format=%ct); else SOURCE_DATE_EPOCH=$(date +%s); fi
fi
export SOURCE_DATE_EPOCH
(umask 022 && RAVCZIP_MAINTAINER=$MAINTAINER bash scripts/package.sh)
LINUX_WHEEL=$(linux_wheel)
LINUX_WHEEL_PLATFORM=${LINUX_WHEEL#"ravczip-$VERSION-py3-none-"}
LINUX_WHEEL_PLATFORM=${LINUX_WHEEL_PLATFORM%.whl}
WHEELS=("$LINUX_WHEEL" "ravczip-$VERSION-py3-none-win_amd64.whl" "ravczip-$VERSION-py3-none-win32.whl")
check_package_refuses_foreign_files
check_reproducible
check_checksums
check_lintian
check_deb_listings
check_deb_run_paths
check_source_archive
check_pip_finds_only_wheels
check_unpacked_source_gives_no_archive
check_linux_archive
wine_prepare
for arch in x86_64 i686; do
  check_windows_archive "$arch"
done
unpack_bindings_packages
check_packaged_linux_library
check_packaged_dlls
check_wheel_installs
check_npm_install
check_jar_host
install_python_package
unpacked_library=$ROOT/ravczip-$VERSION-linux-x86_64/lib/libravczip.so
check_nuget_package
python_builds_archive "$ROOT/python.zip" "$unpacked_library" "$unpacked_library"
check_debian_packages
wineserver -w
echo "release: dist/ checked: checksums, lintian, listings, READMEs, consumers, Wine, the bindings' packages," \
  "Python venvs, NuGet on Mono" >&2
