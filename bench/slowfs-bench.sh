#!/usr/bin/env bash
# One scan of TREE served slowly (bench/slowfs-run.sh), named shortly so that
# bench/interleave.py can time several side by side:
#
#   bench/slowfs-bench.sh BUILD scan | walkN | npN
#
#   scan   ostrel-scan (one thread per core)
#   walkN  ostrel-bench-walk --threads N (the library's scan at N threads)
#   npN    mpirun -np N ostrel-scan-mpi, each rank a client of its own mount
#          and one thread per core (--bind-to none)
#
# BUILD is the bench preset's build/bench. TREE (default
# /var/tmp/ostrel-bench/small), LATENCY_US (1000) and SLOTS (8) set the file
# system; OUT, when set, is where the scan's tree JSON goes (npN: each rank
# checks, rank 0 writes).
set -euo pipefail
build=$1 what=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tree=${TREE:-/var/tmp/ostrel-bench/small}
mnt=/var/tmp/ostrel-slow
slow=("$here/slowfs-run.sh" "$build/ostrel-bench-slowfs" "$tree" "$mnt" "${LATENCY_US:-1000}" "${SLOTS:-8}" --)
out=()
[[ -z ${OUT:-} ]] || out=(--tree-json "$OUT")
case $what in
  scan) exec "${slow[@]}" "$build/ostrel-scan" "${out[@]}" "$mnt" ;;
  walk*) exec "${slow[@]}" "$build/ostrel-bench-walk" --threads "${what#walk}" "${out[@]}" "$mnt" ;;
  np*)
    exec mpirun -q --allow-run-as-root --oversubscribe --bind-to none -np "${what#np}" \
      "${slow[@]}" "$build/ostrel-scan-mpi" "${out[@]}" "$mnt"
    ;;
  *)
    echo "usage: $0 BUILD scan|walkN|npN" >&2
    exit 2
    ;;
esac
