#!/usr/bin/env bash
# Builds the Debian packages ostrel, ostrel-mpi (where MPI is found),
# ostrel-view and libostrelcore-dev in build/packages/: Release, with Debian's
# build flags (dpkg-buildflags), for the prefix /usr, their library
# dependencies computed by dpkg-shlibdeps.
# tests/install/check.sh checks them. Logs are in build/logs/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/progress.sh"
"$here/scripts/install-deps.sh" --package
cd "$here"
# Every hardening flag, bindnow too; no debugging information in packages
# without a -dbgsym companion.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
run_step "configuring the package build (build/package)" build/logs/configure-package.log \
  cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DOSTREL_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=g++ \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS | sed "s/ *-g\b//")" "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)"
run_step "building the programs and the library" build/logs/build-package.log cmake --build build/package
rm -rf build/packages build/package/packages
run_step "making the Debian packages" build/logs/cpack.log cpack --config build/package/CPackConfig.cmake -B build/packages
ls -1 build/packages/*.deb
