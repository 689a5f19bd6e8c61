#!/usr/bin/env bash
# Installs what building needs from Debian's archive, and nothing when
# everything is already there. Runs as root, or through sudo. With --scan
# (first), only what ostrel-scan and the terminal browser need. With --test, also
# what the tests and CI's checks need; with --package, what building and
# checking the Debian packages needs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/progress.sh"

packages=(
  g++ cmake ninja-build pkg-config  # compiler and build
  libsimdjson-dev                   # JSON decoding of saved trees and records
  libunistring-dev                  # Unicode widths and categories for names shown in a terminal
  libncurses-dev                    # the terminal browser (ncursesw)
  libsqlite3-dev                    # the history of scans (one SQLite file)
  zlib1g-dev                        # compressing the files of a scan in the history
)
# The rest of the build: tests, benchmarks, the viewer and ostrel-scan-mpi.
rest=(
  libvterm-dev                      # the tests' terminal emulator, for programs run in a pseudo-terminal
  libgtest-dev libgmock-dev         # unit tests
  libbenchmark-dev                  # micro-benchmarks
  util-linux                        # setpriv/unshare for permission and mount tests
  qt6-base-dev                      # the desktop viewer (Widgets, Test)
  fonts-dejavu-core                 # glyphs, Cyrillic ones too, for the viewer drawn offscreen
  libopenmpi-dev openmpi-bin        # ostrel-scan-mpi: one scan across many ranks, and mpirun for its tests
)
[[ ${1:-} == --scan ]] || packages+=("${rest[@]}")
for option in "$@"; do
  case $option in
    --test)
      packages+=(clang libclang-rt-14-dev)  # the clang preset, fuzzing (libFuzzer) and sanitizer runtimes
      packages+=(clang-format)              # the formatting report on changed lines
      packages+=(groff-base zsh fish)       # manual pages and shell completions checked as they are read
      packages+=(ncdu gdu)                  # peers whose export files the interchange tests read and write
      packages+=(btrfs-progs)               # a btrfs image for the test of bind mounts on btrfs
      ;;
    --scan) ;;  # only what ostrel-scan and the browser need (the scan preset)
    --package)
      packages+=(dpkg-dev file)                     # CPack's Debian packages, their library dependencies
      packages+=(lintian appstream desktop-file-utils)  # checks of the packages and the viewer's desktop files
      ;;
    *) echo "usage: install-deps.sh [--scan | --test] [--package]" >&2; exit 1 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)
log=$(mktemp "${TMPDIR:-/tmp}/ostrel-install-XXXXXX.log")
run_step "updating the package lists" "$log" "${sudo[@]}" apt-get update -q
run_step "installing ${missing[*]}" "$log" \
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
rm -f "$log"
