#!/usr/bin/env bash
# Linux on 64-bit Arm (aarch64), cross-built here and run under user-mode
# qemu (scripts/lib/arm64.sh):
#  - a cross build with every test (build/arm64), whose tests CTest runs
#    through the emulator: the library's unit tests, the interop tests
#    (archives read by unzip, zipfile, bsdtar and libzip), the allocation
#    failure tests, the C++ wrapper's, the packer's and the examples'. Not
#    the two tests labelled release-only, which deflate 2 GiB (minutes
#    natively, far longer emulated), and not those of the bindings, scripts
#    and docs, which a cross build leaves out (tests/CMakeLists.txt);
#  - the library that packages carry (build/arm64-package): zlib and the C++
#    runtime inside, stripped, the exports alone, glibc 2.17 at most;
#  - one fixed archive built through CZIPDoActionEx with every entry's time
#    given: the arm64 library's bytes must be the x86-64 library's;
#  - the packer packing a tree that unzip and zipfile extract unchanged;
#  - the Python binding in Debian's arm64 Python, the Java binding's
#    classes, compiled here, in Debian's arm64 JVM with its JNA (sysroots
#    of Debian's arm64 packages, scripts/lib/arm64-runtimes.sh), and the
#    Node.js binding with koffi's arm64 module in npm's arm64 node: each
#    archive, every entry's time given, is extracted unchanged and is the
#    x86-64 library's through the same binding byte for byte.
# Each emulated check runs once more with the x86-64 library in place of
# the arm64 one and must fail then: one that passed would not be running
# the arm64 code. --print-pins prints the pins of the arm64 runtimes for
# the versions that Debian offers now.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
. scripts/lib/release.sh
. scripts/lib/native.sh
. scripts/lib/elf-checks.sh
. scripts/lib/arm64.sh
. scripts/lib/arm64-runtimes.sh

fail() {
  echo "arm64: $*" >&2
  exit 1
}

if [ "${1:-}" = --print-pins ]; then
  arm64_print_pins
  exit 0
fi

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" "${ARM64_PACKAGES[@]}" "${ARM64_TEST_PACKAGES[@]}" \
  unzip python3 libarchive-tools bsdutils man-db groff-base libzip-dev libjna-java
command -v javac >/dev/null || ensure_packages default-jdk-headless

JOBS=${JOBS:-$(nproc)}
WORK=$PWD/build/arm64-checks
PACKAGE_DIR=build/arm64-package
ARM64_LIBRARY=$PWD/$PACKAGE_DIR/native/libravczip.so
X64_LIBRARY=$PWD/build/arm64-x64-reference/native/libravczip.so

# Runs one step and says how long it took.
step() {
  local what=$1 start=$EPOCHREALTIME
  shift
  "$@"
  echo "arm64: $what in $(awk -v start="$start" -v now="$EPOCHREALTIME" 'BEGIN { printf "%.1f", now - start }') s" >&2
}

# An archive must extract, by unzip and by zipfile, to exactly the files of
# the folder SOURCE, below the folder PREFIX when given.
check_extraction() {
  local archive=$1 source=$2 what=$3 prefix=${4:-} out=$WORK/extracted
  unzip -tq "$archive" >/dev/null || fail "unzip -t rejects $what"
  rm -rf "$out"
  # unzip writes names beyond ASCII in the locale's character set, and
  # escapes them (#U00e9) in the C locale.
  LC_ALL=C.UTF-8 unzip -q -d "$out" "$archive" || fail "unzip cannot extract $what"
  diff -r "$source" "$out/$prefix" >&2 || fail "unzip's extraction of $what differs from $source"
  python3 tests/arm64/same_as_tree.py "$archive" "$source" $prefix >&2 ||
    fail "zipfile reads other files from $what than $source holds"
}

# The tests of a cross build with every test, through the emulator.
run_cross_tests() {
  cmake -S . -B build/arm64 --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$ARM64_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DRAVCZIP_WERROR=ON -DRAVCZIP_FAULT_TESTS=ON >/dev/null
  step "the cross build with its tests" cmake --build build/arm64 -j "$JOBS" >/dev/null
  (cd build/arm64 && step "the emulated tests" ctest --output-on-failure -j "$JOBS" -LE release-only) ||
    fail "the emulated tests failed"
}

# Some of the same tests, of those that load the shared library (of each
# kind, the quick ones: a packer test that waits for its tool's output would
# wait for its time-out), with the x86-64 one in its place; the arm64 one is
# put back whatever happens.
REFUSED_TESTS='example_c_hello|example_cpp_hello|docs_windows_example_c|interop\.archives|interop\.entry_options'
REFUSED_TESTS+='|ravczip_pack_options|CppWrapper\.AddsFromEveryKindOfByteRange'
refuse_cross_tests() {
  local library=build/arm64/libravczip.so.$VERSION count
  count=$(printf '%s\n' "$REFUSED_TESTS" | tr '|' '\n' | wc -l)
  cp -p "$library" "$WORK/libravczip.arm64"
  trap 'cp -p "$WORK/libravczip.arm64" "$PWD/build/arm64/libravczip.so.$VERSION"' EXIT
  cp "$X64_LIBRARY" "$library"
  (
    cd build/arm64
    ctest --output-on-failure -R "^($REFUSED_TESTS)\$" >"$WORK/ctest.log" 2>&1 &&
      fail "CTest passed with the x86-64 library in build/arm64"
    grep -q "^0% tests passed, $count tests failed out of $count" "$WORK/ctest.log" ||
      fail "with the x86-64 library in build/arm64, not every test that loads it failed: $(grep 'tests passed' "$WORK/ctest.log")"
    grep -q 'libravczip.so.0: cannot open shared object file' "$WORK/ctest.log" ||
      fail "with the x86-64 library in build/arm64, the tests failed, but not because they could not load it"
  )
  cp -p "$WORK/libravczip.arm64" "$library"
  trap - EXIT
  echo "arm64: the emulated tests that load the library fail with the x86-64 one, as they must" >&2
}

# The fixed archive of the C host, by the arm64 library under the emulator
# and by the x86-64 library here: the same bytes.
check_fixed_archive() {
  local dir=$WORK/fixed names
  rm -rf "$dir"
  mkdir -p "$dir/arm64" "$dir/x64" "$dir/refused"
  cp "$ARM64_LIBRARY" "$dir/arm64/libravczip.so.$VERSION_MAJOR"
  cp "$X64_LIBRARY" "$dir/x64/libravczip.so.$VERSION_MAJOR"
  cp "$X64_LIBRARY" "$dir/refused/libravczip.so.$VERSION_MAJOR"
  aarch64-linux-gnu-gcc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude tests/arm64/fixed_archive.c \
    "$ARM64_LIBRARY" -o "$dir/arm64/fixed_archive"
  gcc -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -Iinclude tests/arm64/fixed_archive.c "$X64_LIBRARY" \
    -o "$dir/x64/fixed_archive"
  mapfile -t names <"$WORK/input.names"
  (cd "$WORK/input" && LD_LIBRARY_PATH="$dir/arm64" arm64_run "$dir/arm64/fixed_archive" "$dir/arm64.zip" "${names[@]}") ||
    fail "the arm64 fixed archive host failed"
  (cd "$WORK/input" && LD_LIBRARY_PATH="$dir/x64" "$dir/x64/fixed_archive" "$dir/x64.zip" "${names[@]}") ||
    fail "the x86-64 fixed archive host failed"
  unzip -tq "$dir/arm64.zip" >/dev/null || fail "unzip -t rejects the arm64 fixed archive"
  cmp "$dir/arm64.zip" "$dir/x64.zip" >&2 ||
    fail "the arm64 library's fixed archive differs from the x86-64 library's"
  echo "arm64: the fixed archive, $(stat -c %s "$dir/arm64.zip") bytes, is the x86-64 library's byte for byte" >&2
  arm64_expect_refused "the fixed archive host" \
    env -C "$WORK/input" LD_LIBRARY_PATH="$dir/refused" qemu-aarch64-static -L "$ARM64_ROOT" \
    "$dir/arm64/fixed_archive" "$dir/refused.zip" "${names[@]}"
}

# The packer, installed as a prefix of its own, packs the input tree.
check_packer() {
  local dir=$WORK/pack
  rm -rf "$dir"
  cmake --install "$PACKAGE_DIR" --prefix "$dir/install" >/dev/null
  cp -a "$dir/install" "$dir/refused"
  cp "$X64_LIBRARY" "$dir/refused/lib/libravczip.so.$VERSION"
  [ "$(arm64_run "$dir/install/bin/ravczip-pack" --version)" = "ravczip-pack $VERSION" ] ||
    fail "the arm64 ravczip-pack --version does not print $VERSION"
  (cd "$WORK" && arm64_run "$dir/install/bin/ravczip-pack" "$dir/input.zip" input) || fail "the arm64 packer failed"
  check_extraction "$dir/input.zip" "$WORK/input" "the arm64 packer's archive" input
  echo "arm64: the packer's archive of the tree, $(stat -c %s "$dir/input.zip") bytes, extracts to the tree" >&2
  arm64_expect_refused "the packer" env -C "$WORK" qemu-aarch64-static -L "$ARM64_ROOT" \
    "$dir/refused/bin/ravczip-pack" "$dir/refused.zip" input
}

# One binding's archive of the input, every entry's time given: by the arm64
# runtime with the arm64 library, and by this machine's runtime with the
# x86-64 library, in one time zone, the same bytes.
# check_binding NAME ARM64-COMMAND... -- X64-COMMAND...
check_binding() {
  local name=$1 dir=$WORK/$1 arm64=() x64=() names
  shift
  while [ "$1" != -- ]; do
    arm64+=("$1")
    shift
  done
  shift
  x64=("$@")
  mapfile -t names <"$WORK/input.names"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$WORK/input" && TZ=UTC RAVCZIP_LIBRARY=$ARM64_LIBRARY "${arm64[@]}" "$dir/arm64.zip" "${names[@]}") >&2 ||
    fail "the $name binding failed in the arm64 runtime"
  (cd "$WORK/input" && TZ=UTC RAVCZIP_LIBRARY=$X64_LIBRARY "${x64[@]}" "$dir/x64.zip" "${names[@]}") >&2 ||
    fail "the $name binding failed in this machine's runtime"
  check_extraction "$dir/arm64.zip" "$WORK/input" "the $name binding's arm64 archive"
  cmp "$dir/arm64.zip" "$dir/x64.zip" >&2 || fail "the $name binding's arm64 archive differs from the x86-64 one's"
  echo "arm64: the $name binding's arm64 archive, $(stat -c %s "$dir/arm64.zip") bytes, is the x86-64 one's byte for byte" >&2
  arm64_expect_refused "the $name binding" env -C "$WORK/input" RAVCZIP_LIBRARY="$X64_LIBRARY" "${arm64[@]}" \
    "$dir/refused.zip" "${names[@]}"
}

check_python() {
  local root
  root=$(arm64_sysroot python "${ARM64_PYTHON_PINS[@]}")
  export PYTHONPATH=$PWD/bindings/python PYTHONDONTWRITEBYTECODE=1
  check_binding Python qemu-aarch64-static -L "$root" "$root/$ARM64_PYTHON" "$PWD/tests/arm64/binding_archive.py" -- \
    python3 "$PWD/tests/arm64/binding_archive.py"
  unset PYTHONPATH PYTHONDONTWRITEBYTECODE
}

check_java() {
  local root classes=$WORK/java-classes
  root=$(arm64_sysroot java "${ARM64_JAVA_PINS[@]}")
  rm -rf "$classes"
  # The binding's sources wherever its package puts them.
  find bindings/java -name '*.java' -print0 | xargs -0 javac -Xlint:all -Werror --release 11 \
    -cp "$root/$ARM64_JNA_JAR" -d "$classes" tests/arm64/BindingArchive.java || fail "the Java binding does not compile"
  check_binding Java qemu-aarch64-static -L "$root" "$root/$ARM64_JAVA" -cp "$root/$ARM64_JNA_JAR:$classes" BindingArchive -- \
    java -cp "/usr/share/java/jna.jar:$classes" BindingArchive
}

# The binding as a host installs it, a folder ravczip on NODE_PATH, with
# koffi from its package-lock: for arm64, npm takes koffi's arm64 module for
# --cpu=arm64, and for this machine its x86-64 one. koffi's install script
# is left out; its modules come ready in those packages.
check_node() {
  local root node cpu package
  command -v npm >/dev/null || fail "npm is not on the PATH"
  root=$(arm64_sysroot node "${ARM64_NODE_PINS[@]}")
  node=$(arm64_node)
  for cpu in arm64 x64; do
    package=$WORK/node-$cpu/ravczip
    rm -rf "$WORK/node-$cpu"
    mkdir -p "$package"
    cp bindings/node/index.js bindings/node/package.json bindings/node/package-lock.json "$package/"
    (cd "$package" && npm ci --os=linux --cpu="$cpu" --ignore-scripts --no-audit --no-fund --loglevel=error >&2) ||
      fail "npm could not install the Node.js binding's koffi for linux-$cpu"
    [ -d "$package/node_modules/@koromix/koffi-linux-$cpu" ] || fail "npm brought no koffi module for linux-$cpu"
  done
  check_binding Node.js env NODE_PATH="$WORK/node-arm64" qemu-aarch64-static -L "$root" "$node" \
    "$PWD/tests/arm64/binding_archive.js" -- env NODE_PATH="$WORK/node-x64" node "$PWD/tests/arm64/binding_archive.js"
}

rm -rf "$WORK"
mkdir -p "$WORK"
python3 tests/arm64/make_input.py "$WORK/input" >"$WORK/input.names"

run_cross_tests
step "the packages' arm64 library and the packer" arm64_library "$PACKAGE_DIR" "$ARM64_LIBRARY"
arm64_check_library "$ARM64_LIBRARY"
step "the x86-64 library to compare with" native_linux_library build/arm64-x64-reference "$X64_LIBRARY"

step "the emulated tests with the x86-64 library" refuse_cross_tests
step "the fixed archive" check_fixed_archive
step "the packer" check_packer
step "the Python binding in Debian's arm64 Python" check_python
step "the Java binding in Debian's arm64 JVM with its JNA" check_java
step "the Node.js binding in npm's arm64 node with koffi's arm64 module" check_node
