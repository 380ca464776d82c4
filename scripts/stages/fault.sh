#!/usr/bin/env bash
# Allocation-failure harness in a plain build of its own: every scenario is
# swept once per allocation site (fail once, fail from then on), one scenario
# per process; then memcheck runs the harness once in its quick form.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/deps.sh
ensure_packages cmake make gcc g++ zlib1g-dev libgtest-dev pkg-config libzip-dev valgrind

JOBS=${JOBS:-$(nproc)}
DIR=build/fault
HARNESS=$DIR/tests/fault/ravczip_fault_harness
SCENARIOS=(growable-0+5MiB growable-100+5MiB fixed+5MiB growable-0 growable-100 fixed options-growable-0
  options-growable-100 options-fixed)

cmake -S . -B "$DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVCZIP_WERROR=ON -DRAVCZIP_FAULT_TESTS=ON \
  -DRAVCZIP_BUILD_TOOLS=OFF -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
cmake --build "$DIR" -j "$JOBS" --target ravczip_fault_harness ravczip_clock_failure_test \
  ravczip_growth_retry_test ravczip_scratch_test >/dev/null
# The smaller allocator tests through CTest, so that one whose program was
# not built above shows as not run instead of being skipped unseen.
(cd "$DIR" && ctest -L fault -E '^fault_harness$' --output-on-failure)

# Runs the command once per scenario, JOBS at a time; prints the table in
# scenario order (failures after it) and fails when any run failed.
run_per_scenario() {
  local tag=$1
  shift
  local scenario failed=0
  rm -f "$DIR/$tag"-*
  for scenario in "${SCENARIOS[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do sleep 0.2; done
    (
      status=0
      "$@" --scenario="$scenario" >"$DIR/$tag-$scenario.log" 2>&1 || status=$?
      echo "$status" >"$DIR/$tag-$scenario.status"
    ) &
  done
  wait
  head -n 1 "$DIR/$tag-${SCENARIOS[0]}.log"
  for scenario in "${SCENARIOS[@]}"; do
    grep -E "^$(printf '%s' "$scenario" | sed 's/+/[+]/g') " "$DIR/$tag-$scenario.log" || true
  done
  for scenario in "${SCENARIOS[@]}"; do
    if [ "$(cat "$DIR/$tag-$scenario.status")" != 0 ]; then
      echo "fault: $scenario failed ($tag):" >&2
      tail -n 40 "$DIR/$tag-$scenario.log" >&2
      failed=1
    fi
  done
  return $failed
}

echo "fault: allocation-failure sweeps"
run_per_scenario sweep "$HARNESS"

# memcheck must see the shim's calls into glibc rather than replace the
# shim: nouserintercepts leaves the test binary's malloc alone.
echo "fault: the quick harness under valgrind memcheck"
run_per_scenario memcheck valgrind -q --soname-synonyms=somalloc=nouserintercepts --error-exitcode=99 \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  "$HARNESS" --quick
