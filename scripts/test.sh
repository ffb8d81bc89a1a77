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
# The fuzz targets build beside ctest at the lowest priority, in the time the
# window tests leave, in their own process group; they run once ctest passed.
fuzz_build_log="$root/build/fuzz-build.log"
fuzz_build=
if [[ -x "$root/scripts/fuzz.sh" ]]; then
  VANTORIL_FUZZ_BUILD_ONLY=1 setsid nice -n 19 "$root/scripts/fuzz.sh" >"$fuzz_build_log" 2>&1 &
  fuzz_build=$!
  trap 'if [[ -n "$fuzz_build" ]]; then kill -- "-$fuzz_build" 2>/dev/null || true; fi' EXIT
fi
# The benchmarks build the same way, so that none of them rots unbuilt.
bench_build_log="$root/build/bench-build.log"
setsid nice -n 19 cmake --build "$root/build" --target benchmarks >"$bench_build_log" 2>&1 &
bench_build=$!
trap 'if [[ -n "$fuzz_build" ]]; then kill -- "-$fuzz_build" 2>/dev/null || true; fi
      if [[ -n "$bench_build" ]]; then kill -- "-$bench_build" 2>/dev/null || true; fi' EXIT
status=0
ctest --test-dir "$root/build" --output-on-failure -j "$((cores + windows))" --resource-spec-file "$spec" || status=$?
# Tests whose npm peers were left out say so in their output, which ctest logs.
if [[ "${VANTORIL_SKIP_NPM:-0}" == 1 ]]; then
  log="$root/build/Testing/Temporary/LastTest.log"
  skipped="$(grep -c -- '^needs the npm peer .* (VANTORIL_SKIP_NPM=1)$' "$log" || true)"
  echo "skipped $skipped tests that need npm peers (VANTORIL_SKIP_NPM=1)"
fi
if ((status)); then exit "$status"; fi
bench_status=0
wait "$bench_build" || bench_status=$?
bench_build=
if ((bench_status)); then
  tail -n 80 "$bench_build_log" >&2
  echo "the benchmarks' build failed (log: $bench_build_log)" >&2
  exit "$bench_status"
fi
if [[ -n "$fuzz_build" ]]; then
  fuzz_status=0
  wait "$fuzz_build" || fuzz_status=$?
  fuzz_build=
  if ((fuzz_status)); then
    tail -n 80 "$fuzz_build_log" >&2
    echo "the fuzz build failed (log: $fuzz_build_log)" >&2
    exit "$fuzz_status"
  fi
  "$root/scripts/fuzz.sh"
fi
echo "all tests passed"
