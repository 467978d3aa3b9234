#!/usr/bin/env bash
# Builds build/lumetra (Linux) and build-windows/Lumetra.exe (Windows, cross-compiled).
# Usage: scripts/build.sh [--linux-only]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$(nproc)"
if [ "${1:-}" != "--linux-only" ]; then
  bash scripts/build-windows.sh >/dev/null
fi
