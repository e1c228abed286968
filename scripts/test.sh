#!/usr/bin/env bash
# Installs what is missing, builds korvat in Release under build/ and runs
# every test; then builds and runs them all once more under the address and
# undefined-behaviour sanitizers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/scripts/ensure-packages.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc)"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
"$root/scripts/sanitize.sh"
