#!/usr/bin/env bash
# Installs what is missing, builds both executables and runs every test: the host's unit
# tests (ctest), the JavaScript and browser tests (node --test), and the Windows smoke and
# installation tests under wine.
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
exit $status
