#!/usr/bin/env bash
# Builds the launcher and starts it. Without API_BASE_URL it starts the fake platform
# service on a local port and points the launcher at it; arguments go to the fake service
# (e.g. --forum-reason ember-trail:BLOCKED, or --hostile for the answers of a hostile service).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
source scripts/jobs.sh
cmake --build build -j "$JOBS"

if [ -z "${API_BASE_URL:-}" ]; then
  port=${KESTRUM_FAKE_PORT:-18080}
  ./build/tests/fake_service/kestrum-fake-service --port "$port" "$@" &
  fake=$!
  trap 'kill $fake 2>/dev/null' EXIT
  up=
  for _ in $(seq 100); do
    kill -0 "$fake" 2>/dev/null || break
    curl -fs -m 1 "http://127.0.0.1:$port/health" >/dev/null 2>&1 && up=1 && break
    sleep 0.1
  done
  [ -n "$up" ] || { echo "start.sh: the fake service did not come up on port $port" >&2; exit 1; }
  export API_BASE_URL="http://127.0.0.1:$port"
fi
./build/src/kestrum
