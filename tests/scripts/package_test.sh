#!/usr/bin/env bash
# Installs the built program two ways and checks what lands: `cmake --install` into a fresh
# prefix, and the Debian package that cpack makes, extracted with dpkg -x into a fresh root.
#
#   package_test.sh BUILD_DIR
#
# Both must hold exactly the program, the menu entry and the icon images; the entry must pass
# desktop-file-validate and name the program and icon that are there; the package must depend on
# the libraries the program links (dpkg-shlibdeps) and on the plugin and font it loads at run time,
# and those dependencies must be installable here (apt-get, simulated).
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL [$where]: $*" >&2
  failures=$((failures + 1))
}

expected_files="bin/vyx_darodi
share/applications/vyx_darodi.desktop
share/icons/hicolor/16x16/apps/vyx_darodi.png
share/icons/hicolor/32x32/apps/vyx_darodi.png
share/icons/hicolor/scalable/apps/vyx_darodi.svg"

# Checks an installed tree under PREFIX.
check_tree() {
  local prefix=$1 files
  files=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$files" = "$expected_files" ] || fail "installed files differ:"$'\n'"$files"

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
}

where="cmake --install"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
check_tree "$scratch/prefix"

where="cpack"
if ! (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
  exit 1
fi
packages=("$scratch"/out/*.deb)
[ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { fail "cpack made no single .deb"; exit 1; }
deb=${packages[0]}

where="dpkg -x"
dpkg -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"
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

[ "$failures" -eq 0 ] && echo "ok: cmake --install and the package hold the expected files"
[ "$failures" -eq 0 ]
