#!/bin/sh
# Builds everything and runs every test: unit tests, the same unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, bounded fuzzing, and the
# end-to-end transfers over the virtual cable.
set -eu
cd "$(dirname "$0")/.."
jobs="${JOBS:-4}"

# No test may reach the machine's own serial ports.
export TARNWK_COM1=/nonexistent/com1 TARNWK_COM2=/nonexistent/com2
export TARNWK_COM3=/nonexistent/com3 TARNWK_COM4=/nonexistent/com4

# Layers point one way (README, Layout).
scripts/check_layers.sh

# Every C++ file in the root .clang-format style (clang-format 14).
find src tests tools bench fuzz man cmake \( -name '*.cpp' -o -name '*.h' \) -print |
    xargs clang-format --dry-run -Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWK_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

if [ -x fuzz/run.sh ]; then
    fuzz/run.sh "${FUZZ_SECONDS:-45}"
fi
echo "All tests passed."
