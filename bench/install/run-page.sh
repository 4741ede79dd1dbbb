#!/usr/bin/env bash
# Builds and runs the install through the page (real window, 500 games) under Xvfb and a private session bus.
# Usage: bench/install/run-page.sh [build-dir] [runs] [--short] [--dir PARENT] [--files N --mib-each M]
#   --short: the form CI runs (8 files of 1 MiB); prints the figures, fails only when the benchmark breaks.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-3}
shift $(( $# < 2 ? $# : 2 ))
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench-install-page kestrum
export WEBKIT_DISABLE_COMPOSITING_MODE=1
# In the pipeline rather than a process substitution: the script waits for the filter, so its lines
# come before whatever runs next.
{ dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  "$build/bench/install/bench-install-page" "$build/src/kestrum" "$runs" "$@" \
  2>&1 1>&3 | { grep --line-buffered -v -e 'Tray-Icon' -e 'CONSOLE' -e 'dbus-daemon' -e 'SpiRegistry' || true; } >&2; } 3>&1
