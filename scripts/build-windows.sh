#!/usr/bin/env bash
# Cross-builds the Windows executable as shipped (it installs itself on a plain start),
# build-windows/Lumetra.exe, with mingw-w64.
# Usage: scripts/build-windows.sh [build folder]   (default: build-windows)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build-windows"}
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres cmake; do
  command -v "$tool" >/dev/null || { echo "build-windows: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$top" -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release -DLUMETRA_SELF_INSTALL=1
cmake --build "$build" --parallel "$(nproc)"
exe=$(find "$build" -maxdepth 2 -name Lumetra.exe -print -quit)
[ -n "$exe" ] || { echo "build-windows: no Lumetra.exe under $build" >&2; exit 1; }
[ "$exe" = "$build/Lumetra.exe" ] || cp "$exe" "$build/Lumetra.exe"
echo "$build/Lumetra.exe"
