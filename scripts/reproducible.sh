#!/usr/bin/env bash
# Builds one commit twice and compares the results byte for byte: the Debian packages of the
# program and of the serial-port library (Release, no tests, no benchmarks), the 32-bit Windows program as built and as packed
# (stripped), and its unsigned installer. Each build is a fresh clone of the commit in a folder of
# its own, under names of different lengths, the second started after the first has finished,
# without ccache. Where the results differ it shows where with diffoscope, and fails.
#
# Usage: scripts/reproducible.sh [commit]
#   commit   what to build (default HEAD); changes not committed are not built
#
# The date that stands for "now" in both builds is SOURCE_DATE_EPOCH when the caller sets it, else
# the commit's time, as in every build (cmake/reproducible.cmake). About ten minutes on two CPUs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

[ $# -le 1 ] || { echo "usage: $0 [commit]" >&2; exit 2; }
"$root/scripts/deps.sh" git diffoscope googletest g++-mingw-w64-i686-posix \
  binutils-mingw-w64-i686 nsis
commit=$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")
echo "reproducible: building $(git -C "$root" log -1 --format='%h %s' "$commit" | cut -c1-90) twice"

# Nothing cached from other builds.
unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER CCACHE_DIR CCACHE_BASEDIR

scratch=$(mktemp -d /tmp/vyx-reproducible.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Builds the commit in a clone at $scratch/$1 and puts what is compared in $scratch/$1-results.
build_once() {
  local clone="$scratch/$1" results="$scratch/$1-results" log="$scratch/$1.log" begun=$SECONDS
  mkdir -p "$results"
  echo "== build in $clone"
  {
    git init -q "$clone" &&
      git -C "$clone" fetch -q --depth 1 "$root" "$commit" &&
      git -C "$clone" -c advice.detachedHead=false checkout -q FETCH_HEAD &&
      nice cmake -S "$clone" -B "$clone/build" -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF \
        -DVYX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
        -DVYX_MAINTAINER="Test Builder <builder@example.org>" -DVYX_APPSTREAM_ID=org.example.vyx_darodi \
        -DVYX_SCREENSHOT_URL=https://example.org/vyx_darodi/main_window.png &&
      nice cmake --build "$clone/build" -j "$(nproc)" &&
      (cd "$clone/build" && cpack -B "$clone/build/package") &&
      cp "$clone"/build/package/*.deb "$results/" &&
      "$clone/scripts/windows_package.sh" -a i686 -o "$results" -p "$results/vyx_darodi-packed.exe" &&
      cp "$clone/build-windows-i686/app/vyx_darodi.exe" "$results/vyx_darodi-built.exe"
  } >"$log" 2>&1 || {
    tail -n 40 "$log" >&2
    echo "reproducible: the build in $clone failed" >&2
    exit 1
  }
  echo "   $((SECONDS - begun)) s: $(cd "$results" && ls | tr '\n' ' ')"
}

build_once one
build_once second-build

different=0
for first in "$scratch/one-results"/*; do
  name=$(basename "$first")
  second="$scratch/second-build-results/$name"
  if [ ! -f "$second" ]; then
    echo "DIFFERENT: $name is missing from the second build"
    different=$((different + 1))
  elif cmp -s "$first" "$second"; then
    echo "same: $name ($(stat -c %s "$first") bytes, sha256 $(sha256sum "$first" | cut -c1-16)...)"
  else
    echo "DIFFERENT: $name"
    diffoscope --no-progress --text - --max-text-report-size 200000 \
      "$first" "$second" || true
    different=$((different + 1))
  fi
done
[ "$(ls "$scratch/one-results" | wc -l)" -eq "$(ls "$scratch/second-build-results" | wc -l)" ] ||
  { echo "DIFFERENT: the builds made different files"; different=$((different + 1)); }

echo "reproducible: $((SECONDS - started)) s"
if [ "$different" -ne 0 ]; then
  echo "reproducible: $different of the results differ between two builds of one commit"
  exit 1
fi
echo "reproducible: two builds of one commit are identical"
