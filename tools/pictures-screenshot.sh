#!/bin/bash
# Writes a TIFF of 200 pages (a spot drifting across a noisy sky), opens it in the viewer on a virtual
# display, plays it in both modes and saves the image window with its slider as docs/pictures.png.
#   tools/pictures-screenshot.sh [build dir] [display number]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
display=${2:-62}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work/run.img" <<'PY'
import math, random, struct, sys
w, h, pages = 320, 240, 200
random.seed(7)
out = bytearray(b"II*\0\0\0\0\0")
link = 4
for p in range(pages):
    cx, cy = 40 + p * 1.2, 60 + 50 * math.sin(p / 20)
    pix = bytearray()
    for y in range(h):
        for x in range(w):
            v = 1000 + random.randint(0, 300) + int(30000 * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / 60))
            pix += struct.pack("<H", min(v, 65535))
    strip = len(out)
    out += pix
    entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, 16), (259, 3, 1, 1), (262, 3, 1, 1),
               (273, 4, 1, strip), (277, 3, 1, 1), (278, 4, 1, h), (279, 4, 1, len(pix)), (284, 3, 1, 1)]
    at = len(out)
    struct.pack_into("<I", out, link, at)
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        out += struct.pack("<HHI", tag, typ, count)
        out += struct.pack("<HH", value, 0) if typ == 3 else struct.pack("<I", value)
    link = len(out)
    out += b"\0\0\0\0"
open(sys.argv[1], "wb").write(out)
PY

export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1280x900x24 >/dev/null 2>&1 &
sleep 1
openbox >/dev/null 2>&1 &
sleep 1
export XDG_CONFIG_HOME=$work/config
"$build/bin/itexviewer" "$work/run.img" >/dev/null 2>&1 &
viewer=$!
sleep 3
win=$(xdotool search --sync --name "run.img \\[" | head -1)
xdotool windowactivate --sync "$win"
xdotool windowsize "$win" 760 620
xdotool mousemove 1200 880
sleep 0.5
# Two seconds of playback (Space plays and pauses), then on to picture 57 with Page Down.
xdotool key --window "$win" space
sleep 2
xdotool key --window "$win" space
echo "played to: $(xdotool getwindowname "$win")"
xdotool key --window "$win" ctrl+Prior
while ! xdotool getwindowname "$win" | grep -q "\[57/200\]"; do
    xdotool key --window "$win" Next
    sleep 0.05
done
sleep 1
xdotool getwindowname "$win"
import -frame -window "$win" "$here/docs/pictures.png"
kill "$viewer"
