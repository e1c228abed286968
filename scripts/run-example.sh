#!/usr/bin/env bash
# Usage: scripts/run-example.sh NAME
# Installs what is missing, builds korvat in Release under build/ and runs it
# in a fresh copy of examples/NAME under build/runs/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  echo "usage: $0 NAME, one of: $(cd "$root/examples" && echo *)" >&2
  exit 1
}
[ $# -eq 1 ] || usage
name="$1"
case "$name" in
  "" | . | .. | */*) usage ;;
esac
[ -d "$root/examples/$name" ] || usage

"$root/scripts/ensure-packages.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)" --target korvat

run="$root/build/runs/$name-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$root/build/runs"
mkdir "$run"
# -L copies the scripts that the example links to, so the copy stands alone.
cp -RL "$root/examples/$name/." "$run/"
cd "$run"
if ! "$root/build/korvat"; then
  echo "korvat failed; the run is in $run" >&2
  exit 1
fi
echo "Results are in $run/output (progress log: $run/output/logs/korvat_main.log)"
