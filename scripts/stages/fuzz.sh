#!/usr/bin/env bash
# libFuzzer on the call-sequence target (ASan and UBSan) for a fixed time, on
# a copy of the seed corpus. RAVCZIP_FUZZ_SECONDS sets the duration (60).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make clang libclang-rt-14-dev zlib1g-dev libgtest-dev pkg-config libzip-dev

JOBS=${JOBS:-$(nproc)}
DIR=build/fuzz
SECONDS_TO_RUN=${RAVCZIP_FUZZ_SECONDS:-60}
FUZZER=$DIR/tests/fuzz/ravczip_call_sequence_fuzzer

cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVCZIP_WERROR=ON -DRAVCZIP_FUZZ=ON \
  -DRAVCZIP_BUILD_TOOLS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DRAVCZIP_SANITIZE=address,undefined \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$DIR" -j "$JOBS" --target ravczip_call_sequence_fuzzer >/dev/null

# The corpus in the repository stays as it is; new units go to the copy.
rm -rf "$DIR/corpus" "$DIR/artifacts"
cp -r tests/fuzz/corpus "$DIR/corpus"
mkdir -p "$DIR/artifacts"
status=0
"$FUZZER" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -timeout=60 -print_final_stats=1 \
  -artifact_prefix="$DIR/artifacts/" "$DIR/corpus" >"$DIR/fuzz.log" 2>&1 || status=$?
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
  "$DIR/fuzz.log" >&2 || true
if [ $status -ne 0 ]; then
  tail -n 60 "$DIR/fuzz.log" >&2
  echo "fuzz: failed; the input is in $DIR/artifacts/" >&2
  exit 1
fi
