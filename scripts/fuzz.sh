#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: Clang with AddressSanitizer and
# UBSan; clang is installed when missing) and runs each for SECONDS seconds
# (default 30) on a copy of its seed corpus in a temporary folder, so that
# fuzz/corpus/ stays as committed. Fails when a target crashes, leaks, runs
# into undefined behaviour or hangs; the input that did it is kept in
# build/fuzz/artifacts/ (reproduce: build/fuzz/TARGET build/fuzz/artifacts/FILE).
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
[[ $# -gt 0 ]] && shift
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(TreeDecoderFuzz AttributeRecordsFuzz NcduExportFuzz)

"$here/scripts/install-deps.sh" --test  # clang and libclang-rt-14-dev among them
cd "$here"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Longest input per target: tree documents must be able to outgrow the
# decoder's nesting limit of 8192 levels.
declare -A maxLength=([TreeDecoderFuzz]=20000 [AttributeRecordsFuzz]=4096 [NcduExportFuzz]=16384)

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$here/build/fuzz/artifacts"
mkdir -p "$artifacts"

status=0
for target in "${targets[@]}"; do
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  cp -R "$here/fuzz/corpus/$target/." "$corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${maxLength[$target]:-4096}"
           -print_final_stats=1 -artifact_prefix="$artifacts/$target-")
  [[ -f "$here/fuzz/$target.dict" ]] && options+=(-dict="$here/fuzz/$target.dict")
  echo "=== $target: ${seconds} s on $(ls "$corpus" | wc -l) seed inputs"
  if "$here/build/fuzz/$target" "${options[@]}" "$corpus" >"$work/$target.log" 2>&1; then
    grep -E '^(Done [0-9]+ runs|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
  else
    tail -n 80 "$work/$target.log"
    echo "$target FAILED; the input that did it is in $artifacts" >&2
    status=1
  fi
done
exit $status
