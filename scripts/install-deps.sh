#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a fresh Debian 12 machine.
# Safe to run again: each step is skipped when its result is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" = 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

packages=(build-essential cmake ninja-build pkg-config libssl-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev rapidjson-dev chromium fonts-dejavu-core poppler-utils
  mingw-w64 wine xz-utils curl ca-certificates xvfb xauth xdotool desktop-file-utils
  clang-14 libclang-rt-14-dev)
# Node.js may come from another source with npm bundled; Debian's npm conflicts with that.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The host builds against cpp-httplib as the single header that Debian's binary package splits.
# dpkg-source unpacks the source package with Debian's own patches applied (security fixes such
# as CVE-2023-26130), which the bare upstream tarball lacks; the version file records that, so a
# tree that still holds an unpatched header fetches it again.
third="$top/third_party"
if [ ! -f "$third/httplib/httplib.h" ] || [ ! -f "$third/httplib/DEBIAN-VERSION" ]; then
  if ! grep -rqs 'deb-src' /etc/apt/sources.list.d/ /etc/apt/sources.list; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
    else
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
        $sudo tee /etc/apt/sources.list.d/debian-src.list >/dev/null
    fi
    $sudo apt-get update -q
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source --download-only cpp-httplib >/dev/null)
  dsc=$(ls "$work"/cpp-httplib_*.dsc)
  dpkg-source -x "$dsc" "$work/src" >/dev/null
  mkdir -p "$third/httplib"
  cp "$work/src/httplib.h" "$third/httplib/httplib.h"
  cp "$work/src/LICENSE" "$third/httplib/LICENSE"
  basename "$dsc" .dsc > "$third/httplib/DEBIAN-VERSION"
  rm -rf "$work"
fi

# npm packages from the committed lock file.
if [ -f "$top/package-lock.json" ]; then
  (cd "$top" && npm ci --no-audit --no-fund --loglevel=error)
fi
