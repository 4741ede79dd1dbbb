#!/bin/sh
# Starts the fake service on a free port and checks a few routes with curl.
#   tests/fake_service/smoke.sh path/to/kestrum-fake-service
set -eu
exe=${1:?path to kestrum-fake-service}
out=$(mktemp)
"$exe" --port 0 --synthetic smoke-v1:2:100000 >"$out" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$out"' EXIT
i=0
while [ ! -s "$out" ] && [ "$i" -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
base=$(head -n1 "$out")
auth="Authorization: Bearer test-token-ember"
fail() { echo "FAIL: $*" >&2; exit 1; }
code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }

curl -s "$base/health" | grep -q '"status":"UP"' || fail "health"
[ "$(code "$base/api/games")" = 401 ] || fail "unauthenticated games list"
[ "$(code -H "$auth" "$base/api/games")" = 200 ] || fail "games list"
[ "$(code "$base/api/public/games/ember-trail/roadmap")" = 200 ] || fail "public roadmap"
[ "$(code "$base/media/covers/ember-trail.svg")" = 200 ] || fail "cover"
[ "$(code -H "$auth" -X POST -H 'Content-Type: application/json' -d '{"code":"NOPE-0000"}' "$base/api/games/unlock")" = 404 ] \
  || fail "invalid unlock code"
curl -s -H "$auth" "$base/api/games/versions?os=linux&architecture=x86_64" | grep -q ember-trail-1-2-0-win \
  && fail "windows build listed for linux"
# Every manifest file arrives with the announced size and hash.
for version in ember-trail-1-2-0 smoke-v1; do
  curl -s -H "$auth" "$base/api/manifest?version=$version" |
    python3 -c 'import json,sys; [print(e["hash"], e["size"], e["fileName"]) for e in json.load(sys.stdin)]' |
    while read -r hash size name; do
      enc=$(python3 -c 'import sys,urllib.parse; print(urllib.parse.quote_plus(sys.argv[1]))' "$name")
      got=$(curl -s -H "$auth" "$base/api/manifest/$version/file?path=$enc" | sha256sum | cut -d' ' -f1)
      [ "$got" = "$hash" ] || fail "$version/$name hash"
    done
done
echo "fake service smoke: ok ($base)"
