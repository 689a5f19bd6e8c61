#!/usr/bin/env bash
# Side-by-side benchmark of ostrel-scan against du, gdu and ncdu on generated
# trees, warm cache and, with --cold, cold; and on wide of the scan that keeps
# files, the export and the import beside ncdu and gdu. Builds the tool and the
# tree generator in Release, generates the trees that are missing (cached in
# $OSTREL_BENCH_DIR, default /var/tmp/ostrel-bench, outside the repository), and
# for each tree prints hyperfine's medians, each ratio to ostrel-scan and the
# peak RSS of each command. Then the scaling of the walk from 1 to 8 threads on
# `wide`.
#
#   bench/run.sh [--cold] [TREE...]
#
# TREE: wide skewed hardlinks deep small wide8 /usr ... (default: all shapes
# but wide8, and /usr). wide8 holds 8 million files (about 16 GB and 8.6
# million inodes): it is made only when named, and du and ncdu are left out
# on it (each takes minutes per run), as du is from the cold runs of wide and
# skewed.
#
# --cold also runs each tree with the page cache dropped before every run
# (hyperfine --prepare), which needs root; without root it says so and skips.
# A virtual disk cached by its host gives cold figures that move by up to 2x
# from one run to the next: compare ratios within one table only.
#
# Environment: OSTREL_BENCH_RUNS (warm runs, default 5), OSTREL_BENCH_COLD_RUNS
# (default 5), OSTREL_BENCH_CPUS (a CPU list for taskset, such as 0,1: every
# command runs on those cores only), OSTREL_BENCH_FLOOR (a bare walker binary
# taking --threads N DIR, compared with 8, 32 and 64 threads).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${OSTREL_BENCH_DIR:-/var/tmp/ostrel-bench}
runs=${OSTREL_BENCH_RUNS:-5}
cold_runs=${OSTREL_BENCH_COLD_RUNS:-5}
cpus=${OSTREL_BENCH_CPUS:-}
floor=${OSTREL_BENCH_FLOOR:-}

cold=false
trees=()
for arg in "$@"; do
  case "$arg" in
    --cold) cold=true ;;
    *) trees+=("$arg") ;;
  esac
done
[[ ${#trees[@]} -eq 0 ]] && trees=(wide skewed hardlinks deep small /usr)

if $cold && [[ $(id -u) -ne 0 ]]; then
  echo "bench/run.sh: --cold drops the page cache, which needs root; skipping the cold comparisons" >&2
  cold=false
fi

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
pin=""
if [[ -n "$cpus" ]]; then pin="taskset -c $cpus "; fi

mkdir -p "$cache"
path_of() { [[ "$1" == /* ]] && echo "$1" || echo "$cache/$1"; }
for t in "${trees[@]}"; do
  [[ "$t" == /* ]] && continue
  if [[ ! -e "$cache/$t/.complete" ]]; then
    if [[ "$t" == wide8 ]]; then
      # 8,000,000 files and about 550,000 folders, most of them sparse.
      avail_kib=$(df -Pk "$cache" | awk 'NR == 2 {print $4}')
      avail_inodes=$(df -Pi "$cache" | awk 'NR == 2 {print $4}')
      if [[ $avail_kib -lt $((18 * 1024 * 1024)) || $avail_inodes -lt 8700000 ]]; then
        echo "bench/run.sh: wide8 needs about 18 GB and 8.7 million inodes in $cache;" \
          "there are $((avail_kib / 1024 / 1024)) GB and $avail_inodes inodes" >&2
        exit 1
      fi
    fi
    rm -rf "${cache:?}/$t"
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

commands_for() {  # the commands compared on tree $1 (a path), warm or cold ($2)
  local dir=$1 mode=$2 big=false
  [[ "$dir" == */wide || "$dir" == */skewed || "$dir" == */wide8 ]] && big=true
  echo "$scan $dir"
  if [[ $mode == warm ]]; then echo "$scan --tree-json /dev/null $dir"; fi
  # du takes 10 s and more on the big trees cold, and minutes on wide8.
  if [[ "$dir" != */wide8 && ($mode == warm || $big == false) ]]; then echo "du -s -B1 $dir"; fi
  echo "gdu -n -p -s $dir"
  if [[ $mode == warm && "$dir" != */wide8 ]]; then echo "ncdu -0 -o /dev/null $dir"; fi
  if [[ -n "$floor" ]]; then
    for n in 8 32 64; do echo "$floor --threads $n $dir"; done
  fi
}

# Prints one table: hyperfine's medians and ratios to the first command, and
# each command's peak RSS (taken warm; a cold table has no RSS column).
table() {
  local mode=$1 dir=$2
  local -a cmds=()
  while IFS= read -r c; do cmds+=("$pin$c"); done < <(commands_for "$dir" "$mode")
  local -a opts=(--ignore-failure)
  local n=$runs
  if [[ $mode == cold ]]; then
    n=$cold_runs
    opts+=(--prepare 'sh -c "sync; echo 3 > /proc/sys/vm/drop_caches"')
  else
    opts+=(--warmup 2)
  fi
  if [[ "$dir" == */wide8 ]]; then
    n=3
    if [[ $mode == warm ]]; then opts=(--ignore-failure --warmup 1); fi
  fi
  local json
  json=$(mktemp)
  hyperfine -N "${opts[@]}" --runs "$n" --export-json "$json" "${cmds[@]}" >/dev/null 2>&1 ||
    hyperfine "${opts[@]}" --runs "$n" --export-json "$json" "${cmds[@]}" >/dev/null
  if [[ $mode == warm ]]; then
    printf '%-52s %10s %8s %10s\n' command median ratio "peak RSS"
  else
    printf '%-52s %10s %8s %17s\n' command median ratio "min … max"
  fi
  local i=0
  while read -r median ratio low high; do
    local cmd=${cmds[$i]}
    local shown=${cmd//$bin\//}
    shown=${shown//$dir/TREE}
    if [[ -n "$floor" ]]; then shown=${shown//$floor/floor}; fi
    if [[ $mode == warm ]]; then
      printf '%-52s %9.3fs %7sx %8s MiB\n' "$shown" "$median" "$ratio" "$(rss $cmd)"
    else
      printf '%-52s %9.3fs %7sx %7.3f … %.3f\n' "$shown" "$median" "$ratio" "$low" "$high"
    fi
    i=$((i + 1))
  done < <(python3 -c "
import json
r = json.load(open('$json'))['results']
for x in r: print(x['median'], '%.2f' % (x['median'] / r[0]['median']), min(x['times']), max(x['times']))")
  rm -f "$json"
}

if [[ -n "$cpus" ]]; then echo "(every command pinned to CPUs $cpus)"; fi
for t in "${trees[@]}"; do
  dir=$(path_of "$t")
  echo
  echo "## $t"
  table warm "$dir"
  if [[ "$t" == wide || "$t" == wide8 ]]; then
    counts=$("$bin/ostrel-bench-walk" --totals "$dir")
    files=$(awk '{print $3}' <<<"$counts")
    folders=$(awk '{print $5}' <<<"$counts")
    awk -v f="$files" -v d="$folders" 'BEGIN {
      printf "memory budget: 150 B x %d folders + 8 B x %d files = %.1f MiB\n", d, f, (150 * d + 8 * f) / 1048576 }'
  fi
  if $cold; then
    echo
    echo "## $t, cold cache"
    table cold "$dir"
  fi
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
  # ncdu reads an export into its browser only on a terminal: the median of
  # five runs in a pseudo-terminal, until the totals show.
  read -r seconds mib < <("$bin/ncdu-import" "$export_file" 5 | sort -n | sed -n 3p)
  printf '%-52s %9.3fs %8s %8.1f MiB\n' "ncdu -f EXPORT (browser, pseudo-terminal)" "$seconds" "" "$mib"
done

if [[ " ${trees[*]} " == *" wide "* ]]; then
  echo
  echo "## scaling on wide (ostrel-bench-walk --threads N)"
  args=()
  for n in 1 2 4 8; do args+=("$pin$bin/ostrel-bench-walk --threads $n $(path_of wide)"); done
  hyperfine -N --warmup 1 --runs "$runs" "${args[@]}" 2>/dev/null | grep -E 'Benchmark|Time' |
    sed -e "s|$bin/||g" -e "s|$(path_of wide)|wide|g"
fi
