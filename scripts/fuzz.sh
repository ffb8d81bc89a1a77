#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each from its seed
# corpus (fuzz/corpus/TARGET) and the corpus kept from earlier runs
# (build/fuzz/corpus/TARGET), VANTORIL_FUZZ_JOBS (default 2) at a time.
# VANTORIL_FUZZ_SECONDS (default 80) is the wall time of the whole run: every
# target runs each time, and a quarter of them, turning with each run, get a
# double share. Name targets to run only those, e.g.
#   VANTORIL_FUZZ_SECONDS=600 scripts/fuzz.sh terminal_screen
# Fails on any crash, sanitizer report, leak, time-out or failed check; the input
# that did it is left in build/fuzz as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTORIL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
budget="${VANTORIL_FUZZ_SECONDS:-80}"
jobs="${VANTORIL_FUZZ_JOBS:-2}"

all_targets=(json_text_reader provider_frames acp_messages codex_messages claude_messages mcp_server_lines
             tool_bridge_request tool_bridge_reply terminal_screen workspace_settings manager_state plans_index
             provider_version npm_package account_status sign_in_callback token_replies directory_replies
             discovery_journal update_feed gateway_frames gateway_records transport_frames peer_descriptions
             git_output claude_history codex_rollouts plan_files dictation_settings dictation_requests images
             candidate_profile credential_blobs manager_decisions document_chunks)
targets=("$@")
if ((${#targets[@]} == 0)); then targets=("${all_targets[@]}"); fi

# The dictionaries a target's own is joined with (its JSON tokens, mostly).
declare -A joined=(
  [npm_package]=json [account_status]=json [token_replies]=json [directory_replies]=json
  [discovery_journal]=json [update_feed]=json [gateway_records]=json [gateway_frames]="gateway_records json"
  [git_output]=json [claude_history]=json [codex_rollouts]=json [dictation_settings]=json
  [dictation_requests]=json [credential_blobs]=json [candidate_profile]=json [manager_decisions]=json
  [document_chunks]=json
)
dictionary() {
  local out="$build/dict/$1.dict" name
  mkdir -p "$build/dict"
  : >"$out"
  for name in "$1" ${joined[$1]:-}; do
    if [[ -f "$root/fuzz/dict/$name.dict" ]]; then cat "$root/fuzz/dict/$name.dict" >>"$out"; fi
  done
  if [[ ! -s "$out" ]]; then cat "$root/fuzz/dict/json.dict" >"$out"; fi
  echo "$out"
}

launcher=(-UCMAKE_CXX_COMPILER_LAUNCHER)
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIL_WERROR=ON "${launcher[@]}" >/dev/null
# One compile more than the processors this runs on, so that none waits for a
# file; VANTORIL_FUZZ_BUILD_JOBS says otherwise.
cmake --build "$build" --parallel "${VANTORIL_FUZZ_BUILD_JOBS:-$(($(nproc) + 1))}" --target "${targets[@]/%/_fuzz}"
# VANTORIL_FUZZ_BUILD_ONLY=1 builds the targets without running them.
if [[ "${VANTORIL_FUZZ_BUILD_ONLY:-0}" == 1 ]]; then exit 0; fi

# Which quarter of the targets gets the double share this time.
turn=0
if [[ -f "$build/fuzz-turn" ]]; then turn="$(<"$build/fuzz-turn")"; fi
echo $(((turn + 1) % 4)) >"$build/fuzz-turn"
favoured=$(((${#targets[@]} + 3) / 4))
share=$((budget * jobs / (${#targets[@]} + favoured)))
if ((share < 1)); then share=1; fi
echo "fuzz: ${#targets[@]} targets, ${jobs} at a time, ${share}s each, twice that for a quarter of them (VANTORIL_FUZZ_SECONDS=$budget)"

run_target() {
  local target="$1" seconds="$2" corpus="$build/corpus/$1" log="$build/$1_fuzz.log"
  mkdir -p "$corpus"
  if ! "$build/${target}_fuzz" "$corpus" "$root/fuzz/corpus/$target" \
      -dict="$(dictionary "$target")" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$build/" >/dev/null 2>"$log"; then
    tail -n 60 "$log" >&2
    echo "fuzz: ${target}_fuzz failed (log: $log)" >&2
    echo "$target" >>"$build/fuzz-failed"
    return 1
  fi
  echo "fuzz: ${target}_fuzz passed in ${seconds}s, $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") executions"
}

rm -f "$build/fuzz-failed"
for index in "${!targets[@]}"; do
  seconds=$share
  if (((index + turn) % 4 == 0)); then seconds=$((share * 2)); fi
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run_target "${targets[$index]}" "$seconds" &
done
wait
if [[ -f "$build/fuzz-failed" ]]; then exit 1; fi
