#!/usr/bin/env bash
# Runs one command with SOURCE served slowly (ostrel-bench-slowfs) at
# MOUNTPOINT, in a mount namespace of its own: mounted before, unmounted
# after, seen by nobody else. Under mpirun each rank so gets its own mount at
# the same path, with its own request slots, as separate clients of a network
# file system would; a single process gets the same. Every run starts with
# the kernel's caches of the mount empty. Needs root (we run as root). The
# mount namespace goes with the command, so nothing stays mounted after it.
#
#   bench/slowfs-run.sh SLOWFS SOURCE MOUNTPOINT LATENCY_US SLOTS [--stats DIR] -- COMMAND [ARG...]
#
# SLOWFS is the bench preset's build/bench/ostrel-bench-slowfs. With --stats,
# each mount writes how many calls it answered to DIR/calls.<pid>.
#   mpirun -np 4 bench/slowfs-run.sh build/bench/ostrel-bench-slowfs /var/tmp/ostrel-bench/small \
#     /var/tmp/ostrel-slow 1000 8 -- build/release/ostrel-scan-mpi /var/tmp/ostrel-slow
# Run with --install first, once, for what it needs from Debian.
set -euo pipefail
if [[ ${1:-} == --install ]]; then
  command -v fusermount3 >/dev/null && pkg-config --exists fuse3 2>/dev/null && exit 0
  apt-get install -y -q fuse3 libfuse3-dev >/dev/null || { apt-get update -q && apt-get install -y -q fuse3 libfuse3-dev; }
  exit 0
fi
if [[ -z ${OSTREL_SLOWFS_NAMESPACE:-} ]]; then
  OSTREL_SLOWFS_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset OSTREL_SLOWFS_NAMESPACE
slowfs=$1 source=$2 mountpoint=$3 latency=$4 slots=$5
shift 5
stats=()
if [[ ${1:-} == --stats ]]; then
  stats=(--stats "$2/calls.$$")
  shift 2
fi
[[ ${1:-} == -- ]] || { echo "usage: see the top of $0" >&2; exit 2; }
shift
# The scan walks no FUSE or network file system below its root (only local
# ones), so the slow mount is seen through a read-only overlay, which it
# walks; each lookup, getattr and listing of the overlay is the slow mount's.
# A read-only overlay needs two lower layers: the second is empty.
slow=$mountpoint.slow empty=$mountpoint.empty
mkdir -p "$mountpoint" "$slow" "$empty"
"$slowfs" --latency-us "$latency" --slots "$slots" --cache 3600 "${stats[@]}" "$source" "$slow" &
server=$!
# However the script ends: unmounted, and the server (which ends once its
# mount goes) waited for, so that its call counts are written.
unmount() {
  if mountpoint -q "$mountpoint"; then umount "$mountpoint" || umount -l "$mountpoint"; fi
  if mountpoint -q "$slow"; then umount "$slow" || umount -l "$slow"; fi
  wait "$server" 2>/dev/null || true
}
trap unmount EXIT
for ((i = 0; i < 500; ++i)); do
  mountpoint -q "$slow" && break
  kill -0 "$server" 2>/dev/null || { echo "$0: the slow file system did not mount" >&2; exit 1; }
  sleep 0.01
done
mountpoint -q "$slow" || { echo "$0: the slow file system did not mount in 5 s" >&2; exit 1; }
mount -t overlay ostrel-slow -o "ro,lowerdir=$slow:$empty" "$mountpoint"
status=0
"$@" || status=$?
exit $status
