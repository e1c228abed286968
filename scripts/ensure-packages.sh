#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running korvat need,
# but only those that are missing, so that a second run costs nothing.
set -euo pipefail

# Without valgrind CMake registers no memory-check test, and ctest passes
# without it.
packages=(libgsl-dev liblog4cpp5-dev gnuplot-nox pkg-config cmake make g++
          libgtest-dev libbenchmark-dev python3 valgrind)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
echo "Installing ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y --no-install-recommends "${missing[@]}"
