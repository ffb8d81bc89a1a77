#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each from its seed
# corpus (fuzz/corpus/TARGET) and the corpus kept from earlier runs
# (build/fuzz/corpus/TARGET). VANTORIL_FUZZ_SECONDS (default 120) is the time for
# all targets together, shared evenly; name targets to run only those, e.g.
#   VANTORIL_FUZZ_SECONDS=600 scripts/fuzz.sh terminal_screen
# Fails on any crash, sanitizer report, leak, time-out or failed check; the input
# that did it is left in build/fuzz as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTORIL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
budget="${VANTORIL_FUZZ_SECONDS:-120}"

all_targets=(json_text_reader provider_frames acp_messages codex_messages claude_messages mcp_server_lines
             tool_bridge_request tool_bridge_reply terminal_screen workspace_settings manager_state plans_index)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# The dictionary of each target: its own, else the JSON one.
dictionary() {
  if [[ -f "$root/fuzz/dict/$1.dict" ]]; then echo "$root/fuzz/dict/$1.dict"; else echo "$root/fuzz/dict/json.dict"; fi
}

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIL_WERROR=ON >/dev/null
cmake --build "$build"

share=$((budget / ${#targets[@]}))
if ((share < 1)); then share=1; fi
echo "fuzz: ${#targets[@]} targets, ${share}s each (VANTORIL_FUZZ_SECONDS=$budget)"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  log="$build/${target}_fuzz.log"
  mkdir -p "$corpus"
  if ! "$build/${target}_fuzz" "$corpus" "$root/fuzz/corpus/$target" \
      -dict="$(dictionary "$target")" \
      -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$build/" 2>"$log"; then
    tail -n 60 "$log" >&2
    echo "fuzz: ${target}_fuzz failed (log: $log)" >&2
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  echo "fuzz: ${target}_fuzz passed, ${runs:-?} executions"
done
