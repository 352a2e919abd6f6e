#!/usr/bin/env bash
# Installs what is missing, builds the test tree and runs every test once; ends with CTest's summary.
#
# The test tree (build-tests/) holds every library, the application and every suite, built with
# AddressSanitizer and UndefinedBehaviorSanitizer and without optimisation (which would double the
# compile time under the sanitizers), and no benchmarks. The optimised tree that scripts/run.sh,
# scripts/package.sh and the benchmarks use is build/; nothing here builds it.
# Each phase prints its time; the tests' time is CTest's "Total Test time".
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

phase_started=$SECONDS
phase_done() {
  local took=$((SECONDS - phase_started))
  printf 'test.sh: %s took %dm%02ds\n' "$1" $((took / 60)) $((took % 60))
  phase_started=$SECONDS
}

bash scripts/install-deps.sh
phase_done install

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/quillo-runtime-$(id -u)}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLO_SANITIZE=ON -DQUILLO_BUILD_BENCH=OFF
phase_done configure

cmake --build build-tests -j"$jobs"
phase_done build

# Qt's and fontconfig's own one-time allocations are not ours to chase.
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-tests --output-on-failure -j"$jobs"
