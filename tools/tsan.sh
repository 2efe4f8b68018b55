#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer (clang) and runs it; any report fails the
# test that made it. Qt is not built with it: what it sees in Qt's own threads is suppressed
# (tools/tsan.supp), races in the program's threads are reported.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ITEX_TSAN_BUILD_DIR:-$root/build-tsan}"

# ITEX_SANITIZED: the tests skip what a sanitizer's shadow memory cannot take (address-space limits).
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DITEX_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer -DITEX_SANITIZED=1" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build "$build"

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tools/tsan.supp"
export QT_QPA_PLATFORM=offscreen

# A program under ThreadSanitizer (clang 14 and 16 alike) fails a check of its own in every child
# QProcess starts. So tst_cli, which runs the command-line programs, is left out, and tst_opening
# runs without its functions that start programs; the programs are run on their own below.
# tst_stack and tst_derived run itexstack, itexinfo and numpy the same way, and tst_figure pdftocairo and
# itexconvert: their functions that start programs are left out.
# The Python module, built with ThreadSanitizer, cannot be loaded by an interpreter built without it.
ctest --test-dir "$build" --output-on-failure -E '^(tst_(cli|opening|stack|derived|figure)|python_itex)$'
mapfile -t functions < <("$build/tests/tst_opening" -functions | sed 's/()$//' |
                         grep -v -E '^(commandLine|firstLoadWithoutThreads)')
"$build/tests/tst_opening" "${functions[@]}"
mapfile -t functions < <("$build/tests/tst_stack" -functions | sed 's/()$//' |
                         grep -v -E '^(npyReadByNumpy|itexstack|itexinfo)')
"$build/tests/tst_stack" "${functions[@]}"
mapfile -t functions < <("$build/tests/tst_derived" -functions | sed 's/()$//' | grep -v -E '^sameBytesAsItexstack')
"$build/tests/tst_derived" "${functions[@]}"
mapfile -t functions < <("$build/tests/tst_figure" -functions | sed 's/()$//' |
                         grep -v -E '^(pdfRendersAsThePng|converterPeaks|itexconvertDpi)$')
"$build/tests/tst_figure" "${functions[@]}"

# The converter's jobs on several threads at once, each with frames big enough for the worker pool.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import struct, sys
width, height = 1280, 1024
text = b"Prop_ImageWidth=%d,Prop_ImageHeight=%d,Prop_ExposureTime1=0.1," % (width, height)
words = [0] * 32
words[0] = ord("I") | ord("M") << 8
words[1], words[2], words[3] = len(text), width, height
for k in range(6):
    row = struct.pack("<%dH" % width, *[(x * 53 + k * 1000) % 65536 for x in range(width)])
    with open("%s/f%d.img" % (sys.argv[1], k), "wb") as f:
        f.write(struct.pack("<32H", *words) + text + row * height)
PY
for format in png8 tiff16; do
    "$build/bin/itexconvert" --jobs 4 --format "$format" --out "$work/$format" "$work"/f*.img
done
"$build/bin/itexconvert" --jobs 3 --percentile 1,99 --out "$work/percentile" "$work"/f*.img
"$build/bin/itexinfo" --stats "$work"/f*.img > /dev/null
# The stack's passes on the worker threads, and the next frame read on a thread of its own meanwhile.
"$build/bin/itexstack" --op mean --jobs 4 --out "$work/mean.tif" "$work"/f*.img
"$build/bin/itexstack" --op median --jobs 4 --dark "$work/f0.img" --out "$work/median.npy" "$work"/f*.img
echo "tsan.sh: no race reported"
