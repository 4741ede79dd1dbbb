#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need. Idempotent.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  libayatana-appindicator3-1
  nodejs npm
  xvfb xauth dbus dbus-x11 webkit2gtk-driver chromium minisign imagemagick librsvg2-bin x11-utils xdotool curl
  xfwm4 clang libclang-rt-14-dev
  squashfs-tools squashfuse libsquashfuse-dev libfuse3-dev fuse3 liblz4-dev liblzo2-dev zlib1g-dev liblzma-dev libzstd-dev
  desktop-file-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may ship its own node; Debian's is only a fallback.
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
clean=()
for p in "${missing[@]}"; do [ -n "$p" ] && clean+=("$p"); done
if [ "${#clean[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${clean[@]}"
fi

if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi
