#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while on its seeds.
#   tools/fuzz.sh [seconds per target] [extra libFuzzer options...]
# New inputs go to build-fuzz/fuzz/corpus/<target>; the seeds are never changed.
# Inputs kept from earlier findings (tests/fuzz/crashes/<target>/, when there are any)
# are replayed with the seeds.
# Any finding (crash, leak, sanitizer report, timeout, out-of-memory) fails the run.
set -euo pipefail

seconds="${1:-10}"
shift || true
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ITEX_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DITEX_BUILD_FUZZ=ON -DITEX_BUILD_BENCH=OFF
cmake --build "$build" --target fuzz_imagefile fuzz_text fuzz_helpers fuzz_app fuzz_floattiff fuzzseeds

export ASAN_OPTIONS="quarantine_size_mb=32:detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
# Room for a 256 × 256 picture behind a header text of 4 KB (64 + 4096 + 131072 bytes).
file_len=140000
for target in imagefile text helpers app floattiff; do
    len=()
    case "$target" in imagefile | app | floattiff) len=(-max_len="$file_len") ;; esac
    corpus="$build/fuzz/corpus/$target"
    mkdir -p "$corpus"
    kept=()
    [ -d "$root/tests/fuzz/crashes/$target" ] && kept=("$root/tests/fuzz/crashes/$target")
    echo "== fuzz_$target: ${seconds}s"
    if ! (cd "$build/fuzz" && ./fuzz_$target -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=256 \
            -timeout=10 -print_final_stats=1 "${len[@]}" -dict="$root/tests/fuzz/itex.dict" "$@" \
            "$corpus" "seeds/$target" "${kept[@]}" 2>&1 | tail -n 25); then
        status=1
    fi
done
exit $status
