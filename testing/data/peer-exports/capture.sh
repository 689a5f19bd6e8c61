#!/usr/bin/env bash
# Captures what ncdu 1.18 and gdu 5.22 (Debian 12) write for a small fixture:
# hard links in one folder and across folders, a file with three links, a
# sparse file, a symbolic link, a name that is not UTF-8, a name with a quote
# and a backslash, a folder nobody may read and a folder left out by a rule.
# The peers run as nobody, so that the unreadable folder stays unreadable.
# Run as root; writes ncdu-1.18.json and gdu-5.22.json beside this script.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=/tmp/peer-fixture
rm -rf "$root"
mkdir -p "$root"/{a,b,c,locked,skip}
printf 'hello' >"$root/a/one"
ln "$root/a/one" "$root/a/one-link"
head -c 20480 /dev/zero >"$root/a/big"
ln "$root/a/big" "$root/b/big-link"
head -c 10000 /dev/zero >"$root/c/three"
ln "$root/c/three" "$root/a/three-2"
ln "$root/c/three" "$root/b/three-3"
ln -s one "$root/a/sym"
truncate -s 1M "$root/b/sparse"
printf 'x' >"$root/b/bad$(printf '\377')name"
printf 'q' >"$root/b/quote\"back\\slash"
printf 'secret' >"$root/locked/s"
printf 'z' >"$root/skip/z"
chmod -R a+rX "$root"
chmod 000 "$root/locked"
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp)
"${as_nobody[@]}" ncdu -o - --exclude skip "$root" >"$here/ncdu-1.18.json"
"${as_nobody[@]}" gdu -n -o - -i "$root/skip" "$root" >"$here/gdu-5.22.json"
chmod 755 "$root/locked"
rm -rf "$root"
