#!/usr/bin/env bash
# Makes the API reference of the serial-port library with Doxygen, from its public headers, the
# guide and the examples (docs/library/), in build-docs/docs/library/html, and fails when Doxygen
# warns of anything: a public class or function without documentation among them. Prints the path
# of the reference's first page.
# Usage: scripts/library_docs.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" doxygen
build="$root/build-docs"
# Only configured: the reference needs the header list and Qt's presence, not a single compile.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_TESTS=OFF -DVYX_BENCH=OFF \
  >/dev/null
cmake --build "$build" --target vyx_comport_docs >&2
log="$build/docs/library/warnings.log"
if [ -s "$log" ]; then
  echo "Doxygen warned ($log):" >&2
  sed "s|$root/||" "$log" >&2
  exit 1
fi
echo "$build/docs/library/html/index.html"
