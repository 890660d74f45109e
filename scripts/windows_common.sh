# Shared by the Windows scripts (sourced, not run): whether 32-bit programs run here, the machine
# of a PE executable, the modem-line double for Wine, and a throw-away Wine prefix.
#
# Under Wine, COM1 is linked to /dev/ttyS0 at every start, which on the machines these scripts run
# on can be the machine's own console: nothing here opens COM1 or COM2.

windows_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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

# The machine field of a PE file's header (0x14c: Intel 386, 0x8664: x86-64), in hex; empty when
# the file is no PE image. The header's offset is at 0x3c; the machine follows its "PE\0\0".
pe_machine() {
  local offset
  offset=$(od --endian=little -An -t u4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$offset" ] || return 0
  [ "$(od -An -t x1 -j "$offset" -N 4 "$1" 2>/dev/null | tr -d ' ')" = 50450000 ] || return 0
  od --endian=little -An -t x2 -j $((offset + 4)) -N 2 "$1" 2>/dev/null | tr -d ' '
}

# Builds tests/wine/modem_lines_preload.c into $2 for a Wine loader of $1 bits (32: gcc -m32 from
# gcc-multilib). Test equipment: only the test scripts preload it into Wine.
build_modem_lines_double() {
  local flags=()
  [ "$1" = 32 ] && flags=(-m32)
  mkdir -p "$(dirname "$2")"
  gcc "${flags[@]}" -shared -fPIC -O2 -Wall -Wextra -Werror -o "$2" \
    "$windows_root/tests/wine/modem_lines_preload.c" -ldl
}

# Makes a throw-away prefix in wine_prefix for the loader $1 (/usr/lib/wine/wine or wine64) and
# the prefix architecture $2 (win32 or win64), and exports what Wine needs to use it. The caller's
# EXIT trap calls remove_wine_prefix. No Mono or Gecko: nothing here needs them, and their
# installers would only ask.
#
# Wine's programs run at normal priority: the first window of a process waits only ten seconds for
# Wine to start its desktop, which a niced Wine on a busy machine can miss.
wine_prefix=
make_wine_prefix() {
  wine_prefix=$(mktemp -d /tmp/vyx-wine.XXXXXX)
  export WINEPREFIX="$wine_prefix" WINEARCH="$2" WINEDEBUG=-all WINELOADER="$1" \
    WINEDLLOVERRIDES="mscoree,mshtml="
  "$1" wineboot -i >/dev/null 2>&1
}

# Ends the prefix's Wine processes and removes it.
remove_wine_prefix() {
  [ -n "$wine_prefix" ] || return 0
  WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$wine_prefix"
  wine_prefix=
}
