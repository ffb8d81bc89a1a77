#!/usr/bin/env bash
# Set up, build and start the program; extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"  # the npm peers include the speech recogniser's sources
"$root/scripts/configure.sh"
cmake --build "$root/build" --target vantoril
exec "$root/build/vantoril" "$@"
