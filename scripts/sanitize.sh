#!/usr/bin/env bash
# Builds the test programs with sanitizers and runs their tests, the window
# end-to-end tests left out:
#   asan: every test program, and the program they start, with AddressSanitizer
#         and UndefinedBehaviorSanitizer, in build/asan;
#   tsan: the test programs of the threaded parts with ThreadSanitizer, in
#         build/tsan.
# Any report fails the run, from a test program or from a program a test starts
# (a child's report may not fail its test): each is left in build/KIND/reports.
# Name asan or tsan to run only that one. VANTORIL_SANITIZE_JOBS (default: the
# processors this runs on) tests run at once; VANTORIL_SANITIZE_BUILD_JOBS
# (default the same) compiles.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VANTORIL_SANITIZE_JOBS:-$(nproc)}"
build_jobs="${VANTORIL_SANITIZE_BUILD_JOBS:-$jobs}"
kinds=("$@")
if ((${#kinds[@]} == 0)); then kinds=(asan tsan); fi

# The threaded parts: their folders under tests/ and the programs those hold
# (the tool endpoint and MCP server, the document server and viewer link,
# plugin processes, the discovery and sign-in workers, dictation, the terminal
# readers, and the channel, worker and processes beneath them).
tsan_folders=(base platform terminal tools document_sync features/remote_workspace features/plugins account
              features/dictation)
tsan_targets=(vantoril base_tests platform_tests terminal_tests tools_tests tool_execution_tests document_sync_tests
              remote_workspace_tests plugins_feature_tests account_tests dictation_tests)

# Libraries this program does not build and cannot instrument; only those are
# suppressed (scripts/sanitize-tsan.supp, scripts/sanitize-lsan.supp).
tsan_suppressions="$root/scripts/sanitize-tsan.supp"
lsan_suppressions="$root/scripts/sanitize-lsan.supp"

launcher=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Builds one kind; the remaining arguments are the targets (none: all).
build() {
  local kind="$1" sanitizers="$2" dir="$root/build/$1"
  shift 2
  local targets=()
  if (($#)); then targets=(--target "$@"); fi
  # GCC warns of its own instrumentation (-Wmaybe-uninitialized and the like),
  # so warnings do not fail this build; the test command's build keeps -Werror.
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIL_SANITIZE="$sanitizers" \
    -DVANTORIL_WERROR=OFF -DVANTORIL_BENCH=OFF "${launcher[@]}" >/dev/null
  echo "sanitize: building $kind ($sanitizers)"
  cmake --build "$dir" --parallel "$build_jobs" "${targets[@]}"
}

# Runs the tests of build/KIND (or of the named folders of its tests/), the
# window tests left out; fails on a failed test or on any report.
run_tests() {
  local kind="$1" dir="$root/build/$1" status=0
  shift
  local reports="$dir/reports" log="$dir/sanitize-tests.log" folders=("$@")
  rm -rf "$reports"
  mkdir -p "$reports"
  : >"$log"
  local spec="$dir/test-resources.json"
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}], "windows": [{"id": "0", "slots": 1}]}]}\n' \
    "$jobs" >"$spec"
  if ((${#folders[@]} == 0)); then folders=(.); fi
  # GLib's slice allocator hands blocks between threads out of ThreadSanitizer's
  # sight; plain malloc lets it see each block's owner. (Under LeakSanitizer the
  # slices GLib keeps to the end stay out of the leak reports.)
  local slices=
  if [[ "$kind" == tsan ]]; then slices=always-malloc; fi
  # Mesa's software driver keeps blocks its own statics point to; unloaded when
  # the last GL context goes, they would read as leaks from an unknown module.
  # Loaded for the whole run, they stay reachable; leaks of ours still show.
  local preload="${LD_PRELOAD:-}"
  local mesa=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
  if [[ "$kind" == asan && -f "$mesa" ]]; then preload="$mesa${preload:+:$preload}"; fi
  echo "sanitize: running the $kind tests (log: $log)"
  local folder test_dir
  for folder in "${folders[@]}"; do
    test_dir="$dir"
    if [[ "$folder" != . ]]; then test_dir="$dir/tests/$folder"; fi
    G_SLICE="$slices" LD_PRELOAD="$preload" \
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:verify_asan_link_order=0:log_path=$reports/asan" \
    LSAN_OPTIONS="suppressions=$lsan_suppressions:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$tsan_suppressions:log_path=$reports/tsan" \
      ctest --test-dir "$test_dir" --label-exclude window --output-on-failure -j "$jobs" \
        --resource-spec-file "$spec" >>"$log" 2>&1 || status=1
    # GCC's UBSan with ASan writes to standard error whatever log_path says:
    # ctest's log of every test's output holds those reports.
    local last="$test_dir/Testing/Temporary/LastTest.log"
    if [[ -f "$last" ]] && grep -q -E ':[0-9]+:[0-9]+: runtime error: ' "$last"; then
      grep -B4 -A20 -E ':[0-9]+:[0-9]+: runtime error: ' "$last" >"$reports/ubsan-${folder//\//-}.log"
    fi
  done
  grep -E '^[0-9]+% tests passed|^Total Test time' "$log" || true
  local found=()
  mapfile -t found < <(find "$reports" -type f -size +0 | sort)
  if ((${#found[@]})); then
    local report
    for report in "${found[@]}"; do
      echo "---- $report"
      head -n 60 "$report"
    done
    echo "sanitize: $kind: ${#found[@]} reports in $reports" >&2
    status=1
  fi
  if ((status)); then
    grep -A3 -E 'tests failed out of|The following tests FAILED' "$log" | tail -n 40 >&2 || true
    echo "sanitize: $kind failed (log: $log)" >&2
  fi
  return "$status"
}

start=$SECONDS
status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan)
      build asan address,undefined
      run_tests asan || status=1
      ;;
    tsan)
      build tsan thread "${tsan_targets[@]}"
      run_tests tsan "${tsan_folders[@]}" || status=1
      ;;
    *)
      echo "sanitize: unknown kind $kind (asan or tsan)" >&2
      exit 2
      ;;
  esac
done
outcome=clean
if ((status)); then outcome=failed; fi
echo "sanitize: $outcome in $((SECONDS - start)) s"
exit "$status"
