#!/usr/bin/env bash
# Line and branch coverage of src/ from a gcc --coverage build: the unit tests
# (whatever tests/unit defines) and the allocation-failure harness in its quick
# form. Reports go to build/coverage/ (coverage.txt, branches.txt, html/).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make gcc g++ zlib1g-dev libgtest-dev pkg-config libzip-dev gcovr

JOBS=${JOBS:-$(nproc)}
DIR=build/coverage

cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=Debug -DRAVCZIP_WERROR=ON -DRAVCZIP_FAULT_TESTS=ON \
  -DRAVCZIP_BUILD_TOOLS=OFF -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc \
  -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
# Counters from an earlier run would add up with this one.
find "$DIR" -name '*.gcda' -delete
make -C "$DIR/tests/unit" -j "$JOBS" all >/dev/null
cmake --build "$DIR" -j "$JOBS" --target ravczip_fault_harness ravczip_clock_failure_test ravczip_growth_retry_test >/dev/null

echo "coverage: unit tests"
ctest --test-dir "$DIR/tests/unit" -j "$JOBS" --output-on-failure | tail -n 3
echo "coverage: fault harness (quick), the clock failure and growth under a ceiling"
"$DIR/tests/fault/ravczip_clock_failure_test"
"$DIR/tests/fault/ravczip_growth_retry_test"
pids=()
for scenario in growable-0 growable-100 fixed growable-0+5MiB options-growable-100; do
  "$DIR/tests/fault/ravczip_fault_harness" --quick --scenario="$scenario" >"$DIR/fault-$scenario.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
cat "$DIR"/fault-*.log | grep -v -e '^scenario ' -e '^every injected'
[ $status -eq 0 ] || { echo "coverage: the fault harness failed" >&2; exit 1; }

# Exception and compiler-generated branches are not the library's decisions.
# Every file of src/ is compiled once, into the core object library.
GCOVR=(gcovr --root . --object-directory "$DIR" --filter 'src/' --exclude-throw-branches
  --exclude-unreachable-branches "$DIR/CMakeFiles/ravczip_core.dir")
mkdir -p "$DIR/html"
"${GCOVR[@]}" --txt "$DIR/coverage.txt" --html-details "$DIR/html/index.html" --print-summary
"${GCOVR[@]}" --branches --txt "$DIR/branches.txt"
# The lines no test reaches, file by file.
awk 'NR > 5 && $NF != "" && $NF != "-" && $1 ~ /^src/ { print "  " $1 " missing lines: " $NF }' \
  "$DIR/coverage.txt" | grep -v 'missing lines: 100%' || true
