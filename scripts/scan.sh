#!/usr/bin/env bash
# Installs what is missing, builds ostrel-scan in Release and scans a directory
# (default: the current one). Extra arguments go to ostrel-scan. What it does
# goes to standard error; logs are in build/logs/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/progress.sh"
"$here/scripts/install-deps.sh"
cd "$here"
run_step "configuring (release preset)" build/logs/configure-release.log cmake --preset release
run_step "building ostrel-scan in build/release" build/logs/build-release.log \
  cmake --build --preset release --target ostrel-scan
[[ $# -eq 0 ]] && set -- .
exec "$here/build/release/ostrel-scan" "$@"
