#!/usr/bin/env bash
# Runs the page's property tests in their long form: a random seed (or FC_SEED) and many runs.
# Usage: scripts/props.sh [RUNS]     every property RUNS times (default 2000)
# The seed is printed first; FC_SEED=<seed> scripts/props.sh replays a run.
set -euo pipefail
cd "$(dirname "$0")/../web"
export FC_RUNS=${1:-2000}
export FC_SEED=${FC_SEED:-$(( $(od -An -N4 -tu4 /dev/urandom) % 2147483647 ))}
echo "props: seed $FC_SEED, $FC_RUNS runs each"
[ -d node_modules ] || npm ci --no-audit --no-fund
mapfile -t files < <(grep -rl --include='*.test.ts' "from 'fast-check'" tests)
exec npx vitest run "${files[@]}"
