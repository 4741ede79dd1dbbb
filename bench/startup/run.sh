#!/usr/bin/env bash
# Builds and runs the start-up benchmark under Xvfb and a private session bus.
# Usage: bench/startup/run.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_startup kestrum-fake-service
export WEBKIT_DISABLE_COMPOSITING_MODE=1
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  "$build/bench/startup/bench-startup" "$build/src/kestrum" "$build/bench/startup/bench-baseline-window" "$runs" \
  "$build/tests/fake_service/kestrum-fake-service"
