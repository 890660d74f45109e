#!/usr/bin/env bash
# Builds and runs the test suites under the sanitizers, each in a build folder of its own:
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and the
# suites without Qt under ThreadSanitizer (build-tsan/). The first finding fails the run.
# Usage: scripts/sanitize.sh [asan|tsan ...]   (both when none is named)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(asan tsan)
"$root/scripts/deps.sh"

run_suite() {
  local kind=$1 flags=$2 exclude=$3
  shift 3
  local build="$root/build-$kind"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >/dev/null
  fi
  local start=$SECONDS
  cmake --build "$build" -j "$(nproc)"
  local built=$SECONDS
  (cd "$build" && ctest --output-on-failure -j "$(nproc)" ${exclude:+-E "$exclude"})
  echo "== $kind: build $((built - start)) s, tests $((SECONDS - built)) s"
}

# Qt and the system libraries are not instrumented; what they hold until exit is theirs.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizer/tsan.supp"

for kind in "${kinds[@]}"; do
  case $kind in
    # The test that fills every descriptor slot stays out of the UBSan run: the vptr check probes
    # memory through a pipe, and without a free descriptor it reports every virtual call as bad.
    asan) run_suite asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined" \
      "^MonitorStart.MonitorThatCannotStartReleasesWhatItMade$" ;;
    # The INI and hive memory tests measure resident memory, which TSan's shadow memory
    # multiplies.
    tsan) run_suite tsan "-fsanitize=thread" \
      "^(IniFilePosixTest.LargeAndOddFilesReadInMemoryOfTheirOwnSize|RegistryPosixTest.HiveJustUnderTheSizeLimitIsReadInMemoryOfItsOwnSize)$" \
      -DVYX_GUI=OFF ;;
    *) echo "Unknown sanitizer $kind (asan or tsan)" >&2; exit 2 ;;
  esac
done
