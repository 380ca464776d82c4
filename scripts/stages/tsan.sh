#!/usr/bin/env bash
# The thread test under ThreadSanitizer in its own build, run a few times
# since races depend on timing.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make clang libclang-rt-14-dev zlib1g-dev libgtest-dev pkg-config libzip-dev

JOBS=${JOBS:-$(nproc)}
DIR=build/tsan

cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVCZIP_WERROR=ON -DRAVCZIP_THREAD_TESTS=ON \
  -DRAVCZIP_BUILD_TOOLS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DRAVCZIP_SANITIZE=thread >/dev/null
cmake --build "$DIR" -j "$JOBS" --target ravczip_parallel_archives_test >/dev/null
for run in 1 2 3 4 5; do
  TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" \
    "$DIR/tests/threads/ravczip_parallel_archives_test"
done
