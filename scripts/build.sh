#!/usr/bin/env bash
# Builds build/lumetra (Linux) and build-windows/Lumetra.exe (Windows, cross-compiled).
# Usage: scripts/build.sh [--linux-only]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# The program installs itself on a plain start, as shipped; tests and scripts/run.sh pass --portable.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DLUMETRA_SELF_INSTALL=1 >/dev/null
cmake --build build --parallel "$(nproc)"
if [ "${1:-}" != "--linux-only" ]; then
  bash scripts/build-windows.sh >/dev/null
fi
