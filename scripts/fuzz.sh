#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a bounded
# time (VANTORIL_FUZZ_SECONDS, default 60) from the seed corpus. Fails on any crash,
# sanitizer report or leak.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTORIL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${VANTORIL_FUZZ_SECONDS:-60}"

CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

corpus="$build/corpus/json_text_reader"
mkdir -p "$corpus"
echo "fuzz: json_text_reader_fuzz for ${seconds}s"
"$build/json_text_reader_fuzz" "$corpus" "$root/fuzz/corpus" \
  -dict="$root/fuzz/json.dict" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$build/" 2>"$build/json_text_reader_fuzz.log" || {
  tail -n 60 "$build/json_text_reader_fuzz.log" >&2
  echo "fuzz: json_text_reader_fuzz failed (log: $build/json_text_reader_fuzz.log)" >&2
  exit 1
}
grep -E "^(stat::number_of_executed_units|Done )" "$build/json_text_reader_fuzz.log" || true
echo "fuzz: json_text_reader_fuzz passed"
