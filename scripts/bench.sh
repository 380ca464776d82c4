#!/usr/bin/env bash
# The full benchmark: ravczip beside the zlib floor and every peer writer, on
# every workload; writes docs/benchmarks.md and docs/benchmarks.png.
#   bash scripts/bench.sh            # pinned to CPU 0 (BENCH_CPU=n to change)
# Takes about 20 minutes on one core of a current x86-64 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/deps.sh

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" python3 libzip-dev libminizip-dev golang-go \
  gnuplot-nox util-linux
# Node.js 20 and Java 17 come with the machine (not necessarily from Debian).
for tool in node npm javac java; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

BUILD=build/bench
cmake -S bench -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"

# Go: standard library only; caches stay inside the build directory.
(cd bench/go && GOCACHE="$PWD/../../$BUILD/go-cache" GOPATH="$PWD/../../$BUILD/go-path" \
  GOFLAGS=-modcacherw go build -o "../../$BUILD/go-bench" .)
mkdir -p "$BUILD/java"
javac -d "$BUILD/java" bench/java/ZipBench.java
(cd bench/js && npm ci --no-audit --no-fund --silent)

python3 bench/run.py --build "$BUILD" --cpu "${BENCH_CPU:-0}" --docs docs "$@"
