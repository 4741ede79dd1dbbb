#!/usr/bin/env bash
# Builds everything and runs every test: the C++ tests (normal and under ASan/UBSan, the real window
# included), the Debian package's contents, the AppImage's self-update, the fuzz targets for 20 s, the
# page's type check, Vitest suite and the page in Chromium, and the short forms of the benchmarks
# (which print figures and fail only when a benchmark breaks). Exits non-zero when any step failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

source scripts/jobs.sh
ARTIFACTS=${KESTRUM_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$ARTIFACTS"
export KESTRUM_ARTIFACTS="$ARTIFACTS"
fail=0

step() { echo; echo "=== $*"; }

step "C++ build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_WERROR=ON >/dev/null && cmake --build build -j "$JOBS" || exit 1

step "C++ tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 || fail=1

step "Debian package (build, contents, extracted launcher reports installKind deb)"
# The package file as the build names it (CPack's own configuration holds name, version, architecture).
cpack_value() { sed -n "s/^set($1 \"\(.*\)\")\$/\1/p" build/CPackConfig.cmake; }
deb=build/$(cpack_value CPACK_PACKAGE_NAME)_$(cpack_value CPACK_PACKAGE_VERSION)_$(cpack_value CPACK_DEBIAN_PACKAGE_ARCHITECTURE).deb
pkg_root=$(mktemp -d)
if cmake --build build --target package >/dev/null && dpkg-deb --info "$deb" && dpkg-deb --contents "$deb" | tee "$pkg_root.list"; then
  for f in ./usr/bin/kestrum ./usr/share/applications/kestrum.desktop ./usr/share/icons/hicolor/256x256/apps/kestrum.png \
           ./usr/share/icons/hicolor/scalable/apps/kestrum.svg; do
    grep -q " $f\$" "$pkg_root.list" || { echo "missing in the package: $f"; fail=1; }
  done
  dpkg-deb -x "$deb" "$pkg_root/x" \
    && KESTRUM_PACKAGED_APP="$pkg_root/x/usr/bin/kestrum" dbus-run-session -- build/tests/update/update_window_tests \
         --gtest_filter='UpdateWindow.PlainBuildReportsOtherAndThePackagedLauncherDeb' || fail=1
else
  fail=1
fi
rm -rf "$pkg_root" "$pkg_root.list"

step "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUM_SANITIZE=ON -DKESTRUM_WERROR=ON >/dev/null \
  && cmake --build build-asan -j "$JOBS" \
  && ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 1200 || fail=1

step "AppImage self-update: the AppImage of a build one minor version newer replaces the running one (normal and sanitizer build)"
ls -l build/kestrum-client_*_x86_64.AppImage || fail=1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
next=$(echo "$version" | awk -F. '{print $1 "." $2 + 1 ".0"}')
for b in build build-asan; do
  opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo); [ "$b" = build-asan ] && opts=(-DCMAKE_BUILD_TYPE=Debug -DKESTRUM_SANITIZE=ON)
  cmake -S . -B "$b-next" -G Ninja "${opts[@]}" -DKESTRUM_WERROR=ON -DKESTRUM_VERSION="$next" >/dev/null \
    && cmake --build "$b-next" -j "$JOBS" --target kestrum-update-appimage >/dev/null \
    && ASAN_OPTIONS=detect_leaks=0 KESTRUM_NEXT_APPIMAGE="$PWD/$b-next/tests/appimage/update-app/kestrum-client_${next}_x86_64.AppImage" \
       dbus-run-session -- "$b/tests/appimage/appimage_tests" --gtest_filter='AppImage.SelfUpdate*' || fail=1
done

step "fuzz targets (libFuzzer, 20 s each, all at once)"
bash scripts/fuzz.sh 20 || fail=1

step "page type check (vue-tsc)"
(cd web && npm run --silent typecheck) || fail=1
step "page tests (Vitest)"
(cd web && npm test --silent) || fail=1
step "page Markdown benchmark (prints its figures; fails only when the benchmark breaks)"
(cd web && npx vitest bench --run) || fail=1
step "page in Chromium"
(cd web && npm run --silent test:browser) || fail=1

step "start-up benchmark, short form (prints its figures; fails only when the benchmark breaks, not on a missed target)"
bash bench/startup/run.sh build 1 --short || fail=1
step "start-up benchmark, short form under AddressSanitizer (figures not meaningful)"
ASAN_OPTIONS=detect_leaks=0 bash bench/startup/run.sh build-asan 1 --short >/dev/null || fail=1
step "install through the page, short form (checks first that a failing install never counts as done)"
bash bench/install/run-page.sh build 1 --short || fail=1

echo
if [ "$fail" -ne 0 ]; then echo "=== some tests FAILED"; exit 1; fi
echo "=== all tests passed"
