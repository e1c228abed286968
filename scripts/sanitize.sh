#!/usr/bin/env bash
# Builds everything once more under build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite in it, the
# end-to-end tests included. The first report ends the offending process,
# so the test that ran it fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"

# abort() skips the leak check (it runs at exit), so the death tests of the
# fatal paths pass under it; a normal run that leaks fails at its exit.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# _GLIBCXX_ASSERTIONS adds the standard library's bounds checks on top.
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1 -D_GLIBCXX_ASSERTIONS"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" -DKORVAT_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure --timeout 1800 -j "$(nproc)"
