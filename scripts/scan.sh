#!/usr/bin/env bash
# Installs what ostrel-scan and the terminal browser need (not Qt or MPI),
# builds both in Release (the scan preset, build/scan) and scans a directory
# (default: the current one): in the browser when standard output is a
# terminal and no option is given, otherwise as ostrel-scan's report, with any
# extra arguments going to ostrel-scan. What it does goes to standard error;
# logs are in build/logs/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/progress.sh"
"$here/scripts/install-deps.sh" --scan
cd "$here"
run_step "configuring (scan preset)" build/logs/configure-scan.log cmake --preset scan
run_step "building ostrel-scan and ostrel in build/scan" build/logs/build-scan.log \
  cmake --build --preset scan
[[ $# -eq 0 ]] && set -- .
if [[ -t 1 && $# -eq 1 && $1 != -* ]]; then
  exec "$here/build/scan/ostrel" -- "$1"
fi
exec "$here/build/scan/ostrel-scan" "$@"
