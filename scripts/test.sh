#!/usr/bin/env bash
# Set up, build everything and run every test (unit, end-to-end, fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/configure.sh" -DVANTORIL_WERROR=ON
cmake --build "$root/build"
# A test that keeps a core busy takes one of the nproc "cpus" slots; the window
# end-to-end tests mostly wait, so two a core run beside those (a sharing
# test, with two windows, takes two slots).
cores="$(nproc)"
if ((cores < 2)); then cores=2; fi  # a test may ask for two slots
windows=$((2 * cores > 8 ? 8 : 2 * cores))  # the windows' CLIs start on the same cores
spec="$root/build/test-resources.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}], "windows": [{"id": "0", "slots": %d}]}]}\n' \
  "$cores" "$windows" >"$spec"
status=0
ctest --test-dir "$root/build" --output-on-failure -j "$((cores + windows))" --resource-spec-file "$spec" || status=$?
# Tests whose npm peers were left out say so in their output, which ctest logs.
if [[ "${VANTORIL_SKIP_NPM:-0}" == 1 ]]; then
  log="$root/build/Testing/Temporary/LastTest.log"
  skipped="$(grep -c -- '^needs the npm peer .* (VANTORIL_SKIP_NPM=1)$' "$log" || true)"
  echo "skipped $skipped tests that need npm peers (VANTORIL_SKIP_NPM=1)"
fi
if ((status)); then exit "$status"; fi
if [[ -x "$root/scripts/fuzz.sh" ]]; then "$root/scripts/fuzz.sh"; fi
echo "all tests passed"
