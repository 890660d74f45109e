#!/usr/bin/env bash
# The serial-port library as another program meets it. From the build BUILD_DIR:
#   - installs the components lib and dev into a fresh prefix, and checks what lands: the public
#     headers and nothing else of the tree, each header compiling on its own; the static libraries;
#     libvyx-comport.so.1 with its SONAME, exporting only what the public headers mark;
#   - builds examples/ outside the source tree with find_package(VyxComPort), against the shared
#     and against the static libraries, and the line monitor with pkg-config; a version the
#     package does not have is refused; the Qt selector widget builds and runs where it was
#     installed;
#   - runs them on a pseudo-terminal pair of its own (socat), mapped to COM7 through a registry hive
#     of its own: the settings tool writes and reads the port's INI section, the line monitor
#     prints the bytes written at the far end under each delivery method, and the line watcher
#     prints the modem lines (all off) and says that a pseudo-terminal reports no changes.
#
#   consumer_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
socat_pid=
cleanup() {
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL [$where]: $*" >&2
  failures=$((failures + 1))
}
# Runs a command quietly; on failure shows its output and counts it.
quietly() {
  local log=$scratch/last.log
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "$*"; return 1; }
}

where="install"
prefix=$scratch/prefix
cmake --install "$build" --component lib --prefix "$scratch/lib-only" >/dev/null
# Beside the library, only the changelog and copyright file that Debian wants with its package.
runtime=$(cd "$scratch/lib-only" && find . -type f -o -type l | sed 's|^\./||' |
  grep -Ev '^share/doc/libvyx-comport1/(changelog\.gz|copyright)$' | sort)
[ "$(sed 's|.*/||' <<<"$runtime" | tr '\n' ' ')" = "libvyx-comport.so.1 libvyx-comport.so.1.0.0 " ] ||
  fail "component lib holds more or less than the runtime library:"$'\n'"$runtime"
cmake --install "$build" --component lib --prefix "$prefix" >/dev/null
cmake --install "$build" --component dev --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name vyx-comport.pc)
[ -f "$pc" ] || { fail "no vyx-comport.pc installed"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
include=$prefix/include/vyx-comport

where="headers"
expected_headers="comport/CPort.h
comport/com_errors.h
comport/com_port.h
comport/com_settings.h
comport/com_text.h
comport/com_thread.h
comport/com_types.h
comport_controls/com_combo_binding.h
comport_controls/com_property.h
comport_controls/com_select.h
comport_controls/com_strings.h
comport_controls/serial_port_list.h
platform/app_exception.h
platform/component.h
platform/export.h
platform/notify_window.h
platform/owner_thread.h
platform/serial_device.h
platform/set.h
platform/sys_error.h
platform/thread.h"
qt_flags=()
if [ -f "$libdir/cmake/VyxComPort/VyxComPortWidgetsTargets.cmake" ]; then
  expected_headers+=$'\n'"comport_controls/CPortCtl.h"$'\n'"comport_controls/com_combo_box.h"
  read -ra qt_flags <<<"$(pkg-config --cflags Qt6Widgets) -fPIC"
fi
headers=$(cd "$include" && find . -type f | sed 's|^\./||' | sort)
[ "$headers" = "$(sort <<<"$expected_headers")" ] || fail "installed headers differ:"$'\n'"$headers"
# Each compiles on its own against the installed tree alone: a public header that needs a private
# one, or another header first, fails here.
header_check() {
  echo "#include \"$1\"" | c++ -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$2" "${@:3}" -x c++ - ||
    echo "FAIL [headers]: $1 does not compile on its own" >&2
}
export -f header_check
header_failures=$(cd "$include" && find . -name '*.h' | sed 's|^\./||' |
  xargs -P 2 -I{} bash -c 'header_check "$@"' _ {} "$include" "${qt_flags[@]}" 2>&1 | tee /dev/stderr |
  grep -c '^FAIL' || true)
[ "$header_failures" -eq 0 ] || fail "$header_failures headers do not compile on their own"

where="exports"
shared=$libdir/libvyx-comport.so.1.0.0
[ -f "$shared" ] || { fail "no $shared"; exit 1; }
soname=$(readelf -d "$shared" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = libvyx-comport.so.1 ] || fail "SONAME is '$soname', not libvyx-comport.so.1"
[ "$(readlink "$libdir/libvyx-comport.so.1")" = libvyx-comport.so.1.0.0 ] || fail "so.1 link"
[ "$(readlink "$libdir/libvyx-comport.so")" = libvyx-comport.so.1 ] || fail "so link"
for archive in libvyx-comport.a libvyx-comport-controls.a; do
  [ -f "$libdir/$archive" ] || fail "no $archive"
done
# Every symbol of our namespaces that the library exports belongs to a class or function that an
# installed header marks VYX_COMPORT_API, and none is a member marked VYX_COMPORT_HIDDEN. The
# standard library's templates instantiated here (std::...) keep the visibility its headers give.
nm -D --defined-only -C "$shared" | cut -d' ' -f3- >"$scratch/exports"
python3 - "$include" "$scratch/exports" <<'PYTHON' || fail "the library exports more than its API"
import pathlib, re, sys
include, exports = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]).read_text().splitlines()
text = "\n".join(p.read_text() for p in include.rglob("*.h"))
text = re.sub(r"//[^\n]*|^\s*#[^\n]*", "", text, flags=re.M)  # code only: no comments, no macros
public = set(re.findall(r"class VYX_COMPORT_API (\w+)", text))
public |= set(re.findall(r"VYX_COMPORT_API[^;{(]*?\b(\w+)\s*(?:\(|;|\[)", text))
# Hidden members as Class::Member: each belongs to the last class defined before it.
hidden, classes = set(), []
for match in re.finditer(r"class (?:VYX_COMPORT_API )?(\w+)[^;{]*\{|VYX_COMPORT_HIDDEN[^;{(]*?\b(\w+)\s*\(",
                         text):
    if match.group(1):
        classes.append(match.group(1))
    elif classes:
        hidden.add(classes[-1] + "::" + match.group(2))
bad, ours = [], 0
for symbol in exports:
    name = re.sub(r"^(typeinfo name for|typeinfo for|vtable for|VTT for|guard variable for) ", "",
                  symbol)
    name = re.sub(r"\[abi:\w+\]", "", name.split("(")[0])
    if not re.match(r"(cport|platform)::", name):
        if not name.startswith(("std::", "__gnu_cxx::", "void std::", "_")) and "std::" not in name:
            bad.append(symbol)
        continue
    ours += 1
    parts = name.split("::")
    if parts[1] == "win32":
        parts = parts[1:]
    member = parts[-2] + "::" + parts[-1] if len(parts) > 2 else ""
    if parts[1] not in public or member in hidden or any(p in ("TImpl", "TPortLink") for p in parts):
        bad.append(symbol)
for symbol in bad:
    print("not public API:", symbol)
print(f"{ours} symbols of the API exported, {len(bad)} others; {len(hidden)} members kept inside",
      file=sys.stderr)
sys.exit(1 if bad or ours < 100 else 0)
PYTHON
grep -qx 'cport::TCustomComPort::Read(void\*, int)' "$scratch/exports" || fail "Read is not exported"

where="find_package"
jobs=$(nproc)
configure_and_build() {
  local source=$1 binary=$2
  shift 2
  quietly cmake -S "$source" -B "$binary" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    "$@" && quietly cmake --build "$binary" -j "$jobs"
}
configure_and_build "$root/examples" "$scratch/shared"
configure_and_build "$root/examples" "$scratch/static" -DVyxComPort_USE_STATIC_LIBS=ON
for program in line_monitor line_watcher settings_tool; do
  grep -q "libvyx-comport.so.1 => $libdir/" <<<"$(ldd "$scratch/shared/$program")" ||
    fail "$program (shared) does not load the installed libvyx-comport.so.1"
  if grep -q libvyx-comport <<<"$(ldd "$scratch/static/$program")"; then
    fail "$program (static) loads the shared library"
  fi
done
mkdir -p "$scratch/too-new"
echo 'cmake_minimum_required(VERSION 3.25)
project(TooNew LANGUAGES CXX)
find_package(VyxComPort 2.0 REQUIRED)' >"$scratch/too-new/CMakeLists.txt"
if cmake -S "$scratch/too-new" -B "$scratch/too-new/build" -DCMAKE_PREFIX_PATH="$prefix" \
  >/dev/null 2>&1; then
  fail "find_package(VyxComPort 2.0) accepts version 1"
fi
if [ ${#qt_flags[@]} -gt 0 ]; then
  configure_and_build "$root/tests/library/widgets_consumer" "$scratch/widgets"
  out=$(QT_QPA_PLATFORM=offscreen "$scratch/widgets/widgets_consumer" 2>&1) ||
    fail "the widget consumer failed: $out"
  grep -qx 'selector: 16 entries, showing 115200' <<<"$out" || fail "the selector shows: $out"
  grep -qx 'port after a pick: 9600 baud' <<<"$out" || fail "a pick did not reach the port: $out"
fi

where="pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion vyx-comport)" = 1.0.0 ] || fail "pkg-config version"
mkdir -p "$scratch/pc"
read -ra pc_cflags <<<"$(pkg-config --cflags vyx-comport)"
read -ra pc_libs <<<"$(pkg-config --libs vyx-comport)"
quietly c++ -std=c++20 -Wall -Wextra "${pc_cflags[@]}" "$root/examples/line_monitor.cpp" \
  -o "$scratch/pc/line_monitor" "${pc_libs[@]}" -Wl,-rpath,"$libdir"

where="pseudo-terminal"
mkdir -p "$scratch/xdg/vyx_darodi"
socat "pty,raw,echo=0,link=$scratch/port" "pty,raw,echo=0,link=$scratch/far" &
socat_pid=$!
for _ in $(seq 100); do [ -e "$scratch/port" ] && [ -e "$scratch/far" ] && break; sleep 0.1; done
[ -e "$scratch/far" ] || { fail "socat made no pseudo-terminals"; exit 1; }
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"%s"="COM7"\n' \
  "$scratch/port" >"$scratch/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg"
export XDG_CONFIG_DIRS=$scratch/xdg

ini=$scratch/vyx.ini
out=$("$scratch/shared/settings_tool" write "$ini" Port=com7 BaudRate=115200 Parity=even) ||
  fail "settings_tool write: $out"
[ "$(head -4 <<<"$out")" = $'[VYX]\nPort=COM7\nBaudRate=115200\nStopBits=1' ] ||
  fail "the written section reads:"$'\n'"$out"
grep -qx 'Parity=Even' <<<"$out" || fail "no Parity=Even in:"$'\n'"$out"
out=$("$scratch/static/settings_tool" read "$ini") || fail "settings_tool read: $out"
grep -qx 'BaudRate=115200' <<<"$out" || fail "settings_tool read gives:"$'\n'"$out"
# The runs below open the port the file names: never anything but the pseudo-terminal.
grep -qx 'Port=COM7' <<<"$out" || { fail "the INI file names another port: $out"; exit 1; }

# The line monitor of a build, with a delivery method: the bytes written at the far end once the
# port is open must come out whole.
# Each run has a log of its own: the first line of an old one would say "open" too early, and bytes
# that come before the port opens are no event.
runs=0
monitor() {
  local program=$1 sync=$2 log pid
  runs=$((runs + 1))
  log=$scratch/monitor.$runs.log
  "$program" "$ini" --sync "$sync" --bytes 11 --seconds 20 >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do grep -qs '^monitoring' "$log" && break; sleep 0.05; done
  printf 'hello\001world' >"$scratch/far"
  wait "$pid" || fail "$program --sync $sync ended with $?: $(cat "$log")"
  grep -q "events delivered by $3\$" "$log" || fail "$program --sync $sync: $(cat "$log")"
  [ "$(sed -n 's/^rx [0-9]*: //p' "$log" | tr -d '\n')" = 'hello\x01world' ] ||
    fail "$program --sync $sync printed:"$'\n'"$(cat "$log")"
}
monitor "$scratch/shared/line_monitor" thread smThreadSync
monitor "$scratch/shared/line_monitor" window smWindowSync
monitor "$scratch/shared/line_monitor" none smNone
monitor "$scratch/static/line_monitor" none smNone
monitor "$scratch/pc/line_monitor" thread smThreadSync

out=$("$scratch/shared/line_watcher" COM7 --seconds 1 2>&1) || fail "line_watcher: $out"
grep -qx 'modem lines: CTS off, DSR off, RING off, RLSD off' <<<"$out" ||
  fail "line_watcher printed:"$'\n'"$out"
grep -qx 'line errors: none' <<<"$out" || fail "line_watcher printed:"$'\n'"$out"
grep -q 'pseudo-terminal.*reports no line changes or errors' <<<"$out" ||
  fail "line_watcher does not say what a pseudo-terminal reports:"$'\n'"$out"
if grep -q '^event:' <<<"$out"; then fail "line_watcher saw events on a pseudo-terminal: $out"; fi

[ "$failures" -eq 0 ] && echo "ok: installed, built outside with find_package and pkg-config, run on a pseudo-terminal"
[ "$failures" -eq 0 ]
