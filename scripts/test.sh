#!/usr/bin/env bash
# Runs every test: a warning-clean release build, a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the longer stages.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/deps.sh

# bsdutils brings script, a real terminal for the packer's progress tests;
# man-db and groff-base render its manual page; p7zip-full is one of the
# readers that the name-rule test asks; mypy checks the Python binding's
# annotations; epubcheck validates the packer's EPUB recipe.
ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" unzip python3 libarchive-tools p7zip-full libzip-dev mypy \
  libclang-rt-14-dev bsdutils man-db groff-base mono-mcs mono-runtime mono-utils libjna-java epubcheck
# The C# and Java binding tests. A JDK that came with the machine will do;
# Debian's is installed only when there is none.
command -v javac >/dev/null || ensure_packages default-jdk-headless

JOBS=${JOBS:-$(nproc)}
export JOBS

stage() {
  local name=$1
  shift
  echo "=== $name" >&2
  local start=$SECONDS
  "$@"
  echo "=== $name: passed in $((SECONDS - start)) s" >&2
}

build_and_test() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DRAVCZIP_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" ${CTEST_ARGS:-})
}

# The 2 GiB limit test is too slow under the sanitizers; the release build runs it.
sanitized_build_and_test() {
  CTEST_ARGS="-LE release-only" build_and_test build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DRAVCZIP_SANITIZE=address,undefined
}

stage "release build" build_and_test build/release -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc
stage "address and undefined-behaviour sanitizers" sanitized_build_and_test
stage "allocation failures: every site, plain build and memcheck" bash scripts/stages/fault.sh
stage "fuzzing: call sequences under ASan and UBSan" bash scripts/stages/fuzz.sh
stage "threads: eight at once under ThreadSanitizer" bash scripts/stages/tsan.sh
stage "coverage: line and branch coverage of src/" bash scripts/stages/coverage.sh

stage "install: into another prefix, CMake package and pkg-config consumers" bash scripts/stages/install.sh
stage "Windows DLL and packer: tables, hosts and ravczip-pack.exe under Wine" bash scripts/stages/windows.sh
stage "release: Debian packages, archives, the bindings' packages (NuGet on Mono too), checksums" bash scripts/stages/release.sh
stage "C# on .NET for Windows x64 and x86 under Wine, from the NuGet package" bash scripts/stages/windows-dotnet.sh
# After the release stage: it takes the npm tarball that package.sh wrote.
stage "Windows Node.js: the npm package's tests with node.exe under Wine, x64 and ia32" \
  bash scripts/stages/windows-node.sh
stage "Linux arm64 under qemu: the cross-built tests, the packages' library, the packer, Python, Java and Node.js" \
  bash scripts/stages/arm64.sh
stage "benchmark smoke run: ravczip, the zlib floor, the bindings" bash scripts/stages/bench-smoke.sh

echo "All tests passed." >&2
