#!/usr/bin/env bash
# Reports where the C++ lines changed since BASE drift from .clang-format: the
# files, then the start of the diff that clang-format would apply. It informs
# and never fails, like the config itself ("use your judgement"). BASE is by
# default where this branch left main, or the previous commit on main itself.
#
#   scripts/format-report.sh [BASE]
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

if ! command -v git-clang-format >/dev/null || ! git rev-parse -q --verify HEAD >/dev/null; then
  echo "format: no git-clang-format or no git history here; nothing checked"
  exit 0
fi
base=${1:-}
if [[ -z $base ]]; then
  for main in origin/main main; do
    base=$(git merge-base HEAD "$main" 2>/dev/null) && break
  done
  if [[ -z $base || $base == "$(git rev-parse HEAD)" ]]; then base=$(git rev-parse -q --verify HEAD~1); fi
fi
[[ -z $base ]] && { echo "format: no earlier commit to compare with"; exit 0; }

diff=$(git clang-format --diff --extensions cpp,h "$base" 2>/dev/null)
if [[ -z $diff || $diff != diff* ]]; then
  echo "format: the C++ lines changed since ${base:0:12} follow .clang-format"
  exit 0
fi
echo "format: lines changed since ${base:0:12} that clang-format would write otherwise (a report, not a failure):"
grep '^+++ b/' <<<"$diff" | sed 's|^+++ b/|  |'
echo "$diff" | head -n 60
(($(wc -l <<<"$diff") > 60)) && echo "  ... (bash scripts/format-report.sh $base shows it all; git clang-format $base applies it)"
exit 0
