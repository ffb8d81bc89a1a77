#!/usr/bin/env bash
# Set up, build everything and run every test (unit, end-to-end, fuzz).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The Debian packages first: the fuzz targets need nothing else, and build
# beside the rest at the lowest priority from here on, in the time the npm
# install, the configure steps and the window tests leave; they run once
# ctest passed.
VANTORIL_SKIP_NPM=1 "$root/scripts/setup.sh"
# A background build takes only the time the foreground leaves. It runs in a
# session of its own (so that it can be ended as a group); where the kernel
# groups each session on its own (autogroups), nice alone does not lower it
# beside the foreground's session, so the new group's nice is set as well.
# Started with & (its pid is then the group's).
background() {
  exec setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 "$@"' background "$@"
}
fuzz_build_log="$root/build/fuzz-build.log"
fuzz_build=
mkdir -p "$root/build"
if [[ -x "$root/scripts/fuzz.sh" ]]; then
  # One compile a processor: beside the main build's, they hold memory.
  VANTORIL_FUZZ_BUILD_ONLY=1 VANTORIL_FUZZ_BUILD_JOBS="$(nproc)" background "$root/scripts/fuzz.sh" \
    >"$fuzz_build_log" 2>&1 &
  fuzz_build=$!
  trap 'if [[ -n "$fuzz_build" ]]; then kill -- "-$fuzz_build" 2>/dev/null || true; fi' EXIT
fi
"$root/scripts/setup.sh"
# The program's logic unoptimised, its hot code optimised: the build takes
# under half the time; the run command builds it all optimised again.
"$root/scripts/configure.sh" -DVANTORIL_WERROR=ON -DVANTORIL_OPTIMIZE=OFF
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
# The benchmarks build the same way, so that none of them rots unbuilt.
bench_build_log="$root/build/bench-build.log"
background cmake --build "$root/build" --target benchmarks >"$bench_build_log" 2>&1 &
bench_build=$!
trap 'if [[ -n "$fuzz_build" ]]; then kill -- "-$fuzz_build" 2>/dev/null || true; fi
      if [[ -n "$bench_build" ]]; then kill -- "-$bench_build" 2>/dev/null || true; fi' EXIT
# A fresh build has no run times of its own yet: the usual ones (two cores)
# let the longest tests start first, so that none of them is left running
# alone at the end. ctest keeps its own from then on.
costs="$root/build/Testing/Temporary/CTestCostData.txt"
if [[ ! -f "$costs" ]]; then
  mkdir -p "$(dirname "$costs")"
  cp "$root/tests/test-costs.txt" "$costs"
fi
status=0
ctest --test-dir "$root/build" --output-on-failure -j "$((cores + windows))" --resource-spec-file "$spec" || status=$?
# Tests whose npm peers were left out say so in their output, which ctest logs.
if [[ "${VANTORIL_SKIP_NPM:-0}" == 1 ]]; then
  log="$root/build/Testing/Temporary/LastTest.log"
  skipped="$(grep -c -- '^needs the npm peer .* (VANTORIL_SKIP_NPM=1)$' "$log" || true)"
  echo "skipped $skipped tests that need npm peers (VANTORIL_SKIP_NPM=1)"
fi
if ((status)); then exit "$status"; fi
# Waits for a background build; its failure ends the run with its log's tail.
finish_build() {
  local pid="$1" log="$2" what="$3" build_status=0
  wait "$pid" || build_status=$?
  if ((build_status)); then
    tail -n 80 "$log" >&2
    echo "$what failed (log: $log)" >&2
    exit "$build_status"
  fi
}
finish_build "$bench_build" "$bench_build_log" "the benchmarks' build"
bench_build=
if [[ -n "$fuzz_build" ]]; then
  finish_build "$fuzz_build" "$fuzz_build_log" "the fuzz build"
  fuzz_build=
  "$root/scripts/fuzz.sh"
fi
echo "all tests passed"
