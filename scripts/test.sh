#!/usr/bin/env bash
# Installs what is missing, builds everything in the dev preset (Debug, warnings
# as errors) and runs every test. With a preset name (asan, tsan, clang), builds
# and tests that preset instead.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-dev}
"$here/scripts/install-deps.sh" --test
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" "${@:2}"
