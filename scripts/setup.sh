#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12: the packages listed in
# deps/debian-packages.txt (apt) and the pinned npm peers of deps/npm (into build/npm).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < "$root/deps/debian-packages.txt"
# Node.js may come from elsewhere (for example NodeSource, which bundles npm).
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]})); then
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ "${VANTORIL_SKIP_NPM:-0}" != 1 ]]; then
  npm_dir="$root/build/npm"
  mkdir -p "$npm_dir"
  # The stamp is written only after an install succeeded, so a broken one is tried again.
  stamp="$npm_dir/.installed-package.json"
  if ! cmp -s "$root/deps/npm/package.json" "$stamp" || [[ ! -d "$npm_dir/node_modules" ]]; then
    cp "$root/deps/npm/package.json" "$npm_dir/package.json"
    echo "setup: installing npm peers into build/npm"
    # A registry hiccup fails one try; three tries a few seconds apart before giving up.
    for try in 1 2 3; do
      if (cd "$npm_dir" && npm install --no-audit --no-fund --loglevel=error); then
        cp "$npm_dir/package.json" "$stamp"
        break
      fi
      if ((try == 3)); then
        echo "setup: npm install failed three times" >&2
        exit 1
      fi
      echo "setup: npm install failed (try $try of 3); trying again" >&2
      sleep $((try * 10))
    done
  fi
fi
