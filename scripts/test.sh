#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds (g++), starts a throwaway
# PostgreSQL server, runs the unit and end-to-end tests, then builds the unit tests again with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer, runs them, and fuzzes the job reader
# and the planner for a bounded time (60 s, 30 s on two cores or fewer).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

fuzz_corpus=$(mktemp -d)
source scripts/postgres.sh
trap 'stop_test_postgres; rm -rf "$fuzz_corpus"' EXIT
start_test_postgres

echo "== unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S . -B build-asan-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
  -DDESKTOP_RENDER_SANITIZE=ON -DDESKTOP_RENDER_FUZZ=ON -DDESKTOP_RENDER_E2E=OFF \
  -DDESKTOP_RENDER_BENCH=OFF >/dev/null
cmake --build build-asan-clang -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan-clang -L unit --output-on-failure -j "$jobs" --timeout 900

fuzz_seconds=60
if [ "$jobs" -le 2 ]; then fuzz_seconds=30; fi
echo "== fuzzing the job reader and the planner for $fuzz_seconds s"
findings=build-asan-clang/fuzz-findings
mkdir -p "$findings"
if ! build-asan-clang/fuzz/render_job_fuzz -max_total_time="$fuzz_seconds" \
  -dict=fuzz/render_job.dict -artifact_prefix="$findings/" -print_final_stats=1 \
  "$fuzz_corpus" fuzz/corpus >build-asan-clang/fuzz.log 2>&1; then
  tail -n 40 build-asan-clang/fuzz.log
  echo "the fuzzer found an input that breaks a rule; it is in $findings" >&2
  exit 1
fi
grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" build-asan-clang/fuzz.log || true
