#!/bin/bash
# `itexinfo --stats` against the plain C program bench/statspeer.c on one noise frame, whole
# processes, run alternately by hyperfine on the given cores (default 12).
#   bench/stats_vs_peer.sh [build dir] [n] [cores]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
n="${2:-4096}"
cores="${3:-12}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -O3 -o "$tmp/statspeer" "$here/statspeer.c" -lm
python3 - "$tmp/noise.img" "$n" <<'PY'
import os, struct, sys
path, n = sys.argv[1], int(sys.argv[2])
text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d," % (n, n)
words = [0] * 32
words[0] = ord('I') | ord('M') << 8
words[1], words[2], words[3] = len(text), n, n
with open(path, "wb") as f:
    f.write(struct.pack("<32H", *words) + text + os.urandom(2 * n * n))
PY
"$build/bin/itexinfo" --stats "$tmp/noise.img" | tail -4
"$tmp/statspeer" "$tmp/noise.img"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cores" hyperfine -N --warmup 5 --runs "${RUNS:-40}" \
    "$build/bin/itexinfo --stats $tmp/noise.img" "$tmp/statspeer $tmp/noise.img" true \
    ${OLD:+"$OLD --stats $tmp/noise.img"}
