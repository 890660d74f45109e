#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
# The seed corpus in tests/fuzz/corpus/<target>/ is only read; new inputs collect in
# build-fuzz/corpus/<target>/, and an input that fails is kept in build-fuzz/artifacts/ (copy it
# into the seed corpus once the fault is fixed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(ini_file reg_hive text_to_int com_text)

"$root/scripts/deps.sh" clang libclang-rt-14-dev

build="$root/build-fuzz"
if [ ! -f "$build/CMakeCache.txt" ]; then
  CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_FUZZ=ON \
    -DVYX_GUI=OFF -DVYX_TESTS=OFF -DVYX_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" "${targets[@]/#/--target=fuzz_}"

# The targets write their files under a folder of their own, removed afterwards; in memory where
# possible, since every write is flushed to disk.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm="$build"
export TMPDIR
TMPDIR=$(mktemp -d "$shm/vyx_fuzz.XXXXXX")
mkdir -p "$build/artifacts"
trap 'rm -rf "$TMPDIR"' EXIT
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "== fuzz_$target for ${seconds} s"
  if ! "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/${target}-" \
      "$build/corpus/$target" "$root/tests/fuzz/corpus/$target" 2>"$build/fuzz_$target.log"; then
    tail -n 60 "$build/fuzz_$target.log" >&2
    failed+=("$target")
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE" "$build/fuzz_$target.log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
