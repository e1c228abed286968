#!/usr/bin/env bash
# Usage: bench/compare-runs.sh BEFORE AFTER [RUNS] [LEVEL]
# Runs the example economy (examples/two-agents, its level set to LEVEL,
# default 8) with the korvat binaries BEFORE and AFTER in turn, RUNS times
# each (default 3), so that both see the same load on a shared machine; prints
# every wall time, whether the two wrote the same policy files, and the ratio
# of the total wall times, BEFORE / AFTER.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  echo "usage: $0 BEFORE AFTER [RUNS] [LEVEL]" >&2
  exit 1
}
[ $# -ge 2 ] && [ $# -le 4 ] || usage
before="$(realpath "$1")"
after="$(realpath "$2")"
runs="${3:-3}"
level="${4:-8}"
[ -x "$before" ] && [ -x "$after" ] || usage
[[ "$runs" =~ ^[1-9][0-9]*$ && "$level" =~ ^[0-9]+$ ]] || usage

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Prints the wall time in seconds of one run of korvat in a fresh copy of the example.
run() {
  local dir="$scratch/$2"
  rm -rf "$dir"
  cp -RL "$root/examples/two-agents" "$dir"
  sed -i -e "2s/| *[0-9]*\$/| $level/" "$dir/input/parameters.in"
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$1" >/dev/null 2>&1) || { echo "$1 failed in $dir" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

totalBefore=0
totalAfter=0
for ((r = 1; r <= runs; ++r)); do
  tb=$(run "$before" before)
  ta=$(run "$after" after)
  echo "run $r: before ${tb} s, after ${ta} s"
  totalBefore=$(echo "$totalBefore + $tb" | bc)
  totalAfter=$(echo "$totalAfter + $ta" | bc)
done
if diff -rq "$scratch/before/output/pol" "$scratch/after/output/pol" >/dev/null; then
  echo "policy files: the same"
else
  echo "policy files: DIFFERENT"
fi
echo "level $level, $runs runs each: before / after = $(echo "scale=2; $totalBefore / $totalAfter" | bc)"
