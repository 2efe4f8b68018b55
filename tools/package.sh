#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, builds the Debian package, unpacks it
# and runs the unpacked programs on the sample picture without a display; checks the
# desktop entry and the MIME definition. Expects the build of tools/setup.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ITEX_BUILD_DIR:-$root/build}"

missing=()
for p in dpkg-dev file desktop-file-utils libxml2-utils; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for f in bin/itexviewer bin/itexinfo bin/itexconvert share/applications/itexviewer.desktop \
         share/icons/hicolor/scalable/apps/itexviewer.svg share/mime/packages/itexviewer.xml; do
    test -e "$tmp/prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done

rm -f "$build"/itexviewer_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/itexviewer_*.deb)"
dpkg-deb -f "$deb" Depends
dpkg-deb -x "$deb" "$tmp/deb"

# As on a cluster node: no display, no platform asked for.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexinfo" --version
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexconvert" --out "$tmp/out" \
    "$build/sample/sample.img"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexconvert" --format tiff16 --out "$tmp/out" \
    "$build/sample/sample.img"
"$tmp/deb/usr/bin/itexinfo" "$tmp/out/sample.png" | grep -q "^	Software	itexconvert "
test -s "$tmp/out/sample.tif"

desktop-file-validate "$tmp/deb/usr/share/applications/itexviewer.desktop"
xmllint --noout "$tmp/deb/usr/share/mime/packages/itexviewer.xml" "$tmp/deb/usr/share/icons/hicolor/scalable/apps/itexviewer.svg"
echo "package $(basename "$deb") checked"
