#!/usr/bin/env bash
# The real program under Wine, driven as a user would: its own Xvfb, a throw-away 64-bit prefix
# (the 32-bit program runs under WoW64 as on 64-bit Windows, so it sees the 32-bit registry view;
# where 32-bit programs cannot run, the x86-64 build runs under wine64 and opens its keys in the
# 32-bit view), VYX registered there with `reg add ... /reg:32`, COM3 to COM6 linked under the
# prefix's dosdevices to pseudo-terminal pairs made with socat, the radio buttons, the selectors
# and "Verifica" used with the mouse and the keyboard (xdotool) at their places in the design. Each
# message box is found by its caption and read through its controls by a small Win32 tool
# (tests/wine/read_message_box.c), which also presses its OK button.
#
# The cases run in turn in one run of the program, as one user would try them; the registry, the
# links and the files change between them, which the program looks at afresh on every "Verifica":
# - not installed: no key, a key without InstallDir, an empty InstallDir, a key in the 64-bit
#   registry view only (the program reads the 32-bit one);
# - cannot open: a COM name linked to nothing;
# - success: VYX.INI byte for byte, in the profile functions' CRLF line ends, and the port free;
# - a failure that no handler catches (InstallDir of type REG_DWORD), shown by the error box;
# - a folder that does not exist: "Failed to store settings.", and the port free afterwards;
# - the selectors' picks reach the device and the file, and replace the six values in place;
# - a VYX.INI with other sections and keys keeps them.
# Every box must be modal (its owner, the main window, disabled while it is up); the window stays
# after every case, and closing it ends the program.
#
# "The port free afterwards" is looked at from Linux: Wine lets a port be opened twice, so a second
# open would prove nothing; instead no process but socat may hold the port's pseudo-terminal.
# What Wine cannot show is counted as skipped, never as passed: the exclusive open, UAC, and the
# redirection of a standard user's writes under Program Files.
#
# Usage: tests/wine/program_test.sh [vyx_darodi.exe]
# Without an argument it builds the program of this machine's build (scripts/windows_common.sh's
# windows_arch: build-windows-i686 where 32-bit programs run, else build-windows-x86_64); a program
# given runs under the loader of its PE machine. Its helper tool is built for the same machine.
# Exits with 77 (skipped) only where Wine cannot run that build here. COM1 and COM2 are never
# opened: Wine links COM1 to /dev/ttyS0.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"
# shellcheck source=scripts/x_session.sh
source "$root/scripts/x_session.sh"

if [ $# -ge 1 ]; then
  program=$1
  arch=$(windows_arch_of "$program") || exit 2
else
  program=
  arch=$(windows_arch) || exit 2
fi
loader=$(windows_loader "$arch")
read -ra loader_bits <<<"$(windows_loader_bits "$arch")"
extra_packages=()
[ "$arch" = i686 ] && extra_packages+=(gcc-multilib)
windows_wine_deps "$arch" "${extra_packages[@]}" "$(windows_compiler_package "$arch")" fonts-wine \
  socat xvfb x11-utils xdotool python3-xlib || exit $?
echo "program: $(windows_build_description "$arch")"
[ -n "$program" ] || program=$(build_windows_program "$arch")
[ "$(pe_machine "$program")" = "$(windows_pe_machine "$arch")" ] ||
  { echo "$program is no $arch Windows program" >&2; exit 2; }
started=$SECONDS

world=$(mktemp -d /tmp/vyx-wine-program.XXXXXX)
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

# Polls a command every 0.1 s until it succeeds, for at most the given seconds.
poll() {
  local seconds=$1 attempt
  shift
  for attempt in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# An X server of our own; -noreset keeps it as it is when a probe client leaves before Wine comes.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$world/display" 2>/dev/null &
xvfb_pid=$!
poll 20 test -s "$world/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$world/display")"
# The number comes before the server takes clients on a busy machine.
poll 20 xdpyinfo >/dev/null 2>&1 || { echo "the display $DISPLAY takes no clients" >&2; exit 1; }

# The box reader runs beside the program, under the same loader.
"$(windows_triplet "$arch")-gcc" -municode -O2 -Wall -Wextra -Werror \
  -o "$world/read_message_box.exe" "$root/tests/wine/read_message_box.c" -lgdi32 -luser32
modem_lines_double=$(build_modem_lines_doubles "$world/double" "${loader_bits[@]}")

make_wine_prefix /usr/lib/wine/wine64 win64
add_wine_fonts
drive_c="$wine_prefix/drive_c"
# COM3 to COM6: each the first end of a pair of its own; the second end is free.
for number in 3 4 5 6; do
  start_pty_pair "$world/com$number" "$world/com$number.peer"
  link_com_port "com$number" "$world/com$number"
done
prefixed=$SECONDS

failures=0 passed=0 skipped=0 case_failed=0 case_name=
fail() {
  echo "FAILED: $case_name: $*"
  case_failed=1
}
begin() {
  case_name=$1
  case_failed=0
  echo "== $case_name"
}
end() {
  if [ "$case_failed" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failures=$((failures + 1))
  fi
}
skip() {
  echo "== $1"
  echo "SKIPPED: $2"
  skipped=$((skipped + 1))
}

# The loader of the program and its box reader; wine64 for Wine's own reg.
wine_arch() { timeout 120 "$loader" "$@"; }
wine64() { timeout 120 /usr/lib/wine/wine64 "$@"; }
vyx_key='HKLM\Software\Falmoria\VYX'
# VYX's key: removed from both registry views, or made anew with the given `reg add` arguments in
# the view vyx_view (32: where VYX's 32-bit installer writes it).
vyx_view=32
register_vyx() {
  local view
  for view in 32 64; do
    wine64 reg delete "$vyx_key" /f "/reg:$view" >/dev/null 2>&1 || true
  done
  [ $# -eq 0 ] || wine64 reg add "$vyx_key" "$@" /f "/reg:$vyx_view" >/dev/null
}

LD_PRELOAD="$modem_lines_double" "$loader" "$program" >"$world/program.log" 2>&1 &
program_pid=$!
main=$(vyx_wait_window '^USB Manager for VYX$' 60) || { cat "$world/program.log"; exit 1; }
# Wine gives the window manager the client area: the design's 230 x 230.
geometry=$(xdotool getwindowgeometry "$main" | sed -n 's/^ *Geometry: //p')
[ "$geometry" = 230x230 ] || { echo "the window's client area is $geometry, not 230x230" >&2; exit 1; }

# Places in the client area, from the design: RadioGroup1 at 6,6 holds its items column by column
# (COM3 and COM4 left, COM5 and COM6 right, each 103 x 21 from 14,20 of the client area); BitBtn1
# at 150,198 (75 x 25); Combo2 to Combo6 at 96,72/96/120/144/168 (129 x 21).
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; }
choose_port() {
  case "$1" in
    COM3) click 34 30 ;;
    COM4) click 34 51 ;;
    COM5) click 137 30 ;;
    COM6) click 137 51 ;;
  esac
}
press_verifica() { click 187 210; }
combo_y() { echo $((72 + 24 * ($1 - 2) + 10)); }

# Reads the box captioned $1, presses its OK, and checks its icon, its owner (the main window,
# disabled while the box is up: the box is modal) and its text, byte for byte.
expect_box() {
  local caption=$1 icon=$2 text=$3 out status=0
  out=$(wine_arch "$world/read_message_box.exe" "$caption" 60) || status=$?
  if [ "$status" -ne 0 ]; then
    fail "no box '$caption' read and closed (status $status)"
    # Whatever box came instead is shown and closed, so that the next cases can run.
    local other
    for other in Error Information 'USB Manager for VYX'; do
      out=$(wine_arch "$world/read_message_box.exe" "$other" 1 2>/dev/null) &&
        echo "  instead: '$other' box, $(tr '\r\n' '/|' <<<"$out")"
    done
    return
  fi
  local got_icon got_owner got_buttons got_text
  got_icon=$(sed -n '1s/^icon: //p' <<<"$out")
  got_owner=$(sed -n '2s/^owner: //p' <<<"$out")
  got_buttons=$(sed -n '3s/^buttons: //p' <<<"$out")
  got_text=${out#*$'\n'text: }
  [ "$got_icon" = "$icon" ] || fail "the box's icon is '$got_icon', not '$icon'"
  [ "$got_owner" = "USB Manager for VYX (disabled)" ] ||
    fail "the box's owner is '$got_owner', not the disabled main window"
  [ "$got_buttons" = OK ] || fail "the box's buttons are '$got_buttons', not one OK"
  if [ "$got_text" != "$text" ]; then
    fail "the box's text differs"
    echo "  expected: $(printf '%s' "$text" | od -An -c | tr -s ' ' | tr -d '\n')"
    echo "  shown:    $(printf '%s' "$got_text" | od -An -c | tr -s ' ' | tr -d '\n')"
  fi
}

# A file's bytes against the expected ones.
expect_file() {
  local file=$1 want=$2
  if [ ! -f "$file" ]; then
    fail "no file $file"
  elif ! cmp -s "$file" <(printf '%s' "$want"); then
    fail "$file differs"
    echo "--- expected"
    printf '%s' "$want" | od -c
    echo "--- written"
    od -c "$file"
  fi
}

# The processes other than socat that hold the pseudo-terminal behind a port ($1: com3).
port_holders() {
  local device pid fd
  device=$(readlink -f "$world/$1")
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$device" ] || continue
    pid=${fd#/proc/}
    pid=${pid%%/*}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = socat ] || echo "$pid $(cat "/proc/$pid/comm")"
  done | sort -u
}
expect_port_free() {
  local holders
  holders=$(port_holders "$1")
  [ -z "$holders" ] || fail "${1^^} is still held by: $holders"
}
# The speed the device was last set to, read from the pseudo-terminal.
port_speed() { stty -F "$(readlink -f "$world/$1")" speed; }

not_installed='VYX non è installato correttamente su questa macchina.'
cannot_open=$'Impossibile aprire la porta COM selezionata.\rControllare che esista o che non sia già in uso.'
verified='Impostazioni verificate con successo.'
vyx_dir="$drive_c/VYX"
mkdir -p "$vyx_dir"

while IFS='|' read -r name vyx_view registration; do
  begin "not installed: $name"
  eval "register_vyx $registration"
  choose_port COM3
  press_verifica
  expect_box Error stop "$not_installed"
  [ -z "$(ls -A "$vyx_dir")" ] || fail "files appeared in VYX's folder: $(ls -A "$vyx_dir")"
  end
done <<'EOF'
no key|32|
a key without InstallDir|32|/v Version /d 1.0
an empty InstallDir|32|/v InstallDir /d ''
a key in the 64-bit registry view only|64|/v InstallDir /d 'C:\VYX'
EOF
vyx_view=32

begin "cannot open: COM4 linked to nothing"
register_vyx /v InstallDir /d 'C:\VYX'
link_com_port com4 "$world/nothing"
choose_port COM4
press_verifica
expect_box Error stop "$cannot_open"
[ ! -e "$vyx_dir/VYX.INI" ] || fail "VYX.INI was written"
link_com_port com4 "$world/com4"
end

begin "success: VYX.INI created with the design's settings, the port free"
choose_port COM3
press_verifica
expect_box Information information "$verified"
expect_file "$vyx_dir/VYX.INI" $'[VYX]\r\nPort=COM3\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=Hardware\r\n'
expect_port_free com3
[ "$(port_speed com3)" = 115200 ] || fail "COM3 runs at $(port_speed com3) baud, not 115200"
end

# No box with any of the program's captions comes up within a second.
expect_no_box() {
  local caption out
  for caption in Error Information 'USB Manager for VYX'; do
    if out=$(wine_arch "$world/read_message_box.exe" "$caption" 1 2>/dev/null); then
      fail "$1 brought up the '$caption' box: $(tr '\r\n' '/|' <<<"$out")"
    fi
  done
}

# The keyboard as a user types: the focus follows the mouse click on COM3, Tab moves it on.
begin "keys: Enter on a radio button does nothing; Enter and Space press the focused Verifica"
choose_port COM4
choose_port COM3
xdotool key Return
expect_no_box "Enter on COM3"
xdotool key Down
xdotool key Return
expect_no_box "Enter on COM4"
xdotool key Tab Return
expect_box Information information "$verified"
expect_file "$vyx_dir/VYX.INI" $'[VYX]\r\nPort=COM4\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=Hardware\r\n'
expect_port_free com4
# The box hands the focus back to Verifica.
xdotool key space
expect_box Information information "$verified"
end

begin "error box: InstallDir of type REG_DWORD"
register_vyx /v InstallDir /t REG_DWORD /d 1
choose_port COM5
press_verifica
# The failure's message ends in an apostrophe: no full stop is added.
expect_box 'USB Manager for VYX' stop "Invalid data type for 'InstallDir'"
end

begin "a folder that does not exist: the settings cannot be stored, the port free afterwards"
register_vyx /v InstallDir /d 'C:\VYX\missing'
press_verifica
expect_box 'USB Manager for VYX' stop 'Failed to store settings.'
[ ! -e "$vyx_dir/missing" ] || fail "the missing folder was made"
# The port was opened and configured before the write failed, and is closed again.
[ "$(port_speed com5)" = 115200 ] || fail "COM5 was not configured: $(port_speed com5) baud"
expect_port_free com5
end

# VYX's key with the one string value InstallDir, imported from a .reg file in UTF-16 as regedit
# writes it, so that the folder's letters reach the registry whatever the shell's code page.
register_vyx_unicode() {
  register_vyx
  { printf '\xff\xfe'; printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\%s]\r\n"InstallDir"="%s"\r\n' \
      "${vyx_key#HKLM\\}" "${1//\\/\\\\}" | iconv -f UTF-8 -t UTF-16LE; } >"$world/vyx.reg"
  wine64 reg import "Z:${world//\//\\}\\vyx.reg" "/reg:$vyx_view" >/dev/null 2>&1 ||
    fail "the key was not imported"
}

begin "a folder named in Greek and Japanese: VYX.INI written there, byte for byte"
mkdir -p "$drive_c/VYX Ελληνικά 日本語"
register_vyx_unicode 'C:\VYX Ελληνικά 日本語'
choose_port COM3
press_verifica
expect_box Information information "$verified"
expect_file "$drive_c/VYX Ελληνικά 日本語/VYX.INI" $'[VYX]\r\nPort=COM3\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=Hardware\r\n'
expect_port_free com3
end

begin "a settings path longer than the profile functions take: not stored, the port free"
deep=VYX
for _ in 1 2 3 4 5 6; do deep="$deep/$(printf 'folder%.0s' $(seq 8))"; done
mkdir -p "$drive_c/$deep"
register_vyx /v InstallDir /d "C:\\${deep//\//\\}"
choose_port COM4
press_verifica
expect_box 'USB Manager for VYX' stop 'Failed to store settings.'
[ -z "$(find "$drive_c/VYX/folderfolder"* -type f 2>/dev/null)" ] ||
  fail "a file was written in the deep folders"
expect_port_free com4
end

begin "a VYX.INI with other sections and keys keeps them"
mkdir -p "$drive_c/Seeded"
printf '%s' $'[Before]\r\nA=1\r\n[VYX]\r\nPort=COM4\r\nExtra=kept\r\nBaudRate=300\r\n[After]\r\nB=2\r\n' \
  >"$drive_c/Seeded/VYX.INI"
register_vyx /v InstallDir /d 'C:\Seeded'
choose_port COM3
press_verifica
expect_box Information information "$verified"
expect_file "$drive_c/Seeded/VYX.INI" $'[Before]\r\nA=1\r\n[VYX]\r\nPort=COM3\r\nExtra=kept\r\nBaudRate=115200\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\nFlowControl=Hardware\r\n[After]\r\nB=2\r\n'
expect_port_free com3
end

# Under Wine a pseudo-terminal refuses a parity that it was last set to (SetCommState fails with
# code 87; Linux keeps a pseudo-terminal at eight bits without parity): the picks, with parity,
# come last and on a port of their own.
begin "the selectors' picks reach the device and replace the values in the file in place"
register_vyx /v InstallDir /d 'C:\VYX'
choose_port COM6
# Opens a selector's list with a click and prints the list's window: a window of its own, as
# wide as the selector, below it.
open_list() {
  local combo=$1 list attempt
  click 160 "$(combo_y "$combo")"
  for attempt in $(seq 50); do
    list=$(xdotool search --onlyvisible --name '^$' 2>/dev/null | while read -r id; do
      [ "$(xdotool getwindowgeometry "$id" | sed -n 's/^ *Geometry: \([0-9]*\)x.*/\1/p')" = 129 ] &&
        echo "$id"
    done | head -n 1)
    [ -n "$list" ] && echo "$list" && return 0
    sleep 0.1
  done
  fail "Combo$combo's list did not open"
  return 1
}
list_closed() { ! xdotool search --onlyvisible --name '^$' 2>/dev/null | grep -qx "$1"; }
# Picks entry $2 of selector $1 with the keyboard: Home, then Down to the entry, then Return.
pick_with_keys() {
  local list downs=()
  list=$(open_list "$1") || return 0
  for _ in $(seq "$2"); do downs+=(Down); done
  xdotool key Home "${downs[@]}" Return
  poll 5 list_closed "$list" || fail "Combo$1's list did not close"
}
# Picks entry $2 of selector $1 with the mouse in the opened list (13 pixels an entry, all shown).
pick_in_list() {
  local list
  list=$(open_list "$1") || return 0
  xdotool mousemove --window "$list" 60 $((1 + 13 * $2 + 6)) click 1
  poll 5 list_closed "$list" || fail "Combo$1's list did not close"
}
# "9600" is the eighth entry of the baud rates, after "Custom"; then "7", "2", "Even" and "None".
pick_with_keys 2 7
pick_in_list 3 2
pick_in_list 4 2
pick_in_list 5 2
pick_in_list 6 2
press_verifica
expect_box Information information "$verified"
expect_file "$vyx_dir/VYX.INI" $'[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\nStopBits=2\r\nDataBits=7\r\nParity=Even\r\nFlowControl=None\r\n'
[ "$(port_speed com6)" = 9600 ] || fail "COM6 runs at $(port_speed com6) baud, not 9600"
expect_port_free com6
end

begin "closing the window ends the program"
if vyx_close_and_reap "$main" "$program_pid" 30; then
  program_pid=
else
  fail "the program did not end with status 0 within 30 seconds of its window closing"
fi
end

skip "exclusive open" "Wine lets a COM port be opened twice; only Windows shows a port in use"
skip "UAC" "Wine runs every program as an administrator, without elevation prompts"
skip "file virtualisation under Program Files" \
  "Wine does not redirect a standard user's writes to the VirtualStore"

if [ "$failures" -ne 0 ]; then
  echo "--- the program's output"
  cat "$world/program.log"
fi
echo "program: $passed passed, $failures failed, $skipped skipped (not shown under Wine)"
echo "program: prefix $((prefixed - started)) s, cases $((SECONDS - prefixed)) s"
[ "$failures" -eq 0 ]
