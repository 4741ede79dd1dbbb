#!/bin/sh
# The end-to-end tests' "system browser": opens the authorize page without a window, then follows its one
# redirect to the launcher's loopback callback. Writes what it did to $KESTRUM_TEST_BROWSER_LOG.
log="${KESTRUM_TEST_BROWSER_LOG:-/dev/null}"
url="$1"
echo "opened $url" >> "$log"
location=$(curl --silent --show-error --noproxy '*' --max-time 10 --output /dev/null \
  --write-out '%{redirect_url}' "$url" 2>> "$log")
if [ -z "$location" ]; then
  echo "no redirect" >> "$log"
  exit 1
fi
# The query holds the one-time code: only where it leads is written down.
echo "redirected ${location%%\?*}" >> "$log"
status=$(curl --silent --show-error --noproxy '*' --max-time 10 --output /dev/null \
  --write-out '%{http_code}' "$location" 2>> "$log")
echo "callback $status" >> "$log"
