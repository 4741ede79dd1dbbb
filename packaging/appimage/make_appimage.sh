#!/usr/bin/env bash
# Assembles an AppImage: the AppDir (AppRun, the launcher marked "APP", the desktop entry and the
# icons) packed with mksquashfs and appended to the runtime, whose ELF header then carries the
# AppImage mark ("AI" 0x02 at offset 8).
#   make_appimage.sh RUNTIME LAUNCHER MARKER_TOOL DESKTOP_FILE ICON_DIR SVG STRIP OUTPUT
# ICON_DIR holds <size>/kestrum.png; STRIP is the strip program, or "-" to keep symbols.
set -euo pipefail
[ $# -eq 8 ] || { echo "usage: $0 RUNTIME LAUNCHER MARKER_TOOL DESKTOP_FILE ICON_DIR SVG STRIP OUTPUT" >&2; exit 2; }
runtime=$1 launcher=$2 marker=$3 desktop=$4 icons=$5 svg=$6 strip=$7 output=$8

work="$output.parts"
rm -rf "$work"
appdir="$work/AppDir"
mkdir -p "$appdir/usr/bin" "$appdir/usr/share/applications" "$appdir/usr/share/icons/hicolor/scalable/apps"
trap 'rm -rf "$work"' EXIT

cp "$launcher" "$appdir/usr/bin/kestrum"
[ "$strip" = - ] || "$strip" "$appdir/usr/bin/kestrum"
"$marker" "$appdir/usr/bin/kestrum" APP
ln -s usr/bin/kestrum "$appdir/AppRun"

cp "$desktop" "$appdir/kestrum.desktop"
cp "$desktop" "$appdir/usr/share/applications/kestrum.desktop"
for dir in "$icons"/*/; do
  size=$(basename "$dir")
  mkdir -p "$appdir/usr/share/icons/hicolor/${size}x${size}/apps"
  cp "$dir/kestrum.png" "$appdir/usr/share/icons/hicolor/${size}x${size}/apps/kestrum.png"
done
cp "$svg" "$appdir/usr/share/icons/hicolor/scalable/apps/kestrum.svg"
cp "$icons/256/kestrum.png" "$appdir/kestrum.png"
ln -s kestrum.png "$appdir/.DirIcon"

# Owned by root and stamped with a fixed time, so the same inputs give the same image.
mksquashfs "$appdir" "$work/image.squashfs" -root-owned -noappend -comp zstd -all-time 0 -mkfs-time 0 -quiet >/dev/null

cp "$runtime" "$work/runtime"
[ "$strip" = - ] || "$strip" "$work/runtime"
printf 'AI\002' | dd of="$work/runtime" bs=1 seek=8 count=3 conv=notrunc status=none
cat "$work/runtime" "$work/image.squashfs" > "$work/out"
chmod 0755 "$work/out"
mv -f "$work/out" "$output"
