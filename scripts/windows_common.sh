# Shared by the Windows scripts (sourced, not run): whether 32-bit programs run here, which build
# runs under which Wine loader, the machine of a PE executable, the program's build, the modem-line
# double for Wine, a throw-away Wine prefix, and pseudo-terminal pairs behind its COM ports.
#
# Under Wine, COM1 is linked to /dev/ttyS0 at every start, which on the machines these scripts run
# on can be the machine's own console: nothing here opens COM1 or COM2.

# Wine names the files of the Linux side in the locale's character set, and under no locale at all
# (a minimal container sets none) it cannot make or find a folder named outside ASCII. Every Wine
# run of these scripts gets a UTF-8 locale, whatever the caller's; every Debian system has C.UTF-8.
export LC_ALL=C.UTF-8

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

# The Windows build that runs on this machine, i686 or x86_64: VYX_WINDOWS_ARCH when set, else the
# shipped 32-bit build where 32-bit programs run, and the 64-bit one under wine64 where they do not.
windows_arch() {
  case "${VYX_WINDOWS_ARCH:-}" in
    i686 | x86_64) echo "$VYX_WINDOWS_ARCH" ;;
    "") if can_run_32bit; then echo i686; else echo x86_64; fi ;;
    *) echo "VYX_WINDOWS_ARCH must be i686 or x86_64" >&2; return 2 ;;
  esac
}

# The Wine loader that runs the build of the given architecture.
windows_loader() {
  case "$1" in
    i686) echo /usr/lib/wine/wine ;;
    x86_64) echo /usr/lib/wine/wine64 ;;
  esac
}

# The PE machine of the build of the given architecture, as pe_machine prints it.
windows_pe_machine() {
  case "$1" in
    i686) echo 014c ;;
    x86_64) echo 8664 ;;
  esac
}

# The MinGW-w64 target of the given architecture: the prefix of its compiler and tools.
windows_triplet() {
  case "$1" in
    i686) echo i686-w64-mingw32 ;;
    x86_64) echo x86_64-w64-mingw32 ;;
  esac
}

# The Debian package of the MinGW-w64 C and C++ compilers of the given architecture.
windows_compiler_package() {
  case "$1" in
    i686) echo g++-mingw-w64-i686-posix ;;
    x86_64) echo g++-mingw-w64-x86-64-posix ;;
  esac
}

# The architecture of a Windows program (i686 or x86_64), told by its PE machine; fails, saying
# so, for anything else.
windows_arch_of() {
  case "$(pe_machine "$1")" in
    014c) echo i686 ;;
    8664) echo x86_64 ;;
    *) echo "$1 is no 32-bit or 64-bit x86 Windows program" >&2; return 1 ;;
  esac
}

# What runs the build of the given architecture, for the scripts' and CI's output.
windows_build_description() {
  case "$1" in
    i686) echo "i686 under wine (WoW64)" ;;
    x86_64)
      if can_run_32bit; then
        echo "x86_64 under wine64"
      else
        echo "x86_64 under wine64 (this machine runs no 32-bit programs)"
      fi
      ;;
  esac
}

# Installs the Wine that runs the build of the given architecture (wine32 through Debian's i386
# architecture for i686, beside wine64: the 32-bit build runs in a 64-bit prefix under WoW64) and
# the packages given after it, then checks that its loader runs. Returns 77 (skipped), saying why,
# where it cannot: no 32-bit package is installed on a machine that runs no 32-bit programs.
windows_wine_deps() {
  local arch=$1 packages=(wine wine64) loader
  shift
  if [ "$arch" = i686 ]; then
    if ! can_run_32bit; then
      echo "SKIPPED: this machine runs no 32-bit programs (wine32 needs them)" >&2
      return 77
    fi
    packages+=(wine32:i386)
  fi
  "$windows_root/scripts/deps.sh" "${packages[@]}" "$@" || return
  loader=$(windows_loader "$arch")
  if ! "$loader" --version >/dev/null 2>&1; then
    echo "SKIPPED: Wine's loader $loader does not run on this machine" >&2
    return 77
  fi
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

# Builds the program for the architecture $1 (default i686, the shipped 32-bit program: target
# vyx_darodi of the MinGW-w64 build in build-windows-<arch>, the build that scripts/windows_test.sh
# makes and runs the suites of) and prints its path; the build's output goes to stderr. A build
# that is up to date takes seconds.
build_windows_program() {
  local arch=${1:-i686}
  local build="$windows_root/build-windows-$arch"
  nice -n 10 cmake -S "$windows_root" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$windows_root/cmake/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_GUI=ON -DVYX_BENCH=OFF >&2
  nice -n 10 cmake --build "$build" --target vyx_darodi -j "$(nproc)" >&2
  echo "$build/app/vyx_darodi.exe"
}

# Builds tests/wine/modem_lines_preload.c into $2 for a Wine loader of $1 bits (32: gcc -m32 from
# gcc-multilib). Test equipment: only the test scripts preload it into Wine.
build_modem_lines_double() {
  local flags=()
  [ "$1" = 32 ] && flags=(-m32)
  mkdir -p "$(dirname "$2")"
  gcc "${flags[@]}" -shared -fPIC -O2 -Wall -Wextra -Werror -o "$2" \
    "$windows_root/tests/wine/modem_lines_preload.c" -ldl >&2
}

# The bits of the Wine loaders that run beside the build of the given architecture: wine32 for the
# i686 build and wine64 for Wine's own programs of the 64-bit prefix; wine64 alone for x86_64.
# Building the double for wine32 needs gcc-multilib.
windows_loader_bits() {
  case "$1" in
    i686) echo 32 64 ;;
    x86_64) echo 64 ;;
  esac
}

# Builds the modem-line double for each Wine loader of the given bits (32 64) under the folder $1,
# each in a folder named as the dynamic linker expands $LIB, and prints the LD_PRELOAD value that
# serves them all.
build_modem_lines_doubles() {
  local folder=$1 bits flags
  shift
  for bits in "$@"; do
    flags=()
    [ "$bits" = 32 ] && flags=(-m32)
    build_modem_lines_double "$bits" \
      "$folder/lib/$(gcc "${flags[@]}" -print-multiarch)/libvyx_modem_lines.so"
  done
  echo "$folder/\$LIB/libvyx_modem_lines.so"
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

# Wine's own fonts (package fonts-wine, among them its MS Sans Serif) go into the prefix, where its
# font list looks for them: this Wine does not find them where the package puts them.
add_wine_fonts() {
  cp /usr/share/wine/fonts/* "$wine_prefix/drive_c/windows/Fonts/"
}

# Starts socat joining two new pseudo-terminals at the links $1 and $2, adds its process to
# pty_pair_pids, and waits (at most ten seconds) until both links are there.
pty_pair_pids=()
start_pty_pair() {
  socat "pty,raw,echo=0,link=$1" "pty,raw,echo=0,link=$2" &
  pty_pair_pids+=($!)
  local attempt
  for attempt in $(seq 100); do
    [ -e "$1" ] && [ -e "$2" ] && return 0
    sleep 0.1
  done
  echo "socat made no pseudo-terminals at $1 and $2" >&2
  return 1
}

# Ends the socat processes that start_pty_pair started.
stop_pty_pairs() {
  local pid
  for pid in "${pty_pair_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pty_pair_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pty_pair_pids=()
}

# Maps the prefix's COM port $1 (com3) to the device or link $2: Wine opens what the dosdevices
# link names. Only ports from COM3 on: COM1 and COM2 are never touched.
link_com_port() {
  case "$1" in
    com[3-9] | com[1-9][0-9]*) ;;
    *) echo "refusing to map $1: COM1 and COM2 stay as Wine made them" >&2; return 1 ;;
  esac
  ln -sfn "$2" "$wine_prefix/dosdevices/$1"
}
