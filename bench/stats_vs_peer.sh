#!/bin/bash
# `itexinfo --stats` against the plain C program bench/statspeer.c on one noise frame, whole
# processes, timed by hyperfine on the given cores (default 12); then the start-up of the
# programs (`--version`) beside `true` and two programs that only link Qt and build a
# QCoreApplication: with Qt Core alone (what itexinfo links) and with Qt Core and Gui (itexconvert's).
#   bench/stats_vs_peer.sh [build dir] [n] [cores]
# OLD=path/to/another/itexinfo adds that program to both groups.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
n="${2:-4096}"
cores="${3:-12}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -O3 -o "$tmp/statspeer" "$here/statspeer.c" -lm
cat > "$tmp/qtonly.cpp" <<'CPP'
#include <QCoreApplication>
#ifdef WITH_GUI
#include <QImage>
#endif
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
#ifdef WITH_GUI
    // One use of Qt Gui, so that the library is linked and loaded.
    if (argc > 99)
        return QImage(1, 1, QImage::Format_Grayscale8).width();
#endif
    return 0;
}
CPP
c++ -O2 -fPIC $(pkg-config --cflags Qt6Core) -o "$tmp/qtcore" "$tmp/qtonly.cpp" $(pkg-config --libs Qt6Core)
c++ -O2 -fPIC -DWITH_GUI $(pkg-config --cflags Qt6Core Qt6Gui) -o "$tmp/qtgui" "$tmp/qtonly.cpp" \
    $(pkg-config --libs Qt6Gui Qt6Core)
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
full="$build/libexec/itex/itexinfo-full"
# ROUNDS rounds (default 5) of RUNS runs (default 10) of every command, one command after the other
# within a round; each command's median of a round, then the median of those over the rounds.
rounds="${ROUNDS:-5}"
group() {
    local name="$1"; shift
    for r in $(seq "$rounds"); do
        # hyperfine's warnings of outliers on a shared machine are left out; its errors are not.
        { taskset -c "$cores" hyperfine -N --warmup 3 --runs "${RUNS:-10}" --style none \
              --export-json "$tmp/$name.$r.json" "$@" 2>&1 >/dev/null; } |
            { grep -v -e 'Warning:' -e '^ *$' >&2 || true; }
    done
    python3 - "$tmp" "$name" "$rounds" <<'PY'
import json, statistics, sys
tmp, name, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
runs = [json.load(open(f"{tmp}/{name}.{r}.json"))["results"] for r in range(1, rounds + 1)]
for i, first in enumerate(runs[0]):
    medians = [1000 * rs[i]["median"] for rs in runs]
    print(f"{statistics.median(medians):8.2f} ms  (rounds {' '.join(f'{m:.2f}' for m in medians)})  {first['command']}")
PY
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
group stats "$build/bin/itexinfo --stats $tmp/noise.img" "$tmp/statspeer $tmp/noise.img" true \
    "$full --stats $tmp/noise.img" ${OLD:+"$OLD --stats $tmp/noise.img"}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
group start true "$tmp/qtcore" "$build/bin/itexinfo --version" "$tmp/qtgui" "$build/bin/itexconvert --version" \
    "$full --version" ${OLD:+"$OLD --version"}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
