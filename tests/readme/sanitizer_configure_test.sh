#!/usr/bin/env bash
# The README's sanitizer build configures as scripts/test configures it: the options of
# scripts/test plus the README's QX_CMAKE_ARGS, in a folder of its own (nothing is built).
#   sanitizer_configure_test.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

args="$(grep -o 'QX_CMAKE_ARGS=-DQX_SANITIZE=ON' "$source_dir/README.md" | head -n 1)"
[ -n "$args" ] || { echo "the README's sanitizer command not found" >&2; exit 1; }
options=()
for option in -DQX_BUILD_BENCH=OFF -DQX_BUILD_TOOLS=OFF; do
  grep -q -- "$option" "$source_dir/scripts/test" || { echo "scripts/test no longer passes $option" >&2; exit 1; }
  options+=("$option")
done
cmake -S "$source_dir" -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" \
  "${args#QX_CMAKE_ARGS=}" >"$work.log" 2>&1 || { cat "$work.log" >&2; rm -f "$work.log"; exit 1; }
rm -f "$work.log"
echo "configured with ${options[*]} ${args#QX_CMAKE_ARGS=}"
