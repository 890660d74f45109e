#!/usr/bin/env bash
# Nothing is loaded from beside the program, under Wine: a program run from a Downloads folder
# must not run a DLL that lies beside it, or in the current folder, under the name of a system DLL.
#
# Each scenario runs twice from C:\Downloads, with C:\Work as the current folder, in a throw-away
# 64-bit prefix with its own Xvfb:
# 1. with Wine's trace of DLL loads (WINEDEBUG=+pid,+loaddll,+module). It gives every DLL name
#    that the scenario's own programs (not Wine's) looked for or loaded after their static
#    imports were attached, that is once their own code runs: the names a planted DLL could take.
#    The static imports are left out: they are resolved before any code of the program runs.
# 2. with a marker DLL (tests/wine/planted_dll.c) under each such name in both folders. The
#    scenario must still work, and no marker may be loaded: Wine's trace shows none loaded as a
#    native DLL, and none left the file it leaves when its code runs. Where Wine found a name in
#    a planted folder but loaded its own builtin DLL in its place, that is reported, not failed:
#    Wine resolves delay-loaded imports without the program's search setting
#    (docs/wine-dll-search.md).
#
# The scenarios: the program (its window, a verification of COM3, mapped to a pseudo-terminal,
# and its message box); a port listing (the port-list cases of win32_tests.exe, a suite that
# starts as the program does, since the program itself lists no ports); NSIS's installer (/S)
# and its uninstaller (/S, planted beside uninstall.exe and in the current folder; it runs on
# from a copy of itself in the temporary folder, which each scenario names).
#
# Usage: tests/wine/dll_search_test.sh
# Builds this machine's Windows build (scripts/windows_common.sh's windows_arch), its win32_tests
# suite and its installer (scripts/windows_package.sh). Exits with 77 (skipped) only where Wine
# cannot run that build here. COM1 and COM2 are never opened: Wine links COM1 to /dev/ttyS0.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"
# shellcheck source=scripts/x_session.sh
source "$root/scripts/x_session.sh"

arch=$(windows_arch) || exit 2
loader=$(windows_loader "$arch")
triplet=$(windows_triplet "$arch")
read -ra loader_bits <<<"$(windows_loader_bits "$arch")"
extra_packages=()
[ "$arch" = i686 ] && extra_packages+=(gcc-multilib)
windows_wine_deps "$arch" "${extra_packages[@]}" "$(windows_compiler_package "$arch")" cmake make \
  googletest fonts-wine socat xvfb x11-utils xdotool python3-xlib || exit $?
echo "dll search: $(windows_build_description "$arch")"
started=$SECONDS

program=$(build_windows_program "$arch")
build=$(dirname "$(dirname "$program")")
nice -n 10 cmake --build "$build" --target win32_tests -j "$(nproc)" >&2
suite="$build/tests/win32_tests.exe"
installer=$("$root/scripts/windows_package.sh" -a "$arch" "$program")
[ -f "$installer" ] || { echo "no installer at $installer" >&2; exit 1; }
program_files='Program Files'
[ "$arch" = i686 ] && program_files='Program Files (x86)'
built=$SECONDS

world=$(mktemp -d /tmp/vyx-wine-dlls.XXXXXX)
xvfb_pid=
program_pid=
cleanup() {
  [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null || true
  remove_wine_prefix
  stop_pty_pairs
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$world"
}
trap cleanup EXIT

poll() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$world/display" 2>/dev/null &
xvfb_pid=$!
poll 20 test -s "$world/display" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$world/display")"
export DISPLAY
poll 20 xdpyinfo >/dev/null 2>&1 || { echo "the display $DISPLAY takes no clients" >&2; exit 1; }

# Test equipment, each for the build's machine: the message-box reader of program_test.sh, the
# marker DLL, the modem-line double (Wine's serial code reads modem lines a pseudo-terminal lacks).
"$triplet-gcc" -municode -O2 -Wall -Wextra -Werror \
  -o "$world/read_message_box.exe" "$root/tests/wine/read_message_box.c" -lgdi32 -luser32
"$triplet-gcc" -shared -O2 -Wall -Wextra -Werror \
  -o "$world/planted.dll" "$root/tests/wine/planted_dll.c"
modem_lines_double=$(build_modem_lines_doubles "$world/double" "${loader_bits[@]}")

make_wine_prefix /usr/lib/wine/wine64 win64
add_wine_fonts
drive_c="$wine_prefix/drive_c"
start_pty_pair "$world/com3" "$world/com3.peer"
link_com_port com3 "$world/com3"
wine64() { timeout 120 /usr/lib/wine/wine64 "$@"; }
wine64 reg add 'HKLM\Software\Falmoria\VYX' /v InstallDir /d 'C:\VYX' /f /reg:32 >/dev/null
mkdir -p "$drive_c/VYX" "$drive_c/Downloads" "$drive_c/Work"
cp "$program" "$suite" "$installer" "$drive_c/Downloads/"
installer_name=$(basename "$installer")
install_folder="$drive_c/$program_files/USB Manager for VYX"
settle() { timeout 120 /usr/lib/wine/wineserver -w; }
prefixed=$SECONDS

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Runs a command in C:\Work, the current folder, with Wine's trace of DLL loads in the file $1.
traced() {
  local trace=$1
  shift
  (cd "$drive_c/Work" && WINEDEBUG=+pid,+loaddll,+module "$@" 2>"$trace")
}

# The names of the DLLs that the programs of a trace looked for or loaded after their static
# imports were attached, and not before, in lower case, one a line. A program of the trace is a
# process whose first loaded image is a native one outside C:\windows (Wine's own programs are
# builtin). Its static imports are attached when the last process_attach with a non-null context
# ends (a load later on passes null).
late_dlls() {
  awk '
    function base(path, parts, n) { n = split(path, parts, /\\/); return tolower(parts[n]) }
    { pid = substr($0, 1, index($0, ":") - 1) }
    /:trace:loaddll:.*Loaded L"/ {
      path = $0; sub(/.*Loaded L"/, "", path); sub(/".*/, "", path)
      if (!(pid in exe)) { exe[pid] = path; native[pid] = /: native$/ }
      events++; event_pid[events] = pid; event_name[events] = base(path)
      next
    }
    /:trace:module:load_dll looking for L"/ {
      name = $0; sub(/.*looking for L"/, "", name); sub(/".*/, "", name)
      events++; event_pid[events] = pid; event_name[events] = base(name)
      next
    }
    /:trace:module:process_attach \(L"[^"]*",0*[1-9a-fA-F][0-9a-fA-F]*\) - END/ {
      attached[pid] = events
    }
    END {
      for (i = 1; i <= events; i++)
        if (i <= attached[event_pid[i]]) early[event_pid[i], event_name[i]] = 1
      for (i = 1; i <= events; i++) {
        p = event_pid[i]
        if (!native[p] || tolower(exe[p]) ~ /^c:\\\\windows\\\\/) continue
        if (i > attached[p] && !((p, event_name[i]) in early) && event_name[i] != base(exe[p]))
          late[event_name[i]] = 1
      }
      for (name in late) print name
    }' "$1" | sort
}

# The programs of a trace (as late_dlls tells them), one path a line.
traced_programs() {
  awk '
    { pid = substr($0, 1, index($0, ":") - 1) }
    /:trace:loaddll:.*Loaded L"/ && !(pid in seen) {
      seen[pid] = 1
      path = $0; sub(/.*Loaded L"/, "", path); sub(/".*/, "", path); gsub(/\\\\/, "\\", path)
      if (/: native$/ && tolower(path) !~ /^c:\\windows\\/) print path
    }' "$1"
}

# Places the marker DLL under each name of the file $1 in each of the folders given after it.
plant() {
  local names=$1 folder name
  shift
  for folder in "$@"; do
    while read -r name; do cp "$world/planted.dll" "$folder/$name"; done <"$names"
  done
}
# Removes the markers (and what they left) from the folders given after the names.
unplant() {
  local names=$1 folder name
  shift
  for folder in "$@"; do
    while read -r name; do rm -f "$folder/$name" "$folder/$name.loaded"; done <"$names"
  done
}
# What the trace $1 shows of the planted files of the names in $2 in the folders given after them
# (Linux paths under drive_c), one "loaded|path" or "named|path" a line. "loaded": the planted
# file itself was loaded (Wine loaded it as native) or its code ran (it left its witness).
# "named": Wine found the name in the folder but loaded its own builtin DLL in its place. The
# trace writes a path with its backslashes doubled, by its drive letter or as Z: and the Linux
# path.
planted_loads() {
  local trace=$1 names=$2 folder name windows unix form lines
  shift 2
  grep -F 'Loaded L"' "$trace" >"$trace.loads" || true
  for folder in "$@"; do
    windows="C:${folder#"$drive_c"}"
    windows=${windows//\//\\}
    unix="Z:${folder//\//\\}"
    while read -r name; do
      lines=
      for form in "$windows" "$unix"; do
        lines+=$(grep -iF "${form//\\/\\\\}\\\\$name\"" "$trace.loads" || true)
      done
      if [ -e "$folder/$name.loaded" ] || grep -q ': native$' <<<"$lines"; then
        echo "loaded|$windows\\$name"
      elif [ -n "$lines" ]; then
        echo "named|$windows\\$name"
      fi
    done <"$names"
  done
}

# One scenario: the names from a traced run, then a run with them planted in the folders given
# after the scenario's name, its command and a command run before each run. A planted DLL loaded
# is a failure; one that Wine found by name and replaced by its own is reported.
scenario() {
  local name=$1 run=$2 prepare=$3 names loads loaded named
  shift 3
  echo "== $name: the DLLs loaded after the start"
  if ! { "$prepare" && "$run" "$world/$name.trace"; }; then
    fail "$name: the traced run did not work"
  fi
  names="$world/$name.names"
  late_dlls "$world/$name.trace" >"$names"
  if [ ! -s "$names" ]; then
    fail "$name: the trace names no DLL loaded after the start (has Wine's trace changed?)"
    return
  fi
  echo "programs: $(traced_programs "$world/$name.trace" | paste -sd '|' | sed 's/|/, /g')"
  echo "$(wc -l <"$names") names: $(tr '\n' ' ' <"$names")"
  echo "== $name: each planted in $(for f in "$@"; do f="C:${f#"$drive_c"}"; printf "%s " "${f//\//\\}"; done)"
  "$prepare" || fail "$name: could not prepare the run with the planted DLLs"
  plant "$names" "$@"
  "$run" "$world/$name.planted.trace" || fail "$name: the run with the planted DLLs did not work"
  loads=$(planted_loads "$world/$name.planted.trace" "$names" "$@")
  unplant "$names" "$@"
  loaded=$(sed -n 's/^loaded|//p' <<<"$loads" | tr '\n' ' ')
  named=$(sed -n 's/^named|//p' <<<"$loads" | tr '\n' ' ')
  [ -z "$loaded" ] || fail "$name loaded planted DLLs: $loaded"
  [ -n "$loaded" ] || echo "$name: no planted DLL was loaded"
  [ -z "$named" ] ||
    echo "NOTE: Wine found these by name where they were planted, and loaded its own: $named"
}

# The program: its window, a verification of COM3 and the box that reports it, then closed.
run_program() {
  local main out status=0
  LD_PRELOAD="$modem_lines_double" traced "$1" "$loader" 'C:\Downloads\vyx_darodi.exe' &
  program_pid=$!
  main=$(vyx_wait_window '^USB Manager for VYX$' 60) || return 1
  xdotool mousemove --window "$main" 34 30 click 1
  xdotool mousemove --window "$main" 187 210 click 1
  out=$(timeout 120 "$loader" "$world/read_message_box.exe" Information 60) || status=1
  [[ "$out" == *'text: Impostazioni verificate con successo.' ]] ||
    { echo "the verification's box: $out"; status=1; }
  vyx_close_and_reap "$main" "$program_pid" 30 || status=1
  program_pid=
  settle
  return $status
}

# The port-list cases of the suite, which list the ports through the spooler.
run_port_listing() {
  local log="$1.log"
  LD_PRELOAD="$modem_lines_double" traced "$1" timeout 120 "$loader" \
    'C:\Downloads\win32_tests.exe' --gtest_color=no \
    '--gtest_filter=PortListWin32Test.*:SerialPortListWin32Test.*' >"$log" ||
    { cat "$log"; return 1; }
  grep -q '^\[  PASSED  \] [1-9]' "$log" || { cat "$log"; return 1; }
  settle
}

run_installer() {
  traced "$1" timeout 120 "$loader" "C:\\Downloads\\$installer_name" /S || return
  settle
  [ -f "$install_folder/vyx_darodi.exe" ]
}

# The uninstaller, started from the program's folder as the Uninstall key gives it; it runs on
# from a copy of itself in the temporary folder.
run_uninstaller() {
  traced "$1" timeout 120 "$loader" "C:\\$program_files\\USB Manager for VYX\\uninstall.exe" /S ||
    return
  settle
  [ ! -e "$install_folder/vyx_darodi.exe" ]
}
install_quietly() { run_installer "$world/install.trace"; }

scenario program run_program true "$drive_c/Downloads" "$drive_c/Work"
scenario port-listing run_port_listing true "$drive_c/Downloads" "$drive_c/Work"
scenario installer run_installer true "$drive_c/Downloads" "$drive_c/Work"
scenario uninstaller run_uninstaller install_quietly "$install_folder" "$drive_c/Work"

echo "dll search: build $((built - started)) s, prefix $((prefixed - built)) s," \
  "scenarios $((SECONDS - prefixed)) s"
if [ "$failures" -ne 0 ]; then
  echo "dll search: $failures failed"
  exit 1
fi
echo "dll search: passed"
