#!/usr/bin/env bash
# Holds the scans of one tree to one another: the tree JSON of the library's
# scan of regular files (what ostrel-scan writes) must be the same bytes at
# 1, 8 and 64 worker threads, RUNS times each, and ostrel-scan-mpi's under
# mpirun -np 1, 2 and 4 the same as ostrel-scan's. Hard links across folders
# are what could make them differ.
#
#   bench/check-same.sh BUILD_DIR TREE... [RUNS=10]
#
# BUILD_DIR holds ostrel-bench-walk, ostrel-scan and ostrel-scan-mpi (the
# bench preset's build/bench). Exit status 1 when any two differ.
set -euo pipefail
build=$1
shift
runs=${RUNS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for tree in "$@"; do
  "$build/ostrel-scan" --tree-json "$work/reference.json" "$tree" >/dev/null
  reference=$(sha256sum <"$work/reference.json")
  differ=0
  for threads in 1 8 64; do
    for ((run = 0; run < runs; ++run)); do
      "$build/ostrel-bench-walk" --threads "$threads" --tree-json "$work/walk.json" "$tree" >/dev/null
      [[ $(sha256sum <"$work/walk.json") == "$reference" ]] || { differ=$((differ + 1)); echo "$tree: $threads threads, run $run differs"; }
    done
  done
  if [[ -x "$build/ostrel-scan-mpi" ]]; then
    for ranks in 1 2 4; do
      mpirun --allow-run-as-root --oversubscribe -np "$ranks" "$build/ostrel-scan-mpi" --tree-json "$work/mpi.json" "$tree" >/dev/null
      [[ $(sha256sum <"$work/mpi.json") == "$reference" ]] || { differ=$((differ + 1)); echo "$tree: mpirun -np $ranks differs"; }
    done
  fi
  echo "$tree: $((3 * runs)) scans at 1, 8 and 64 threads and mpirun -np 1, 2, 4 against ostrel-scan: $differ differ"
  [[ $differ -eq 0 ]] || status=1
done
exit $status
