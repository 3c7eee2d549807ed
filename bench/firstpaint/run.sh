#!/usr/bin/env bash
# Time to first paint of the main window against a bare Qt Widgets window, both started the
# same way under the same Xvfb, in alternating rounds. Usage: bench/firstpaint/run.sh [ROUNDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QX_BUILD_DIR:-$root/build}"
rounds="${1:-15}"
cmake --build "$build" --target qxsupporttool bench_first_paint bench_bare_window >/dev/null

sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/program"
: > "$sandbox/registry.ini"
export QX_PROGRAM_DIR="$sandbox/program" QX_REGISTRY="$sandbox/registry.ini" \
       QX_KEY_FILE="$sandbox/datakey" XDG_RUNTIME_DIR="$sandbox" TMPDIR="$sandbox"
xvfb-run -a -s "-screen 0 1280x800x24 -br" "$build/bench/bench_first_paint" "$rounds" \
  TfrmUpdateMain "$build/src/qxsupporttool" \
  BareWindow "$build/bench/bench_bare_window"
