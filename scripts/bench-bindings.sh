#!/usr/bin/env bash
# The bindings benchmark: each language's ravczip binding against that
# language's own ZIP writer and against the C interface, on 65,535 tiny
# entries and one 64 MiB text entry, the languages taking turns in every
# round; writes its section of docs/benchmarks.md.
#   bash scripts/bench-bindings.sh   # pinned to CPU 0 (BENCH_CPU=n to change), the JVM
#                                    # to CPUs 0,1 (BENCH_JVM_CPUS=n,m to change)
# Extra arguments go to bench/bindings/run.py (e.g. --languages Python).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/deps.sh

ensure_packages "${RAVCZIP_BUILD_PACKAGES[@]}" python3 util-linux mono-mcs mono-runtime \
  libmono-system-io-compression4.0-cil libjna-java

BUILD=build/bench-bindings
cmake -S . -B "$BUILD/library" -DCMAKE_BUILD_TYPE=Release -DRAVCZIP_BUILD_TESTS=OFF \
  -DRAVCZIP_BUILD_TOOLS=OFF >/dev/null
cmake --build "$BUILD/library" -j "${JOBS:-$(nproc)}" --target ravczip

CPU=${BENCH_CPU:-0}
python3 bench/bindings/run.py --library "$BUILD/library/libravczip.so" --build "$BUILD" \
  --cpu "$CPU" --jvm-cpus "${BENCH_JVM_CPUS:-$CPU,$((CPU + 1))}" --docs docs/benchmarks.md "$@"
