#!/usr/bin/env bash
# Smoke run of the benchmarks: ravczip and the zlib floor on tiny inputs
# (stored entries and levels 1, 6 and 9 against zlib alone among them),
# then each binding and its language's own writers on tiny workloads, so
# the benchmarks keep building and running. Checks that every figure comes
# out and every archive reads back, never how fast. The full runs are
# scripts/bench.sh and scripts/bench-bindings.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" python3 libzip-dev libminizip-dev mono-mcs mono-runtime \
  libmono-system-io-compression4.0-cil libjna-java

BUILD=build/bench-smoke
cmake -S bench -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ravczip-bench
python3 bench/run.py --build "$BUILD" --smoke >"$BUILD/smoke-report.md"
echo "benchmark smoke report: $BUILD/smoke-report.md" >&2
python3 bench/bindings/run.py --library "$BUILD/ravczip/libravczip.so" --build "$BUILD/bindings" --smoke \
  >"$BUILD/bindings-smoke-report.md"
echo "bindings benchmark smoke report: $BUILD/bindings-smoke-report.md" >&2
