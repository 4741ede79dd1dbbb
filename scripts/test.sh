#!/usr/bin/env bash
# Builds everything and runs every test: C++ (normal and ASan/UBSan), the page (Vitest) and the page in Chromium.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1

# Heavy template code: allow about 2 GiB of memory per compile job.
mem_jobs=$(awk '/MemAvailable/ {print int($2 / 2097152)}' /proc/meminfo)
JOBS=$(nproc)
[ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$JOBS" ] && JOBS=$mem_jobs
ARTIFACTS=${KESTRUM_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$ARTIFACTS"
export KESTRUM_ARTIFACTS="$ARTIFACTS"
fail=0

step() { echo; echo "=== $*"; }

step "C++ build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build -j "$JOBS" || exit 1

step "C++ tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 600 || fail=1

step "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTRUM_SANITIZE=ON >/dev/null \
  && cmake --build build-asan -j "$JOBS" \
  && ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$JOBS" -LE window --timeout 600 || fail=1

step "fuzz targets (libFuzzer, 20 s each, all at once)"
bash scripts/fuzz.sh 20 || fail=1

if [ -f web/package.json ]; then
  step "page tests (Vitest)"
  (cd web && npm test --silent) || fail=1
  if grep -q '"test:browser"' web/package.json; then
    step "page in Chromium"
    (cd web && npm run --silent test:browser) || fail=1
  fi
fi

echo
if [ "$fail" -ne 0 ]; then echo "=== some tests FAILED"; exit 1; fi
echo "=== all tests passed"
