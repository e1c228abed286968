#!/usr/bin/env bash
# Usage: scripts/valgrind.sh [KORVAT]
# Runs korvat under valgrind's memcheck on a short run of examples/two-agents
# (five policy iterations, which do not converge, then the moments and the
# simulation) and fails on any memory error and on any definitely or
# indirectly lost byte; blocks still reachable at exit are allowed. Without an argument it first builds korvat
# with debug information under build-valgrind/; the CTest test passes the
# korvat of its own build. The run takes about 3 seconds under valgrind.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ $# -gt 1 ]; then
  echo "usage: $0 [KORVAT]" >&2
  exit 1
fi
if [ $# -eq 1 ]; then
  korvat="$(realpath "$1")"
else
  build="$root/build-valgrind"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVAT_BUILD_TESTS=OFF -DKORVAT_BUILD_BENCH=OFF
  cmake --build "$build" -j 4 --target korvat
  korvat="$build/korvat"
fi

run="$(mktemp -d /tmp/korvat-valgrind-XXXXXX)"
cp -RL "$root/examples/two-agents/." "$run/"
# Line 3 is maxIter; its value is the text after the last "|".
sed -i '3s/[^|]*$/ 5/' "$run/input/parameters.in"

# The generator scripts and gnuplot are child processes of their own and are
# not traced.
# Five iterations do not converge: korvat writes every result and ends with
# status 2; valgrind's own status for an error is 1.
cd "$run"
status=0
valgrind --leak-check=full --error-exitcode=1 --errors-for-leak-kinds=definite,indirect \
  "$korvat" > korvat.stdout || status=$?
if [ "$status" -ne 2 ]; then
  echo "korvat failed under valgrind with status $status (see its report above); the run is in $run" >&2
  exit 1
fi
cd /
rm -rf "$run"
echo "valgrind: no memory errors and no lost bytes"
