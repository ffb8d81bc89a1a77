#!/usr/bin/env bash
# Set up, build everything and run every test (unit, end-to-end, fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build"
jobs="$(nproc)"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
if [[ -x "$root/scripts/fuzz.sh" ]]; then "$root/scripts/fuzz.sh"; fi
echo "all tests passed"
