#!/usr/bin/env bash
# Installs what building and testing need from Debian's archive, and nothing
# when everything is already there. Runs as root, or through sudo.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config  # compiler and build
  libsimdjson-dev                   # JSON decoding of saved trees and records
  libunistring-dev                  # Unicode widths and categories for names shown in a terminal
  libncurses-dev                    # the terminal browser (ncursesw)
  libvterm-dev                      # the tests' terminal emulator, for programs run in a pseudo-terminal
  libgtest-dev libgmock-dev         # unit tests
  libbenchmark-dev                  # micro-benchmarks
  util-linux                        # setpriv/unshare for permission and mount tests
  qt6-base-dev                      # the desktop viewer (Widgets, Test)
  fonts-dejavu-core                 # glyphs, Cyrillic ones too, for the viewer drawn offscreen
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang libclang-rt-14-dev)  # the clang preset, fuzzing (libFuzzer) and sanitizer runtimes
  packages+=(clang-format)              # the formatting report on changed lines
  packages+=(ncdu gdu)                  # peers whose export files the interchange tests read and write
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
