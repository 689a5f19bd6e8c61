#!/usr/bin/env bash
# Installs what is missing, builds ostrel-scan in Release and scans a directory
# (default: the current one). Extra arguments go to ostrel-scan.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/install-deps.sh"
(cd "$here" && cmake --preset release >/dev/null && cmake --build --preset release --target ostrel-scan >/dev/null)
[[ $# -eq 0 ]] && set -- .
exec "$here/build/release/ostrel-scan" "$@"
