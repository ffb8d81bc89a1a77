#!/usr/bin/env bash
# Set up, build everything and run every test (unit, end-to-end, fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" -DVANTORIL_WERROR=ON
cmake --build "$root/build"
jobs="$(nproc)"
status=0
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" || status=$?
# Tests whose npm peers were left out say so in their output, which ctest logs.
if [[ "${VANTORIL_SKIP_NPM:-0}" == 1 ]]; then
  log="$root/build/Testing/Temporary/LastTest.log"
  skipped="$(grep -c -- '^needs the npm peer .* (VANTORIL_SKIP_NPM=1)$' "$log" || true)"
  echo "skipped $skipped tests that need npm peers (VANTORIL_SKIP_NPM=1)"
fi
if ((status)); then exit "$status"; fi
if [[ -x "$root/scripts/fuzz.sh" ]]; then "$root/scripts/fuzz.sh"; fi
echo "all tests passed"
