#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, configures and builds the
# viewer, then starts it ("run") or runs the whole test suite ("test").
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ITEX_BUILD_DIR:-$root/build}"

packages=(cmake g++ ninja-build qt6-base-dev qt6-qpa-plugins libbenchmark-dev fonts-dejavu-core
          qt6-image-formats-plugins desktop-file-utils libxml2-utils python3 hyperfine python3-pil
          libgsl-dev python3-scipy
          pybind11-dev python3-dev python3-numpy python3-dask python3-distributed python3-pytest
          libpng-dev
          libtiff-dev
          qt6-svg-dev
          poppler-utils)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"

case "$mode" in
run)
    exec "$build/bin/itexviewer"
    ;;
test)
    ctest --test-dir "$build" --output-on-failure
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
