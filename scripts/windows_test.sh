#!/usr/bin/env bash
# Cross-builds the component and its GoogleTest suites for Windows with MinGW-w64 and runs them
# under Wine in a throw-away prefix. COM5 and COM6 are mapped, through the prefix's dosdevices
# links, to the two ends of a pseudo-terminal pair that socat joins, so the Win32 serial layer
# opens a real port.
#
# The program is 32-bit: the i686 suites run where this machine can run 32-bit executables (Wine's
# wine32, through Debian's i386 architecture). Where it cannot, the x86-64 build runs under wine64,
# and the i686 suites are still cross-built and checked to be 32-bit programs, so that the 32-bit
# build at least compiles and links. VYX_WINDOWS_ARCH=i686 or x86_64 chooses instead. Build
# folders: build-windows-<arch>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# A 93-byte i386 Linux program that only exits: whether 32-bit executables run here at all.
can_run_32bit() {
  local probe
  probe=$(mktemp)
  printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
  chmod +x "$probe"
  local result=1
  "$probe" 2>/dev/null && result=0
  rm -f "$probe"
  return $result
}

arch=${VYX_WINDOWS_ARCH:-}
if [ -z "$arch" ]; then
  if can_run_32bit; then arch=i686; else arch=x86_64; fi
fi
case "$arch" in
  i686) wine_packages=(wine wine32:i386) ;;
  x86_64) wine_packages=(wine wine64) ;;
  *) echo "VYX_WINDOWS_ARCH must be i686 or x86_64" >&2; exit 2 ;;
esac

# Packages: both cross compilers, GoogleTest's sources, Wine for the chosen build and Wine's own
# fonts (the window's MS Sans Serif), socat.
packages=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest socat
          fonts-wine "${wine_packages[@]}")
"$root/scripts/deps.sh" "${packages[@]}"

if [ "$arch" = i686 ]; then
  wine_loader=/usr/lib/wine/wine
  wine_arch=win32
else
  wine_loader=/usr/lib/wine/wine64
  wine_arch=win64
fi

# Cross build of one architecture: the component, the port list, the native window (program and
# suite) and the suites; no Qt, no benchmarks.
cross_build() {
  local build="$root/build-windows-$1"
  nice -n 10 cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$1.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_GUI=ON -DVYX_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$2" >/dev/null
  nice -n 10 cmake --build "$build" -j "$(nproc)"
}

# The machine field of a PE file's header (0x14c: Intel 386, 0x8664: x86-64), in hex; empty when
# the file is no PE image. The header's offset is at 0x3c; the machine follows its "PE\0\0".
pe_machine() {
  local offset
  offset=$(od --endian=little -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  [ "$(od -An -t x1 -j "$offset" -N 4 "$1" 2>/dev/null | tr -d ' ')" = 50450000 ] || return 0
  od --endian=little -An -t x2 -j $((offset + 4)) -N 2 "$1" 2>/dev/null | tr -d ' '
}

# Every suite of a build is a PE image for the machine given; says which are not.
check_machine() {
  local build="$root/build-windows-$1" want=$2 suites=0 wrong=0 suite machine
  for suite in "$build"/tests/*_tests.exe; do
    [ -e "$suite" ] || continue
    suites=$((suites + 1))
    machine=$(pe_machine "$suite")
    if [ "$machine" != "$want" ]; then
      echo "$(basename "$suite"): machine ${machine:-none}, not $want" >&2
      wrong=$((wrong + 1))
    fi
  done
  [ "$suites" -gt 0 ] || { echo "no suites in $build" >&2; return 1; }
  [ "$wrong" -eq 0 ] || return 1
  echo "$1 build: $suites suites, all PE machine $want"
}

cross_build "$arch" "$wine_loader"
build="$root/build-windows-$arch"
if [ "$arch" = x86_64 ]; then
  check_machine x86_64 8664
  # The 32-bit program cannot run here; it must still build, as 32-bit executables.
  cross_build i686 /usr/lib/wine/wine
  check_machine i686 014c
else
  check_machine i686 014c
fi

# A prefix of our own, the pseudo-terminal pair and Wine's server go away on every exit.
prefix=$(mktemp -d /tmp/vyx-wine.XXXXXX)
socat_pid=
cleanup() {
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# No Mono or Gecko: nothing here needs them, and their installers would only ask.
export WINEPREFIX="$prefix" WINEARCH="$wine_arch" WINEDEBUG=-all WINELOADER="$wine_loader" \
  WINEDLLOVERRIDES="mscoree,mshtml="
echo "Wine: $("$wine_loader" --version), $arch build, $wine_arch prefix"
nice -n 10 "$wine_loader" wineboot -i >/dev/null 2>&1
# Real windows without a display: Wine's null graphics driver. Wine's fonts go into the prefix,
# where its font list looks for them (this Wine does not find them where the package puts them).
# The desktop that wineboot started keeps the driver it began with: it is ended, and the next
# program starts one with the null driver.
"$wine_loader" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
/usr/lib/wine/wineserver -k
cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/"

mkdir -p "$prefix/ports"
socat pty,raw,echo=0,link="$prefix/ports/com5" pty,raw,echo=0,link="$prefix/ports/com6" &
socat_pid=$!
for _ in $(seq 100); do
  [ -e "$prefix/ports/com5" ] && [ -e "$prefix/ports/com6" ] && break
  sleep 0.1
done
[ -e "$prefix/ports/com6" ] || { echo "socat made no pseudo-terminals" >&2; exit 1; }
ln -sfn "$prefix/ports/com5" "$prefix/dosdevices/com5"
ln -sfn "$prefix/ports/com6" "$prefix/dosdevices/com6"
export VYX_TEST_COM_PORT=COM5 VYX_TEST_COM_PEER=COM6

# Each suite runs whole in one Wine process; GoogleTest's summary lines are added up.
# The number on GoogleTest's closing line for PASSED, FAILED or SKIPPED in a log; 0 without one.
count() {
  local number
  number=$(sed -n "s/^\[  $1 *\] \([0-9]*\) tests\{0,1\}[.,].*/\1/p" "$2" | tail -n 1)
  echo "${number:-0}"
}
passed=0 failed=0 skipped=0 status=0
for suite in "$build"/tests/*_tests.exe; do
  echo "== $(basename "$suite")"
  log="$prefix/$(basename "$suite").log"
  suite_status=0
  nice -n 10 "$wine_loader" "$suite" --gtest_color=no 2>&1 | tee "$log" || suite_status=$?
  passed=$((passed + $(count PASSED "$log")))
  failed=$((failed + $(count FAILED "$log")))
  if [ "$suite_status" -ne 0 ]; then
    status=1
    # A suite that ended without its own count of failures failed as a whole.
    if [ "$(count FAILED "$log")" -eq 0 ]; then
      echo "$(basename "$suite") ended with status $suite_status"
      failed=$((failed + 1))
    fi
  fi
  skipped=$((skipped + $(count SKIPPED "$log")))
done
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
