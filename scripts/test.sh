#!/usr/bin/env bash
# Installs what is missing, builds both executables and runs every test: the host's unit
# tests (ctest), the JavaScript and browser tests (node --test), the Windows smoke and
# installation tests under wine, then the unit and host tests again under the sanitizers and a
# short run of the fuzzers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure --timeout 600) || status=1
node --test --test-concurrency=1 tests/ || status=1
bash scripts/wine-smoke.sh || status=1
bash scripts/wine-install.sh || status=1

# The host and its unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# folder of their own; the host's integration tests then drive that executable. Built with clang:
# at -O3, GCC's instrumentation missed a read past the end of a string that clang's reports.
sanitize_generator=()
command -v ninja >/dev/null && sanitize_generator=(-G Ninja)
if CC=clang-14 CXX=clang++-14 cmake -S . -B build-sanitize "${sanitize_generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DLUMETRA_SANITIZE=ON >/dev/null &&
    cmake --build build-sanitize --parallel "$(nproc)" >build-sanitize/build.log 2>&1; then
  (cd build-sanitize && ctest --output-on-failure --timeout 600) || status=1
  LUMETRA_BIN="$top/build-sanitize/lumetra" node --test --test-concurrency=1 tests/host/ || status=1
else
  tail -n 40 build-sanitize/build.log
  status=1
fi
# A short run of every fuzz target over its seeds and kept crashers, so they keep building and
# finding nothing.
bash fuzz/run.sh 8 || status=1
exit $status
