#!/usr/bin/env bash
# Builds Lumetra and starts the campus, portable, on a data directory of its own
# (./datos-portable). Extra arguments go to the program, for example --serve-only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
bash scripts/build.sh --linux-only
exec ./build/lumetra --portable --data-dir="$top/datos-portable" "$@"
