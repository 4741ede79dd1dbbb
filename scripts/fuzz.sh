#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs them all at once, each from its seed
# corpus (fuzz/corpus/<target>, left unchanged: new inputs go to a scratch copy).
# Usage: scripts/fuzz.sh [SECONDS]          each target for SECONDS (default 20; CI)
#        scripts/fuzz.sh --runs N           each target for N executions (e.g. 10000000)
# Findings are kept in $KESTRUM_ARTIFACTS/fuzz (default artifacts/fuzz). Without clang it says so and passes.
set -uo pipefail
cd "$(dirname "$0")/.."
limit="-max_total_time=${1:-20}"
if [ "${1:-}" = "--runs" ]; then limit="-runs=${2:?--runs wants a number}"; fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; the fuzz targets are not built"
  exit 0
fi
source scripts/jobs.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKESTRUM_FUZZ=ON -DKESTRUM_BUILD_WEB=OFF -DKESTRUM_BUILD_TESTS=OFF >/dev/null \
  && cmake --build build-fuzz --target fuzz -j "$JOBS" >/dev/null || { echo "fuzz: build failed"; exit 1; }
mapfile -t targets < build-fuzz/fuzz/targets.txt  # written by fuzz/CMakeLists.txt

artifacts=${KESTRUM_ARTIFACTS:-$PWD/artifacts}/fuzz
scratch=$(mktemp -d /tmp/kestrum-fuzz-XXXXXX)
mkdir -p "$artifacts"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  build-fuzz/fuzz/$t "$limit" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$t-" "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 &
  pids+=($!)
done
fail=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; fail=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log" | tail -1)
  secs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$scratch/$t.log" | tail -1)
  printf '%-24s %-6s %12s executions (%s/s)\n' "$t" "$status" "${runs:-?}" "${secs:-?}"
  if [ "$status" = FAILED ]; then cp "$scratch/$t.log" "$artifacts/$t.log"; tail -40 "$scratch/$t.log"; fi
done
exit $fail
