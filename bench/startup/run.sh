#!/usr/bin/env bash
# Builds and runs the start-up benchmark under Xvfb and a private session bus.
# Usage: bench/startup/run.sh [build-dir] [runs] [--short]
#   --short: the form CI runs (about half a minute); prints the figures, fails only when the benchmark breaks.
#   --paint-only / --list-only: only the first paints (quick A/B rounds) / only the 500-game list.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_startup kestrum
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# The launcher's own warnings (no tray host, no update server) and the bus's chatter are not figures.
# In the pipeline rather than a process substitution: the script waits for the filter, so its lines
# come before whatever runs next.
{ dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  "$build/bench/startup/bench-startup" "$build/src/kestrum" "$build/bench/startup/bench-baseline-window" "$runs" "$@" \
  2>&1 1>&3 | { grep --line-buffered -v -e 'Tray-Icon' -e 'CONSOLE' -e 'dbus-daemon' -e 'SpiRegistry' -e 'xfwm4' -e 'xfconfd' -e '^$' || true; } >&2; } 3>&1
