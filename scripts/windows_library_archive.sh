#!/usr/bin/env bash
# Makes the Windows archive of the serial-port library: vyx-comport-<version>-mingw-w64.zip, with a
# folder for each MinGW-w64 target, i686-w64-mingw32/ and x86_64-w64-mingw32/, each holding what
# `cmake --install --component dev` puts in place for it: the public headers (include/vyx-comport/,
# with the native drop-down selector's), the static libraries libvyx-comport.a (the component),
# libvyx-comport-controls.a (the selector logic) and libvyx-comport-widgets.a (the Win32
# drop-down selector), and the CMake package (lib/cmake/VyxComPort). Windows has no shared form.
#
# Each target is cross-built in build-windows-<arch>, the build folder that scripts/windows_test.sh
# uses; only the library's targets are built. The entries carry the commit's time and come in a
# fixed order. Prints the archive's path; everything else goes to standard error.
#
# Usage: scripts/windows_library_archive.sh [OUTPUT_FOLDER]   (default: build-windows-library)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"
out=$(mkdir -p "${1:-$root/build-windows-library}" && cd "${1:-$root/build-windows-library}" && pwd)

"$root/scripts/deps.sh" cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix

version=
stage=$(mktemp -d)
list=$(mktemp)
trap 'rm -rf "$stage" "$list"' EXIT
for arch in i686 x86_64; do
  build="$root/build-windows-$arch"
  triplet=$(windows_triplet "$arch")
  nice -n 10 cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_GUI=ON -DVYX_BENCH=OFF >&2
  nice -n 10 cmake --build "$build" -j "$(nproc)" \
    --target vyx_comport_static vyx_controls_static vyx_widgets >&2
  cmake --install "$build" --component dev --prefix "$stage/$triplet" >&2
  version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
    "$stage/$triplet/lib/cmake/VyxComPort/VyxComPortConfigVersion.cmake")
done

archive="$out/vyx-comport-$version-mingw-w64.zip"
rm -f "$archive"
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
mtime=$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S UTC')
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort >"$list" &&
  cmake -E tar cf "$archive" --format=zip --mtime="$mtime" --files-from="$list")
echo "$archive"
