#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, builds the Debian package, unpacks it
# and runs the unpacked programs on the sample picture without a display; checks the
# desktop entry and the MIME definition, and what gio and xdg-mime call an ITEX file, a
# ".his" that is not one and a disk image named ".img". Expects the build of tools/setup.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ITEX_BUILD_DIR:-$root/build}"

missing=()
for p in dpkg-dev file desktop-file-utils libxml2-utils shared-mime-info libglib2.0-bin xdg-utils python3; do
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
for f in bin/itexviewer bin/itexinfo libexec/itex/itexinfo-full bin/itexconvert share/applications/itexviewer.desktop \
         share/icons/hicolor/scalable/apps/itexviewer.svg share/mime/packages/itexviewer.xml; do
    test -e "$tmp/prefix/$f" || { echo "not installed: $f" >&2; exit 1; }
done
# The Python module under the prefix's dist-packages, found there through PYTHONPATH.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PYTHONPATH="$tmp/prefix/lib/python3/dist-packages" \
    /usr/bin/python3 -c "import itex, sys; print(itex.read(sys.argv[1]).shape)" "$build/sample/sample.img"

rm -f "$build"/itexviewer_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/itexviewer_*.deb)"
dpkg-deb -f "$deb" Depends
dpkg-deb -x "$deb" "$tmp/deb"
dpkg-deb -f "$deb" Depends | grep -q "python3-numpy"
dpkg-deb -f "$deb" Recommends | grep -q "python3-dask, python3-distributed"
# The package's module where Debian's python3 looks without help; read as from there.
/usr/bin/python3 -c "import sys; sys.exit('/usr/lib/python3/dist-packages' not in sys.path)"
ls "$tmp"/deb/usr/lib/python3/dist-packages/itex/_itex.*.so >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PYTHONPATH="$tmp/deb/usr/lib/python3/dist-packages" \
    /usr/bin/python3 -c "import itex, sys; print(itex.read(sys.argv[1]).shape)" "$build/sample/sample.img"

# As on a cluster node: no display, no platform asked for.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexinfo" --version
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexconvert" --out "$tmp/out" \
    "$build/sample/sample.img"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexconvert" --format tiff16 --out "$tmp/out" \
    "$build/sample/sample.img"
"$tmp/deb/usr/bin/itexinfo" "$tmp/out/sample.png" | grep -q "^	Software	itexconvert "
test -s "$tmp/out/sample.tif"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tmp/deb/usr/bin/itexstack" --op mean --out "$tmp/out/mean.tif" \
    "$build/sample/sample.img" "$build/sample/sample.img"
"$tmp/deb/usr/bin/itexinfo" --stats "$tmp/out/mean.tif" | grep -q "32-bit float TIFF"

desktop-file-validate "$tmp/deb/usr/share/applications/itexviewer.desktop"
xmllint --noout "$tmp/deb/usr/share/mime/packages/itexviewer.xml" "$tmp/deb/usr/share/icons/hicolor/scalable/apps/itexviewer.svg"
# The file type as a desktop sees it, with the package's data first and then last in
# XDG_DATA_DIRS, and the system's MIME cache rebuilt before each run (a rebuild may change
# the order in which the types of one glob come out). xdg-mime is asked as on GNOME, Xfce,
# MATE, Cinnamon or LXDE, where it asks gio.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
mkdir -p "$tmp/types/random" "$tmp/home"
XDG_DATA_DIRS="$tmp/deb/usr/share" update-mime-database "$tmp/deb/usr/share/mime"
cp "$build/sample/sample.img" "$tmp/types/sample.img"
cp "$build/sample/sample.img" "$tmp/types/sample.his"
python3 - "$tmp/types" <<'PY'
import random, sys
d = sys.argv[1]
open(d + "/disk.img", "wb").write(bytes(65536))
data = bytearray(random.Random(33).randbytes(65536))
assert data[:2] != b"IM"
open(d + "/random/disk.img", "wb").write(data)
open(d + "/zeros.his", "wb").write(bytes(4096))
PY
# "!T" stands for any type but T. A ".his" is ours by its name whatever it holds.
expect=(sample.img image/x-itex  sample.his image/x-itex  zeros.his image/x-itex
        disk.img '!image/x-itex'  random/disk.img '!image/x-itex')
system_dirs="${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
failed=0
for order in first last first last; do
    $sudo update-mime-database /usr/share/mime
    if [ "$order" = first ]; then dirs="$tmp/deb/usr/share:$system_dirs"; else dirs="$system_dirs:$tmp/deb/usr/share"; fi
    for ((i = 0; i < ${#expect[@]}; i += 2)); do
        f="$tmp/types/${expect[i]}"
        want="${expect[i+1]}"
        by_gio="$(env XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$dirs" \
            gio info -a standard::content-type "$f" | sed -n 's/^ *standard::content-type: //p')"
        by_xdg="$(env XDG_DATA_HOME="$tmp/home" XDG_DATA_DIRS="$dirs" XDG_CURRENT_DESKTOP=GNOME \
            xdg-mime query filetype "$f")"
        for got in "gio:$by_gio" "xdg-mime:$by_xdg"; do
            type="${got#*:}"
            if [ -z "$type" ] || { [ "${want#!}" = "$want" ] && [ "$type" != "$want" ]; } ||
               { [ "${want#!}" != "$want" ] && [ "$type" = "${want#!}" ]; }; then
                echo "package data $order: ${got%%:*} calls ${expect[i]} \"$type\", expected $want" >&2
                failed=1
            fi
        done
    done
done
[ "$failed" -eq 0 ] || exit 1
echo "file types: ITEX .img and .his are image/x-itex, disk images stay disk images"
echo "package $(basename "$deb") checked"
