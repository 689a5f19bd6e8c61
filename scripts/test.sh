#!/usr/bin/env bash
# Installs what is missing, builds everything in the dev preset (Debug, warnings
# as errors) and runs every test. With a preset name (asan, tsan, clang), builds
# and tests that preset instead; further arguments go to ctest. The build says
# what it does on standard error, its log is in build/logs/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/progress.sh"
preset=${1:-dev}
"$here/scripts/install-deps.sh" --test
cd "$here"
run_step "configuring ($preset preset)" "build/logs/configure-$preset.log" cmake --preset "$preset"
run_step "building everything in build/$preset" "build/logs/build-$preset.log" cmake --build --preset "$preset"
ctest --preset "$preset" "${@:2}"
