#!/usr/bin/env bash
# Runs every test on a fresh machine: installs what is missing, builds (g++), starts a throwaway
# PostgreSQL server, runs the unit and end-to-end tests, then builds the unit tests again with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

source scripts/postgres.sh
trap stop_test_postgres EXIT
start_test_postgres

echo "== unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 900

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
cmake -S . -B build-asan-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-19 \
  -DDESKTOP_RENDER_SANITIZE=ON -DDESKTOP_RENDER_E2E=OFF -DDESKTOP_RENDER_BENCH=OFF >/dev/null
cmake --build build-asan-clang -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan-clang -L unit --output-on-failure -j "$jobs" --timeout 900
