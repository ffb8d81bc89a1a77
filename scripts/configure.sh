#!/usr/bin/env bash
# Configures build/ (Ninja, RelWithDebInfo, Clang where installed); extra
# arguments go to cmake.
# A compiler cache (ccache) is used when one is installed; a fresh machine
# builds without it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Optimised unless an argument says otherwise (the test command's does).
args=(-S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTORIL_OPTIMIZE=ON)
# Clang compiles the unoptimised test programs in about half of GCC's time.
if command -v clang++ >/dev/null 2>&1; then
  args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
if command -v ccache >/dev/null 2>&1; then
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  args+=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
cmake "${args[@]}" "$@" >/dev/null
