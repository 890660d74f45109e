#!/usr/bin/env bash
# The serial-port library as a Windows program meets it: the MinGW-w64 archive that
# scripts/windows_library_archive.sh makes is unpacked into a fresh folder; examples/ and the
# native drop-down selector's consumer (tests/library/widgets_consumer) are cross-built outside the
# source tree with find_package(VyxComPort), for i686 and x86_64, against the archive alone; the
# build of the Windows architecture that runs here (i686 under wine, or x86_64 under wine64 where
# this machine runs no 32-bit programs: scripts/windows_common.sh) then runs under Wine in a
# throw-away prefix:
#   - the selector lists the baud rates, shows the port's and writes a pick into the port;
#   - the settings tool writes the port's section into an INI file and reads it back;
#   - the line monitor prints the bytes written at the far end of the line under each delivery
#     method;
#   - the line watcher prints the modem lines it reads and no line change or error.
# COM5 and COM6 are the two ends of a pseudo-terminal pair (socat); COM1 and COM2 are never
# touched. Wine reads a port's modem lines at every turn, which a pseudo-terminal has not: the
# programs run with the modem-line double (tests/wine/modem_lines_preload.c), which wires CTS, DSR
# and RLSD on and RING off. The watcher must print exactly those; on Linux, without Wine, a
# pseudo-terminal reads all off (tests/library/consumer_test.sh).
#
# Exits with 77 (skipped) where Wine cannot run the chosen build here.
# Usage: tests/library/windows_consumer_test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"

arch=$(windows_arch) || exit 2
windows_wine_deps "$arch" cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix socat \
  unzip || exit $?
echo "windows library: $(windows_build_description "$arch")"

scratch=$(mktemp -d)
cleanup() {
  stop_pty_pairs
  remove_wine_prefix
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL [$where]: $*" >&2
  failures=$((failures + 1))
}
quietly() {
  local log=$scratch/last.log
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; return 1; }
}

where="archive"
archive=$("$root/scripts/windows_library_archive.sh" "$scratch/out")
[ -f "$archive" ] || { fail "no archive at '$archive'"; exit 1; }
mkdir "$scratch/unpacked"
unzip -q "$archive" -d "$scratch/unpacked"
listing=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | sort)
for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
  for file in lib/libvyx-comport.a lib/libvyx-comport-controls.a lib/libvyx-comport-widgets.a \
    lib/cmake/VyxComPort/VyxComPortConfig.cmake include/vyx-comport/comport/CPort.h \
    include/vyx-comport/comport_controls/win32/com_combo_box_win32.h \
    include/vyx-comport/platform/win32/windows_api.h; do
    grep -qx "$triplet/$file" <<<"$listing" || fail "the archive lacks $triplet/$file"
  done
done
if grep -E '\.(so|dll)|CPortCtl\.h|com_combo_box\.h|/posix/|pkgconfig' <<<"$listing"; then
  fail "the archive holds what a MinGW install has no use for"
fi

where="cross build"
# The toolchain files search packages only under the compiler's own root: the package is named
# by its folder, as a program that unpacked the archive would name it.
cross_build() {
  local source=$1 arch=$2 binary=$3 triplet
  triplet=$(windows_triplet "$arch")
  quietly cmake -S "$source" -B "$binary" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DVyxComPort_DIR="$scratch/unpacked/$triplet/lib/cmake/VyxComPort" &&
    quietly nice -n 10 cmake --build "$binary" -j "$(nproc)"
}
for build_arch in i686 x86_64; do
  cross_build "$root/examples" "$build_arch" "$scratch/examples-$build_arch"
  cross_build "$root/tests/library/widgets_consumer" "$build_arch" "$scratch/widgets-$build_arch"
  for program in "$scratch/examples-$build_arch"/*.exe "$scratch/widgets-$build_arch"/*.exe; do
    [ "$(pe_machine "$program")" = "$(windows_pe_machine "$build_arch")" ] ||
      fail "$(basename "$program") ($build_arch) is no $build_arch Windows program"
  done
done
examples=$scratch/examples-$arch
[ -f "$examples/line_monitor.exe" ] || { fail "no examples for $arch"; exit 1; }

where="wine"
read -ra double_bits <<<"$(windows_loader_bits "$arch")"
modem_lines_double=$(build_modem_lines_doubles "$scratch/double" "${double_bits[@]}")
make_wine_prefix /usr/lib/wine/wine64 win64
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
/usr/lib/wine/wineserver -k
loader=$(windows_loader "$arch")
mkdir -p "$wine_prefix/ports" "$wine_prefix/drive_c/vyx-test"
start_pty_pair "$wine_prefix/ports/com5" "$wine_prefix/ports/com6"
link_com_port com5 "$wine_prefix/ports/com5"
link_com_port com6 "$wine_prefix/ports/com6"
far=$wine_prefix/ports/com6
# Runs a Windows program; its output without the console's carriage returns.
run() {
  LD_PRELOAD="$modem_lines_double" "$loader" "$@" 2>&1 | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

out=$(run "$scratch/widgets-$arch/widgets_consumer.exe") || fail "widgets_consumer: $out"
grep -qx 'selector: 16 entries, showing 115200' <<<"$out" || fail "the selector shows: $out"
grep -qx 'port after a pick: 9600 baud' <<<"$out" || fail "a pick did not reach the port: $out"

ini='C:\vyx-test\VYX.INI'
out=$(run "$examples/settings_tool.exe" write "$ini" Port=com5 BaudRate=115200 Parity=even) ||
  fail "settings_tool write: $out"
[ "$(head -4 <<<"$out")" = $'[VYX]\nPort=COM5\nBaudRate=115200\nStopBits=1' ] ||
  fail "the written section reads:"$'\n'"$out"
tr -d '\r' <"$wine_prefix/drive_c/vyx-test/VYX.INI" | grep -qx 'Parity=Even' ||
  fail "VYX.INI lacks Parity=Even"
# Wine cannot give a pseudo-terminal parity (its SetCommState fails with 87 once the terminal has
# been opened before): the line runs without. A write of one key keeps the others.
out=$(run "$examples/settings_tool.exe" write "$ini" Parity=none) || fail "settings_tool write: $out"
out=$(run "$examples/settings_tool.exe" read "$ini") || fail "settings_tool read: $out"
# The runs below open the port the file names: never anything but COM5.
grep -qx 'Port=COM5' <<<"$out" && grep -qx 'BaudRate=115200' <<<"$out" &&
  grep -qx 'Parity=None' <<<"$out" || { fail "settings_tool read gives:"$'\n'"$out"; exit 1; }

runs=0
monitor() {
  local sync=$1 name=$2 log pid
  runs=$((runs + 1))
  log=$scratch/monitor.$runs.log
  LD_PRELOAD="$modem_lines_double" "$loader" "$examples/line_monitor.exe" "$ini" --sync "$sync" \
    --bytes 11 --seconds 30 >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 400); do grep -qs '^monitoring' "$log" && break; sleep 0.05; done
  printf 'hello\001world' >"$far"
  wait "$pid" || fail "line_monitor --sync $sync ended with $?: $(cat "$log")"
  grep -q "events delivered by $name" "$log" || fail "line_monitor --sync $sync: $(cat "$log")"
  [ "$(tr -d '\r' <"$log" | sed -n 's/^rx [0-9]*: //p' | tr -d '\n')" = 'hello\x01world' ] ||
    fail "line_monitor --sync $sync printed:"$'\n'"$(cat "$log")"
}
monitor thread smThreadSync
monitor window smWindowSync
monitor none smNone

out=$(run "$examples/line_watcher.exe" COM5 --seconds 1) || fail "line_watcher: $out"
grep -qx 'modem lines: CTS on, DSR on, RING off, RLSD on' <<<"$out" ||
  fail "line_watcher printed other lines than the double wires:"$'\n'"$out"
grep -qx 'line errors: none' <<<"$out" || fail "line_watcher printed:"$'\n'"$out"
if grep -q '^event:' <<<"$out"; then fail "line_watcher saw events on a still line: $out"; fi

[ "$failures" -eq 0 ] &&
  echo "ok: the MinGW archive builds the examples for i686 and x86_64; the $arch build ran under Wine"
[ "$failures" -eq 0 ]
