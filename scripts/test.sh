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

# One more build, with clang, of the host, its unit tests and the fuzz targets, all under
# AddressSanitizer and UndefinedBehaviorSanitizer (at -O3, GCC's instrumentation missed a read
# past the end of a string that clang's reports). The unit tests and the host's integration tests
# run against it, then every fuzz target for a few seconds over its seeds and kept crashers, so
# the targets keep building and finding nothing.
checks=build-sanitize
checks_generator=()
command -v ninja >/dev/null && checks_generator=(-G Ninja)
if CC=clang-14 CXX=clang++-14 cmake -S . -B "$checks" "${checks_generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DLUMETRA_SANITIZE=ON -DLUMETRA_FUZZ=ON >/dev/null &&
    cmake --build "$checks" --parallel "$(nproc)" >"$checks/build.log" 2>&1; then
  (cd "$checks" && ctest --output-on-failure --timeout 600) || status=1
  LUMETRA_BIN="$top/$checks/lumetra" node --test --test-concurrency=1 tests/host/ || status=1
  LUMETRA_FUZZ_BUILD="$top/$checks" bash fuzz/run.sh 8 || status=1
else
  tail -n 40 "$checks/build.log" || true
  status=1
fi
exit $status
