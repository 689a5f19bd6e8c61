#!/usr/bin/env bash
# Builds the Debian packages (scripts/package.sh) and checks them and the
# installed library as their users would meet them, without installing
# anything into this machine:
#   - each package holds the files Debian expects where it expects them, and
#     nothing outside /usr; its version is the one of CMakeLists.txt;
#   - the programs run from the extracted packages (--version; ostrel-scan on
#     a known tree), and the manual pages carry the version;
#   - lintian finds no error; the desktop entry and the AppStream metainfo
#     validate;
#   - tests/consumer builds against an install prefix (find_package), against
#     the extracted libostrelcore-dev, through pkg-config, and with the
#     project as its subproject, and prints the known tree's totals.
#
#   tests/install/check.sh
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$source_dir"
source scripts/progress.sh
bash scripts/package.sh

tmp=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-install-check-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

version=$(sed -n 's/^project(Ostrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[[ -n $version ]] || { fail "no version in CMakeLists.txt"; exit 1; }

# --- contents -------------------------------------------------------------------
expected_files() {
  local package=$1 program
  echo "usr/share/doc/$package/copyright"
  echo "usr/share/doc/$package/changelog.gz"
  case $package in
    ostrel | ostrel-view | ostrel-mpi)
      for program in $(case $package in ostrel) echo ostrel-scan ostrel ;; ostrel-mpi) echo ostrel-scan-mpi ;;
                         *) echo ostrel-view ;; esac); do
        echo "usr/bin/$program"
        echo "usr/share/man/man1/$program.1.gz"
        echo "usr/share/bash-completion/completions/$program"
        echo "usr/share/zsh/vendor-completions/_$program"
        echo "usr/share/fish/vendor_completions.d/$program.fish"
      done
      if [[ $package == ostrel-view ]]; then
        echo usr/share/applications/org.ostrel.view.desktop
        echo usr/share/icons/hicolor/scalable/apps/org.ostrel.view.svg
        echo usr/share/metainfo/org.ostrel.view.metainfo.xml
      fi
      ;;
    libostrelcore-dev)
      # Every public header, and only those: private ones stay in src/.
      for header in include/OstrelCore/*.h; do echo "usr/$header"; done
      echo usr/include/OstrelCore/Version.h
      echo "usr/lib/$multiarch/libOstrelCore.a"
      echo "usr/lib/$multiarch/pkgconfig/ostrelcore.pc"
      for file in OstrelCoreConfig OstrelCoreConfigVersion OstrelCoreTargets OstrelCoreTargets-release; do
        echo "usr/lib/$multiarch/cmake/OstrelCore/$file.cmake"
      done
      ;;
  esac
}

# ostrel-mpi is made where the build found MPI, and then must be right.
packages=(ostrel ostrel-view libostrelcore-dev)
[[ -x build/package/ostrel-scan-mpi ]] && packages+=(ostrel-mpi)
declare -A deb
for package in "${packages[@]}"; do
  deb[$package]=build/packages/${package}_${version}_$(dpkg --print-architecture).deb
  file=${deb[$package]}
  if [[ ! -f $file ]]; then
    fail "no package $file"
    continue
  fi
  [[ $(dpkg-deb -f "$file" Version) == "$version" ]] || fail "$package has version $(dpkg-deb -f "$file" Version), not $version"
  listed=$(dpkg-deb -c "$file" | awk '{print $6}' | sed 's|^\./||; /\/$/d' | sort)
  problems=$(diff <(expected_files "$package" | sort) <(printf '%s\n' "$listed") | sed -n 's/^</  missing:/p; s/^>/  unexpected:/p')
  if [[ -n $problems ]]; then
    fail "the contents of $package:"$'\n'"$problems"
  else
    ok "$package $version holds its $(wc -l <<<"$listed") files where Debian expects them"
  fi
done
for package in ostrel ostrel-view ${deb[ostrel-mpi]:+ostrel-mpi}; do
  depends=$(dpkg-deb -f "${deb[$package]}" Depends)
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "$package depends on [$depends]: no computed library dependencies"
done
[[ $(dpkg-deb -f "${deb[ostrel-view]}" Depends) == *libqt6widgets6* ]] || fail "ostrel-view does not depend on Qt Widgets"
[[ $(dpkg-deb -f "${deb[ostrel]}" Depends) == *libncursesw6* ]] || fail "ostrel does not depend on ncursesw"
if [[ -n ${deb[ostrel-mpi]:-} ]]; then
  depends=$(dpkg-deb -f "${deb[ostrel-mpi]}" Depends)
  [[ $depends == *libopenmpi* && $depends == *openmpi-bin* && $depends == *"ostrel (= $version)"* ]] ||
    fail "ostrel-mpi depends on [$depends], not on Open MPI's library, openmpi-bin and ostrel $version"
fi
[[ $(dpkg-deb -f "${deb[libostrelcore-dev]}" Depends) == *libsimdjson-dev*libsqlite3-dev*libunistring-dev*zlib1g-dev* ]] ||
  fail "libostrelcore-dev does not depend on the -dev packages of the libraries it links"

# --- the programs, run from the extracted packages ---------------------------------
root=$tmp/root
for package in "${!deb[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done

# A known tree: a hard link counted once, a sparse file taking no space, a
# symbolic link; a tab in its name, which a terminal gets escaped.
tree=$tmp/$'known\ttree'
mkdir -p "$tree/a/b"
head -c 100000 /dev/urandom >"$tree/a/data"
ln "$tree/a/data" "$tree/a/b/link"
truncate -s 10M "$tree/sparse"
printf x >"$tree/a/b/small"
ln -s data "$tree/a/symlink"
read -r files bytes < <(find "$tree" -type f -printf '%i %b\n' | sort -u | awk '{n++; s += $2 * 512} END {print n, s}')
((files == 3 && bytes >= 100000)) || fail "the known tree has $files files of $bytes bytes"

for program in ostrel ostrel-view; do
  got=$("$root/usr/bin/$program" --version 2>&1) || true
  [[ $got == "$program $version" ]] && ok "$program --version from the package: $got" ||
    fail "$program --version printed [$got]"
done
report=$("$root/usr/bin/ostrel-scan" --json "$tree" 2>&1) || true
got_bytes=$(grep -o -m 1 '"bytes" *: *[0-9]*' <<<"$report" | grep -o '[0-9]*$' || true)
got_files=$(grep -o -m 1 '"files" *: *[0-9]*' <<<"$report" | grep -o '[0-9]*$' || true)
if [[ $got_bytes == "$bytes" && $got_files == "$files" ]]; then
  ok "ostrel-scan from the package: $files files, $bytes bytes, as find counts them"
else
  fail "ostrel-scan from the package counted [$got_files] files and [$got_bytes] bytes, not $files and $bytes: $report"
fi
if [[ -n ${deb[ostrel-mpi]:-} ]]; then
  report=$(mpirun --allow-run-as-root --oversubscribe --mca btl_vader_single_copy_mechanism none -np 2 \
    "$root/usr/bin/ostrel-scan-mpi" --json "$tree" 2>&1) || true
  got_bytes=$(grep -o -m 1 '"bytes" *: *[0-9]*' <<<"$report" | grep -o '[0-9]*$' || true)
  got_files=$(grep -o -m 1 '"files" *: *[0-9]*' <<<"$report" | grep -o '[0-9]*$' || true)
  if [[ $got_bytes == "$bytes" && $got_files == "$files" ]]; then
    ok "ostrel-scan-mpi from the package on 2 ranks: $files files, $bytes bytes"
  else
    fail "ostrel-scan-mpi from the package counted [$got_files] files and [$got_bytes] bytes, not $files and $bytes: $report"
  fi
fi
for page in "$root"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q "^\.TH .*\"Ostrel $version\"" || fail "$(basename "$page") does not carry the version $version"
done

# --- lintian, desktop entry, metainfo ---------------------------------------------
echo "lintian:"
if lintian --fail-on error --display-info "${deb[@]}" 2>&1 | grep -v 'running with root privileges' | sed 's/^/  /'; then :; fi
if [[ ${PIPESTATUS[0]} -ne 0 ]]; then fail "lintian reports errors"; else ok "lintian reports no error"; fi
desktop-file-validate "$root/usr/share/applications/org.ostrel.view.desktop" && ok "the desktop entry validates" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.ostrel.view.metainfo.xml" >"$tmp/appstream.log" 2>&1 &&
  ok "the AppStream metainfo validates" || { cat "$tmp/appstream.log"; fail "appstreamcli validate"; }

# --- the library from another project --------------------------------------------
expected="OstrelCore $version: known\\ttree: $files files, $bytes bytes, 0 unreadable; from JSON: $bytes bytes;\
 recorded as scan 1 and loaded back: $bytes bytes"
consumers=0
check_consumer() {  # how, program
  local got
  consumers=$((consumers + 1))
  got=$("$2" "$tree" "$tmp/history-$consumers/scans.sqlite" 2>&1) || true
  [[ $got == "$expected" ]] && ok "consumer $1: $got" || fail "consumer $1 printed [$got], not [$expected]"
}
prefix=$tmp/prefix
run_step "installing into a temporary prefix" "$tmp/install.log" cmake --install build/package --prefix "$prefix"
for where in "$prefix" "$root/usr"; do
  name=$([[ $where == "$prefix" ]] && echo prefix || echo package)
  if run_step "building tests/consumer with find_package from the $name" "$tmp/consumer-$name.log" \
    bash -c 'cmake -S "$1" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$3" && cmake --build "$2"' \
    bash tests/consumer "$tmp/consumer-$name" "$where"; then
    check_consumer "through find_package(OstrelCore) from the installed $name" "$tmp/consumer-$name/scan-total"
  else
    fail "tests/consumer does not build against the $name"
  fi
done
pc_dir=$prefix/lib/$multiarch/pkgconfig
if run_step "compiling tests/consumer/main.cpp with pkg-config's flags" "$tmp/pkg-config.log" \
  bash -c 'g++ "$1" -o "$2" $(PKG_CONFIG_PATH="$3" pkg-config --cflags --libs ostrelcore)' \
  bash tests/consumer/main.cpp "$tmp/scan-total-pc" "$pc_dir"; then
  check_consumer "through pkg-config --cflags --libs ostrelcore" "$tmp/scan-total-pc"
else
  fail "tests/consumer/main.cpp does not build with pkg-config's flags"
fi
if run_step "building tests/consumer with the project as its subproject" "$tmp/subproject.log" \
  bash -c 'cmake -S tests/consumer -B "$1" -G Ninja -DOSTREL_SOURCE_DIR="$2" && cmake --build "$1"' \
  bash "$tmp/subproject" "$source_dir"; then
  check_consumer "with add_subdirectory, the library alone built" "$tmp/subproject/scan-total"
else
  fail "tests/consumer does not build with the project as its subproject"
fi

if ((failures)); then
  echo "packages and library consumers: $failures check(s) failed" >&2
  exit 1
fi
echo "packages and library consumers: every check passed"
