#!/usr/bin/env bash
# Side-by-side benchmark of ostrel-scan against du, gdu and ncdu on generated
# trees (warm cache), and on wide of the scan that keeps files, the export and
# the import beside ncdu and gdu. Builds the tool and the tree generator in Release,
# generates the trees that are missing (cached in $OSTREL_BENCH_DIR, default
# /var/tmp/ostrel-bench, outside the repository), and for each tree prints
# hyperfine's medians, each ratio to ostrel-scan and the peak RSS of each
# command. Then the scaling of the walk from 1 to 8 threads on `wide`.
#
#   bench/run.sh [TREE...]      TREE: wide skewed hardlinks deep small /usr ... (default: all shapes and /usr)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${OSTREL_BENCH_DIR:-/var/tmp/ostrel-bench}
runs=${OSTREL_BENCH_RUNS:-5}

need=()
for tool in hyperfine gdu ncdu python3; do command -v "$tool" >/dev/null || need+=("$tool"); done
[[ -x /usr/bin/time ]] || need+=(time)
if [[ ${#need[@]} -gt 0 ]]; then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo=sudo
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi
"$here/scripts/install-deps.sh"

(cd "$here" && cmake --preset bench >/dev/null && cmake --build --preset bench >/dev/null)
bin="$here/build/bench"
scan="$bin/ostrel-scan"

trees=("$@")
[[ ${#trees[@]} -eq 0 ]] && trees=(wide skewed hardlinks deep small /usr)

mkdir -p "$cache"
path_of() { [[ "$1" == /* ]] && echo "$1" || echo "$cache/$1"; }
for t in "${trees[@]}"; do
  [[ "$t" == /* ]] && continue
  if [[ ! -e "$cache/$t/.complete" ]]; then
    rm -rf "$cache/$t"
    echo "generating $t in $cache/$t ..." >&2
    "$bin/make-tree" "$t" "$cache/$t" >&2
    touch "$cache/$t/.complete"
  fi
done

rss() {  # peak resident set of a command, in MiB
  /usr/bin/time -v "$@" >/dev/null 2>/tmp/ostrel-bench-time.$$ || true
  awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' /tmp/ostrel-bench-time.$$
  rm -f /tmp/ostrel-bench-time.$$
}

for t in "${trees[@]}"; do
  dir=$(path_of "$t")
  echo
  echo "## $t"
  cmds=(
    "$scan $dir"
    "$scan --tree-json /dev/null $dir"
    "du -s -B1 $dir"
    "gdu -n -p -s $dir"
    "ncdu -0 -o /dev/null $dir"
  )
  json=$(mktemp)
  hyperfine -N --warmup 2 --runs "$runs" --ignore-failure --export-json "$json" "${cmds[@]}" >/dev/null 2>&1 ||
    hyperfine --warmup 2 --runs "$runs" --ignore-failure --export-json "$json" "${cmds[@]}" >/dev/null
  printf '%-44s %10s %8s %10s\n' command median ratio "peak RSS"
  base=$(python3 -c "import json,sys; r=json.load(open('$json'))['results']; print(r[0]['median'])" 2>/dev/null ||
         jq '.results[0].median' "$json")
  i=0
  while read -r median; do
    cmd=${cmds[$i]}
    ratio=$(awk -v m="$median" -v b="$base" 'BEGIN {printf "%.2f", m/b}')
    mem=$(rss $cmd)
    shown=${cmd//$bin\//}
    printf '%-44s %9.3fs %7sx %8s MiB\n' "${shown//$dir/TREE}" "$median" "$ratio" "$mem"
    i=$((i + 1))
  done < <(python3 -c "import json; [print(r['median']) for r in json.load(open('$json'))['results']]")
  rm -f "$json"
done

# Files kept, and the export format, beside ncdu and gdu: a scan that keeps
# files, a scan written as an export, and an export read (ncdu's export of the
# tree, made once and cached). Table as above; the ratio is to the first row.
files_table() {
  local title=$1; shift
  local cmds=("$@")
  echo
  echo "## $title"
  local json
  json=$(mktemp)
  hyperfine -N --warmup 2 --runs "$runs" --ignore-failure --export-json "$json" "${cmds[@]}" >/dev/null 2>&1
  printf '%-52s %10s %8s %10s\n' command median ratio "peak RSS"
  local base i=0
  base=$(python3 -c "import json; print(json.load(open('$json'))['results'][0]['median'])")
  while read -r median; do
    local cmd=${cmds[$i]}
    local ratio mem shown
    ratio=$(awk -v m="$median" -v b="$base" 'BEGIN {printf "%.2f", m/b}')
    mem=$(rss $cmd)
    shown=${cmd//$bin\//}
    shown=${shown//$cache\//}
    printf '%-52s %9.3fs %7sx %8s MiB\n' "$shown" "$median" "$ratio" "$mem"
    i=$((i + 1))
  done < <(python3 -c "import json; [print(r['median']) for r in json.load(open('$json'))['results']]")
  rm -f "$json"
}

for t in "${trees[@]}"; do
  [[ "$t" == wide ]] || continue
  dir=$(path_of wide)
  export_file="$cache/wide-ncdu.json"
  [[ -s "$export_file" ]] || HOME=/tmp ncdu -0 -o "$export_file" "$dir"
  scan_cmds=(
    "$scan $dir"
    "$bin/ostrel-bench-walk --keep-files $dir"
    "ncdu -0 -o /dev/null $dir"
    "gdu -n -p -o /dev/null $dir"
  )
  [[ -x "$bin/ostrel" ]] && scan_cmds+=("$bin/ostrel -o /dev/null $dir")
  files_table "wide, files kept and exported" "${scan_cmds[@]}"
  import_cmds=(
    "$bin/ostrel-bench-walk --import $export_file"
    "ncdu -0 -f $export_file -o /dev/null"
    "gdu -n -p -s -f $export_file"
  )
  [[ -x "$bin/ostrel" ]] && import_cmds+=("$bin/ostrel -f $export_file -o /dev/null")
  files_table "wide, ncdu's export ($(du -m "$export_file" | cut -f1) MB) read" "${import_cmds[@]}"
done

if [[ " ${trees[*]} " == *" wide "* ]]; then
  echo
  echo "## scaling on wide (ostrel-bench-walk --threads N)"
  args=()
  for n in 1 2 4 8; do args+=("$bin/ostrel-bench-walk --threads $n $(path_of wide)"); done
  hyperfine -N --warmup 1 --runs "$runs" "${args[@]}" 2>/dev/null | grep -E 'Benchmark|Time' |
    sed -e "s|$bin/||g" -e "s|$(path_of wide)|wide|g"
fi
