#!/usr/bin/env bash
# A folder with a million entries, too big for CI: generates it once in
# $OSTREL_BENCH_DIR (default /var/tmp/ostrel-bench, outside the repository)
# with make-hostile-tree, then scans it with the library (ostrel-bench-walk,
# totals and tree) and checks the totals against an independent count by
# find: regular files once per (device, inode), their allocated size
# (st_blocks × 512, not their length), and the folders. Prints each scan's
# time and peak memory.
#
#   bench/hostile.sh [ENTRIES]      (default 1000000)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${OSTREL_BENCH_DIR:-/var/tmp/ostrel-bench}
entries=${1:-1000000}

"$here/scripts/install-deps.sh"
cmake --preset bench -S "$here" >/dev/null
cmake --build --preset bench --target make-hostile-tree ostrel-bench-walk >/dev/null
bin="$here/build/bench"

dir="$cache/hostile-$entries"
tree="$dir/tree"
if [[ ! -e "$dir/.complete" ]]; then
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "generating $tree ..." >&2
  "$bin/make-hostile-tree" "$entries" "$tree" >&2
  touch "$dir/.complete"
fi

# The independent count. Names may hold newlines, so find ends each record with NUL.
read -r files bytes < <(find "$tree" -type f -printf '%D:%i %b\0' | sort -z -u -k1,1 |
  tr '\0' '\n' | awk '{n++; b += $2 * 512} END {printf "%.0f %.0f\n", n, b}')
folders=$(find "$tree" -type d -printf 'x' | wc -c)
expected="$bytes bytes, $files files, $folders folders, 0 denied"
echo "find:                 $expected"

status=0
for mode in --totals --tree; do
  args=("$tree")
  [[ $mode == --totals ]] && args=(--totals "$tree")
  log=$(mktemp)
  start=$(date +%s%N)
  if [[ -x /usr/bin/time ]]; then
    got=$(/usr/bin/time -v -o "$log" "$bin/ostrel-bench-walk" "${args[@]}")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f MiB", $2 / 1024}' "$log")
  else
    got=$("$bin/ostrel-bench-walk" "${args[@]}")
    rss="?"
  fi
  elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
  rm -f "$log"
  printf 'ostrel %-9s %s   (%d ms, peak %s)\n' "${mode#--}:" "$got" "$elapsed" "$rss"
  if [[ "$got" != "$expected" ]]; then
    echo "MISMATCH in $mode scan" >&2
    status=1
  fi
done
exit $status
