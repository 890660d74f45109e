#!/usr/bin/env bash
# The program's install and its Debian package, two ways, and the library's packages:
#
# 1. This build (BUILD_DIR), configured as a developer does, without the owner's facts: installed
#    with `cmake --install` into a fresh prefix, and packaged by cpack and extracted with dpkg -x
#    into a fresh root. Both must hold exactly the program, its menu entry, icon images, AppStream
#    metainfo, manual page, changelog and copyright file; the entry must pass
#    desktop-file-validate and name the program and icon that are there; the package must depend
#    on the libraries the program links (dpkg-shlibdeps) and on the plugin and font it loads at run
#    time, installable here (apt-get, simulated). Lintian may only miss the maintainer's address.
# 2. A release build of the same sources, configured as docs/releasing.md says, with a test
#    owner's facts at example.org: `lintian --fail-on error,warning` and
#    `appstreamcli validate --no-net` pass, and the one version of CMakeLists.txt is the package's,
#    the changelog's, the manual page's and the metainfo's release (of the sources' date).
# 3. The library's two packages of that release build, libvyx-comport1 and libvyx-comport-dev:
#    lintian-clean, in Debian's multiarch folders, with the shlibs file and ldconfig trigger of a
#    shared library, and together enough to build and run a program with pkg-config.
#
#   package_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL [$where]: $*" >&2
  failures=$((failures + 1))
}

version=$(sed -n 's/^project(VYXDarodi VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "no version in the project() line of CMakeLists.txt" >&2; exit 1; }

# Files of the install, with the metainfo's name (its component ID) given.
expected_files() {
  printf '%s\n' bin/vyx_darodi share/applications/vyx_darodi.desktop \
    share/doc/vyx-darodi/changelog.gz share/doc/vyx-darodi/copyright \
    share/icons/hicolor/16x16/apps/vyx_darodi.png share/icons/hicolor/32x32/apps/vyx_darodi.png \
    share/icons/hicolor/scalable/apps/vyx_darodi.svg share/man/man1/vyx_darodi.1.gz \
    "share/metainfo/$1.metainfo.xml" | sort
}

# Checks an installed tree under PREFIX whose metainfo is ID.metainfo.xml.
check_tree() {
  local prefix=$1 id=$2 files
  files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$files" = "$(expected_files "$id")" ] || fail "installed files differ:"$'\n'"$files"

  [ -x "$prefix/bin/vyx_darodi" ] || fail "the program is not executable"
  file -b "$prefix/bin/vyx_darodi" | grep -q '^ELF' || fail "the program is not an ELF file"
  if ldd "$prefix/bin/vyx_darodi" | grep -q 'not found'; then fail "unresolved libraries"; fi

  local size
  for size in 16 32; do
    file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/vyx_darodi.png" |
      grep -q "^PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a $size-pixel PNG"
  done
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/vyx_darodi.svg" ||
    fail "the scalable icon is not SVG"

  local entry="$prefix/share/applications/vyx_darodi.desktop" report
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $report"
  [ -z "$report" ] || fail "desktop-file-validate warns: $report"
  grep -qx 'Exec=vyx_darodi' "$entry" || fail "the entry does not start bin/vyx_darodi"
  grep -qx 'Icon=vyx_darodi' "$entry" || fail "the entry does not name the installed icon"
  grep -qx 'Name=USB Manager for VYX' "$entry" || fail "the entry is not named after the program"

  # Compressed as Debian wants: the most, with no name or time in the header.
  local compressed
  for compressed in share/doc/vyx-darodi/changelog.gz share/man/man1/vyx_darodi.1.gz; do
    file -b "$prefix/$compressed" | grep -q '^gzip compressed data, .*max compression' ||
      fail "$compressed is not compressed at most: $(file -b "$prefix/$compressed")"
    # The header's flags (byte 3: 8, a name follows) and time (bytes 4 to 7).
    [ "$(od -An -t u1 -j 3 -N 1 "$prefix/$compressed" | tr -d ' ')" = 0 ] &&
      [ "$(od -An -t u4 -j 4 -N 4 "$prefix/$compressed" | tr -d ' ')" = 0 ] ||
      fail "$compressed has a name or time in its header: $(file -b "$prefix/$compressed")"
  done
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$prefix/share/doc/vyx-darodi/copyright" || fail "the copyright file is not machine-readable"
  grep -q 'No licence is granted' "$prefix/share/doc/vyx-darodi/copyright" ||
    fail "the copyright file does not say that no licence is granted"
  grep -q '<launchable type="desktop-id">vyx_darodi.desktop</launchable>' \
    "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo does not name the menu entry"
}

# Makes the packages of a build folder in the folder $2 and prints the path of the program's.
make_package() {
  local build=$1 out=$2
  mkdir -p "$out"
  if ! (cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1); then
    cat "$out/cpack.log" >&2
    return 1
  fi
  package_file "$out" vyx-darodi
}

# The one package named $2 among those made in the folder $1.
package_file() {
  local packages=("$1/$2"_*.deb)
  [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || return 1
  echo "${packages[0]}"
}

# Lintian's errors and warnings on a package, one "tag details" per line.
lintian_complaints() {
  lintian "$1" 2>/dev/null | sed -n 's/^[EW]: [^:]*: //p' || true
}

where="cmake --install"
cmake --install "$build" --component program --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
check_tree "$scratch/prefix" vyx_darodi

where="cpack"
deb=$(make_package "$build" "$scratch/out") || { fail "cpack made no single vyx-darodi .deb"; exit 1; }
[ "$(basename "$deb")" = "vyx-darodi_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "the package's file is named $(basename "$deb")"

where="dpkg -x"
dpkg -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr" vyx_darodi
[ "$(cd "$scratch/root" && ls -A)" = "usr" ] || fail "the package installs outside /usr"

where="control"
[ "$(dpkg-deb -f "$deb" Package)" = "vyx-darodi" ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
names=$(tr ',' '\n' <<<"$depends" | awk '{print $1}')
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins fonts-liberation; do
  grep -Fqx "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
# Nothing about the build machine: the libraries come from dpkg-shlibdeps with version bounds.
grep -Eq 'libqt6widgets6 \(>= [0-9]' <<<"$depends" || fail "no version bound from dpkg-shlibdeps: $depends"

where="apt-get --simulate"
if ! apt-get -o Debug::NoLocking=1 install --simulate --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1; then
  cat "$scratch/apt.log" >&2
  fail "apt-get cannot install the package's dependencies"
fi

# Without the owner's facts the package is complete but for the maintainer's address, which the
# Maintainer field and the changelog's signature lack.
where="lintian, no maintainer given"
if ! grep -q '^VYX_MAINTAINER:STRING=.\+' "$build/CMakeCache.txt"; then
  complaints=$(lintian_complaints "$deb")
  others=$(grep -Ev '^(malformed-contact Maintainer|syntax-error-in-debian-changelog "(badly formatted trailer line|found eof where expected more change data or trailer)")' <<<"$complaints" || true)
  [ -z "$others" ] || fail "lintian finds more than the missing address:"$'\n'"$others"
  grep -q '^malformed-contact' <<<"$complaints" || fail "lintian accepts a Maintainer without address"
fi

# The release build, with the test owner's facts.
where="release build"
id=org.example.vyx_darodi
screenshot=https://example.org/vyx_darodi/main_window.png
release="$scratch/release"
if ! { nice cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF \
  -DVYX_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr -DVYX_MAINTAINER="Test Builder <builder@example.org>" \
  -DVYX_APPSTREAM_ID="$id" -DVYX_SCREENSHOT_URL="$screenshot" &&
  nice cmake --build "$release" -j "$(nproc)"; } >"$scratch/release.log" 2>&1; then
  cat "$scratch/release.log" >&2
  fail "the release build failed"
  exit 1
fi
deb=$(make_package "$release" "$scratch/release-out") || { fail "cpack made no single vyx-darodi .deb"; exit 1; }
dpkg -x "$deb" "$scratch/release-root"
check_tree "$scratch/release-root/usr" "$id"

where="lintian"
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1; then
  cat "$scratch/lintian.log" >&2
  fail "lintian rejects the package"
fi
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Test Builder <builder@example.org>" ] ||
  fail "the Maintainer field is $(dpkg-deb -f "$deb" Maintainer)"
changelog=$(zcat "$scratch/release-root/usr/share/doc/vyx-darodi/changelog.gz")
grep -q '^ -- Test Builder <builder@example.org>  ' <<<"$changelog" ||
  fail "the changelog is not signed by the maintainer"

where="appstreamcli"
metainfo="$scratch/release-root/usr/share/metainfo/$id.metainfo.xml"
if ! appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1; then
  cat "$scratch/appstream.log" >&2
  fail "appstreamcli rejects the metainfo"
fi
grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's ID is not the one given"
grep -q "<image>$screenshot</image>" "$metainfo" || fail "the metainfo has no screenshot"

# One version, one date: the package's, the changelog's, the manual page's and the metainfo's
# release are CMakeLists.txt's version; the dates are the sources' day.
where="one version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
head -n 1 <<<"$changelog" | grep -q "^vyx-darodi ($version) " ||
  fail "the changelog's entry: $(head -n 1 <<<"$changelog")"
manual=$(zcat "$scratch/release-root/usr/share/man/man1/vyx_darodi.1.gz")
th=$(grep '^\.TH ' <<<"$manual")
grep -q "\"vyx_darodi $version\"" <<<"$th" || fail "the manual page's version: $th"
release_line=$(grep '<release ' "$metainfo")
grep -q "version=\"$version\"" <<<"$release_line" || fail "the metainfo's release: $release_line"
changelog_day=$(date -u -d "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")" +%F)
grep -q "\"$changelog_day\"" <<<"$th" || fail "the manual page is not of the changelog's day $changelog_day"
grep -q "date=\"$changelog_day\"" <<<"$release_line" ||
  fail "the metainfo's release is not of the changelog's day $changelog_day"

# The library's packages of the release build: the shared library, named after its SONAME, with
# its shlibs file and dpkg's ldconfig trigger; and the development files, which need that very
# version of it. Together they build a program with pkg-config.
where="library packages"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
library_root="$scratch/library-root"
for package in libvyx-comport1 libvyx-comport-dev; do
  library_deb=$(package_file "$scratch/release-out" "$package") || { fail "no single $package .deb"; continue; }
  if ! lintian --fail-on error,warning "$library_deb" >"$scratch/lintian-$package.log" 2>&1; then
    cat "$scratch/lintian-$package.log" >&2
    fail "lintian rejects $package"
  fi
  [ "$(dpkg-deb -f "$library_deb" Version)" = "$version" ] || fail "$package's version"
  dpkg -x "$library_deb" "$library_root"
  dpkg-deb -e "$library_deb" "$scratch/control-$package"
done
shared=usr/lib/$multiarch/libvyx-comport.so
for file in "$shared.1" "$shared.$version.0" usr/share/doc/libvyx-comport1/copyright; do
  [ -e "$library_root/$file" ] || fail "libvyx-comport1 lacks $file"
done
for file in "$shared" "usr/lib/$multiarch/libvyx-comport.a" "usr/lib/$multiarch/pkgconfig/vyx-comport.pc" \
  "usr/lib/$multiarch/cmake/VyxComPort/VyxComPortConfig.cmake" usr/include/vyx-comport/comport/CPort.h \
  usr/share/doc/libvyx-comport-dev/copyright; do
  [ -e "$library_root/$file" ] || fail "libvyx-comport-dev lacks $file"
done
[ "$(cat "$scratch/control-libvyx-comport1/shlibs" 2>/dev/null)" = \
  "libvyx-comport 1 libvyx-comport1 (>= $version)" ] || fail "libvyx-comport1's shlibs file"
[ "$(cat "$scratch/control-libvyx-comport1/triggers" 2>/dev/null)" = "activate-noawait ldconfig" ] ||
  fail "libvyx-comport1 has no ldconfig trigger"
for script in postinst postrm; do
  [ ! -e "$scratch/control-libvyx-comport1/$script" ] || fail "libvyx-comport1 has a $script"
done
grep -qx "Depends: libvyx-comport1 (= $version)" "$scratch/control-libvyx-comport-dev/control" ||
  fail "libvyx-comport-dev does not need its own version of libvyx-comport1"
if ! apt-get -o Debug::NoLocking=1 install --simulate --no-install-recommends \
  "$(package_file "$scratch/release-out" libvyx-comport1)" \
  "$(package_file "$scratch/release-out" libvyx-comport-dev)" >"$scratch/apt-library.log" 2>&1; then
  cat "$scratch/apt-library.log" >&2
  fail "apt-get cannot install the library's packages"
fi
export PKG_CONFIG_PATH="$library_root/usr/lib/$multiarch/pkgconfig"
# shellcheck disable=SC2046 # pkg-config's flags are words
if g++ -std=c++20 $(pkg-config --cflags vyx-comport) -o "$scratch/settings_tool" \
  "$root/examples/settings_tool.cpp" $(pkg-config --libs vyx-comport) 2>"$scratch/consumer.log"; then
  LD_LIBRARY_PATH="$library_root/usr/lib/$multiarch" "$scratch/settings_tool" texts | grep -q 115200 ||
    fail "a program built against the packages does not run"
else
  cat "$scratch/consumer.log" >&2
  fail "a program does not build against the packages with pkg-config"
fi

[ "$failures" -eq 0 ] && echo "ok: the install, the packages and the release packages are as Debian wants"
[ "$failures" -eq 0 ]
