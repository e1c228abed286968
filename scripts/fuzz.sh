#!/usr/bin/env bash
# Builds the libFuzzer executables with clang++ under build-fuzz/ and fuzzes
# each reader for a while, one process per target, all at once.
#   scripts/fuzz.sh [seconds per target] [target ...]
# New inputs go to build-fuzz/corpus/<target> (the seeds under
# fuzz/corpus/<target> are only read), crashes to build-fuzz/artifacts/<target>/,
# each run's report to build-fuzz/logs/<target>.log.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-600}"
shift || true
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for seeds in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$seeds")")
  done
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
  -DKORVAT_FUZZ=ON -DKORVAT_BUILD_TESTS=OFF -DKORVAT_BUILD_BENCH=OFF
cmake --build "$build" -j 4 --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target" "$build/logs"
  "$build/fuzz/fuzz_$target" "$build/corpus/$target" "$root/fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" >"$build/logs/$target.log" 2>&1 &
  pids+=("$!")
done

status=0
for k in "${!pids[@]}"; do
  if wait "${pids[$k]}"; then
    echo "${targets[$k]}: no crash ($(grep -h 'stat::number_of_executed_units' "$build/logs/${targets[$k]}.log" || true))"
  else
    echo "${targets[$k]}: FAILED, see $build/logs/${targets[$k]}.log"
    status=1
  fi
done
exit "$status"
