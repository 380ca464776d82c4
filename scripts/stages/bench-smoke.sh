#!/usr/bin/env bash
# Smoke run of the benchmark: ravczip and the zlib floor only, on tiny
# inputs, so the benchmark keeps building and running. Checks that every
# figure comes out, never how fast. The full run is scripts/bench.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" python3 libzip-dev libminizip-dev

BUILD=build/bench-smoke
cmake -S bench -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ravczip-bench
python3 bench/run.py --build "$BUILD" --smoke >"$BUILD/smoke-report.md"
echo "benchmark smoke report: $BUILD/smoke-report.md" >&2
