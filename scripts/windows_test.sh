#!/usr/bin/env bash
# Cross-builds the component and its GoogleTest suites for Windows with MinGW-w64 and runs them
# under Wine in a throw-away 64-bit prefix. COM5 and COM6 are mapped, through the prefix's
# dosdevices links, to the two ends of a pseudo-terminal pair that socat joins, so the Win32 serial
# layer opens a real port. A pseudo-terminal has no modem lines, which Wine's serial code reads at
# every turn: the suites run with the test double tests/wine/modem_lines_preload.c preloaded, which
# gives it fixed ones.
#
# The program is 32-bit: the i686 suites run where this machine can run 32-bit executables (Wine's
# wine32, through Debian's i386 architecture), under WoW64 as on 64-bit Windows. Where it cannot,
# the x86-64 build runs under wine64, and the i686 suites are still cross-built and checked to be
# 32-bit programs, so that the 32-bit build at least compiles and links. VYX_WINDOWS_ARCH=i686 or
# x86_64 chooses instead. Build folders: build-windows-<arch>. It exits with 77 (skipped) only
# where Wine cannot run the chosen build here.
#
# The cases of one ANSI code page ("...InCodePage932") run apart from the rest, each code page
# under a locale, made here, that gives it to Wine; they are counted with the suites'.
#
# Without --filter, the window's cases that read it at the screen's resolution then run again at
# 96 to 288 pixels per inch, without Wine's own fonts and with them (display_scaling_runs below).
#
# A test that passes after skipping a step of its own counts as skipped. At the end the script
# prints what the build, the prefix and the suites took.
#
# Usage: scripts/windows_test.sh [--filter PATTERN]
#   --filter PATTERN   runs only the tests that GoogleTest's filter PATTERN names (at least one
#                      must run)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/windows_common.sh
source "$root/scripts/windows_common.sh"
started=$SECONDS

filter=()
case "${1:-}" in
  "") ;;
  --filter)
    [ $# -eq 2 ] || { echo "usage: $0 [--filter PATTERN]" >&2; exit 2; }
    filter=("--gtest_filter=$2")
    ;;
  *) echo "usage: $0 [--filter PATTERN]" >&2; exit 2 ;;
esac

arch=$(windows_arch) || exit 2
# Packages: both cross compilers, GoogleTest's sources, Wine for the chosen build (wine32 and
# wine64 for i686: the 32-bit suites run as on 64-bit Windows, under WoW64 in a 64-bit prefix, the
# 32-bit registry view, Program Files (x86)), gcc-multilib for the double of wine32, Wine's own
# fonts (the window's MS Sans Serif), socat, the locales' sources for the code-page runs.
packages=(cmake make g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest socat
          fonts-wine locales)
[ "$arch" = i686 ] && packages+=(gcc-multilib)
windows_wine_deps "$arch" "${packages[@]}" || exit $?
echo "windows: $(windows_build_description "$arch")"

# Both runs use a 64-bit prefix; the 32-bit suites run in it under the 32-bit loader (wine32).
wine_loader=$(windows_loader "$arch")

# Cross build of one architecture: the component, the port list, the native window (program and
# suite) and the suites; no Qt, no benchmarks.
cross_build() {
  local build="$root/build-windows-$1"
  nice -n 10 cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-$1.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_GUI=ON -DVYX_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$2" >/dev/null
  nice -n 10 cmake --build "$build" -j "$(nproc)"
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

built=$SECONDS

# The modem-line double (tests/wine/modem_lines_preload.c), for every loader that runs here: the
# 32-bit one runs the i686 suites, the 64-bit one Wine's own programs of a 64-bit prefix.
read -ra double_bits <<<"$(windows_loader_bits "$arch")"
modem_lines_double=$(build_modem_lines_doubles "$build/wine-double" "${double_bits[@]}")

# A prefix of our own, the pseudo-terminal pair and Wine's server go away on every exit.
cleanup() {
  stop_pty_pairs
  remove_wine_prefix
}
trap cleanup EXIT
make_wine_prefix /usr/lib/wine/wine64 win64
prefix=$wine_prefix
echo "Wine: $("$wine_loader" --version), $arch build, 64-bit prefix"
# Real windows without a display: Wine's null graphics driver; Wine's fonts in the prefix. The
# desktop that wineboot started keeps the driver it began with: it is ended, and the next
# program starts one with the null driver.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
/usr/lib/wine/wineserver -k
add_wine_fonts
prefixed=$SECONDS

# COM5 and COM6 are ours; COM1, which Wine links to /dev/ttyS0, is never opened.
mkdir -p "$prefix/ports"
start_pty_pair "$prefix/ports/com5" "$prefix/ports/com6"
link_com_port com5 "$prefix/ports/com5"
link_com_port com6 "$prefix/ports/com6"
export VYX_TEST_COM_PORT=COM5 VYX_TEST_COM_PEER=COM6

# Each suite runs whole in one Wine process; GoogleTest's summary lines are added up.
# The number on GoogleTest's closing line for PASSED, FAILED or SKIPPED in a log; 0 without one.
count() {
  local number
  number=$(sed -n "s/^\[  $1 *\] \([0-9]*\) tests\{0,1\}[.,].*/\1/p" "$2" | tail -n 1)
  echo "${number:-0}"
}
# The tests of a log that passed after skipping a step of their own (a "[  SKIPPED ]" line that
# is not GoogleTest's own for the test): each counts as skipped, not passed.
partly_skipped() {
  tr -d '\r' <"$1" | awk '
    /^\[ RUN      \] / { test = $4; step = 0; next }
    /^\[  SKIPPED \] / { if (test != "" && $4 != test) step = 1; next }
    /^\[       OK \] / { if (step) print $4; test = ""; next }'
}

# Cases of one ANSI code page. A case named after a code page ("...InCodePage932") holds bytes of
# that code page, which Wine takes from the locale: such cases are left out of the suites' run
# below and run apart, each code page under a UTF-8 locale that gives it to Wine (UTF-8, so that
# Wine still names Linux files as elsewhere). The locales are made here with localedef, once per
# build folder, and reached through LOCPATH: the system's own locales stay as they are.
code_page_locales=(1252:en_US 932:ja_JP)
locale_folder="$build/locales"
# The suites' filter: the caller's, without the cases of a code page.
if [ ${#filter[@]} -eq 0 ]; then
  suite_filter=('--gtest_filter=-*InCodePage*')
elif [[ "${filter[0]#--gtest_filter=}" == *-* ]]; then
  suite_filter=("${filter[0]}:*InCodePage*")
else
  suite_filter=("${filter[0]}-*InCodePage*")
fi
# Makes the UTF-8 locale of the language $1 (ja_JP) in the locale folder, unless it is there.
make_utf8_locale() {
  local made="$locale_folder/$1.UTF-8"
  [ -d "$made" ] && return 0
  mkdir -p "$locale_folder"
  rm -rf "$made.new"
  # -c: a warning in the system's sources does not stop it; the folder must be there after.
  localedef -c -i "$1" -f UTF-8 "$made.new" >&2 || true
  [ -f "$made.new/LC_CTYPE" ] || { echo "localedef made no locale $1.UTF-8" >&2; return 1; }
  mv "$made.new" "$made"
}
# The cases of code page $2 in the suite $1 that the caller's filter names, one Suite.Case a line;
# fails when the suite does not list its cases.
code_page_cases() {
  local listing
  listing=$("$wine_loader" "$1" --gtest_list_tests "${filter[@]}" 2>/dev/null) || return
  tr -d '\r' <<<"$listing" |
    awk -v page="InCodePage$2" '
      /^[^ ]/ { group = $1; next }
      /^  / && index($1, page) && substr($1, index($1, page) + length(page)) !~ /^[0-9]/ {
        print group $1
      }'
}
# Runs the cases of each code page under its locale, and adds their counts to the suites'.
run_code_page_cases() {
  local entry page language suite listed cases
  for entry in "${code_page_locales[@]}"; do
    page=${entry%%:*} language=${entry#*:}
    make_utf8_locale "$language" || { status=1; failed=$((failed + 1)); continue; }
    for suite in "$build"/tests/*_tests.exe; do
      grep -qF "InCodePage$page" "$suite" || continue
      if ! listed=$(code_page_cases "$suite" "$page"); then
        echo "$(basename "$suite") did not list its cases" >&2
        status=1 failed=$((failed + 1))
        continue
      fi
      [ -n "$listed" ] || continue
      mapfile -t cases <<<"$listed"
      echo "== $(basename "$suite"), code page $page ($language.UTF-8)"
      run_suite "$(basename "$suite")" "$prefix/$(basename "$suite").$page.log" \
        env LOCPATH="$locale_folder" LC_ALL="$language.UTF-8" LD_PRELOAD="$modem_lines_double" \
        "$wine_loader" "$suite" --gtest_color=no "--gtest_filter=$(IFS=:; echo "${cases[*]}")"
    done
  done
}

passed=0 failed=0 skipped=0 status=0 partly=()
# Runs the command of the suite named $1, its output shown and kept in the log $2, and adds its
# counts to the totals.
run_suite() {
  local name=$1 log=$2 suite_status=0 steps
  shift 2
  "$@" 2>&1 | tee "$log" || suite_status=$?
  mapfile -t steps < <(partly_skipped "$log")
  partly+=("${steps[@]}")
  passed=$((passed + $(count PASSED "$log") - ${#steps[@]}))
  failed=$((failed + $(count FAILED "$log")))
  skipped=$((skipped + $(count SKIPPED "$log") + ${#steps[@]}))
  if [ "$suite_status" -ne 0 ]; then
    status=1
    # A suite that ended without its own count of failures failed as a whole.
    if [ "$(count FAILED "$log")" -eq 0 ]; then
      echo "$name ended with status $suite_status"
      failed=$((failed + 1))
    fi
  fi
}

for suite in "$build"/tests/*_tests.exe; do
  echo "== $(basename "$suite")"
  run_suite "$(basename "$suite")" "$prefix/$(basename "$suite").log" \
    env LD_PRELOAD="$modem_lines_double" "$wine_loader" "$suite" --gtest_color=no "${suite_filter[@]}"
done
run_code_page_cases

# The window at the resolutions that Windows offers, 96 to 288 pixels per inch: the window's
# suite again, only its cases that read the window at the screen's resolution, once for each
# value of the prefix's LogPixels (Wine reads it when a program starts). The runs share one
# prefix: first without Wine's own fonts, where another font stands in for MS Sans Serif, then
# with them. The whole suite runs above, at 96 with Wine's fonts; a run with --filter leaves
# these out.
display_scaling_runs() {
  local suite="$build/tests/app_win32_tests.exe" fonts dpi
  remove_wine_prefix
  make_wine_prefix /usr/lib/wine/wine64 win64
  /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -k
  for fonts in "without Wine's fonts" "with Wine's fonts"; do
    [ "$fonts" = "with Wine's fonts" ] && add_wine_fonts
    for dpi in 96 120 144 168 192 240 288; do
      echo "== $(basename "$suite") at $dpi pixels per inch, $fonts"
      /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
        /d "$dpi" /f >/dev/null 2>&1
      run_suite "$(basename "$suite")" "$wine_prefix/display-scaling-$dpi-${fonts// /-}.log" \
        "$wine_loader" "$suite" --gtest_color=no --gtest_filter='DisplayScalingWin32Test.*'
    done
  done
}
if [ ${#filter[@]} -eq 0 ] && [ -e "$build/tests/app_win32_tests.exe" ]; then
  scaling_started=$SECONDS
  display_scaling_runs
  echo "windows: the window at seven resolutions, twice: $((SECONDS - scaling_started)) s"
fi
for test in "${partly[@]}"; do echo "partly skipped (counted as skipped): $test"; done
echo "windows: $passed passed, $failed failed, $skipped skipped"
echo "windows: build $((built - started)) s, Wine prefix $((prefixed - built)) s," \
  "suites $((SECONDS - prefixed)) s"
if [ ${#filter[@]} -gt 0 ] && [ $((passed + failed + skipped)) -eq 0 ]; then
  echo "windows: no test matches ${filter[0]#--gtest_filter=}" >&2
  exit 1
fi
[ "$failed" -eq 0 ] && [ "$status" -eq 0 ]
