#!/usr/bin/env bash
# Page-list memory benchmark: the resident memory of the main window (bench_pagebuttons,
# offscreen, in a fresh process each) before the page list is loaded (idle), after its page
# buttons and panels are made and the event loop has settled, and its peak, for an empty page
# list, the sample's four pages and a page list at both of the request's limits (200,000 lines
# of 81 bytes, 16.6 MB), served as it is by the loopback reference server. The reference is the
# same process with the empty list: "after / idle" should stay within 1.2 for every list.
#
#   bench/pagelist/memory.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 3)
#
# Prints a result table in the form of bench/RESULTS.md (per list, the round of the highest
# figure after the buttons).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-3}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_pagelist bench_pagebuttons
work="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$work"
}
trap cleanup EXIT

port="$(qx_free_port)"
mkdir -p "$work/data"
QX_SERVER_WORKERS=2 qx_start_server "$work/data" "$port" "$work/server.log"
base="http://127.0.0.1:$port/fault/raw"
reply="$work/data/raw/~zizudor/verup_access7/dispbutton.php3"
mkdir -p "$(dirname "$reply")"
program="$work/program"
mkdir -p "$program" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
qx_program_folder "$program" "$base"
: >"$work/registry.ini"

echo "| page list | reply | buttons | left out | CreateInfoPageButtons (s) | idle (MB) | after (MB) | peak (MB) | after / idle | peak / idle |"
echo "|---|---|---|---|---|---|---|---|---|---|"
run_case() {
    local name="$1" lines="$2" bytes="$3" out worst=""
    "$build/bench/bench_pagelist" reply "$reply" "$lines" "$bytes"
    for _ in $(seq "$rounds"); do
        out="$(QX_PROGRAM_DIR="$program/" QX_REGISTRY="$work/registry.ini" QX_KEY_FILE="$work/datakey" \
            TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 \
            QTWEBENGINE_DISABLE_SANDBOX=1 "$build/bench/bench_pagebuttons" 2>/dev/null)"
        worst="$(python3 - "$out" "$worst" <<'PY'
import sys
out, worst = sys.argv[1], sys.argv[2]
v = dict(l.split()[:2] for l in out.splitlines() if len(l.split()) >= 2)
if worst:
    w = dict(x.split("=") for x in worst.split(","))
    if int(w["after_kb"]) >= int(v["after_kb"]):
        v = w
print(",".join(f"{k}={v[k]}" for k in ("pages", "dropped", "buttons", "idle_kb", "after_kb", "peak_kb")))
PY
)"
    done
    python3 - "$name" "$(stat -c %s "$reply")" "$worst" <<'PY'
import sys
name, size, worst = sys.argv[1:]
v = dict(x.split("=") for x in worst.split(","))
idle, after, peak = (int(v[k]) / 1024 for k in ("idle_kb", "after_kb", "peak_kb"))
print(f"| {name} | {int(size) / 1e6:.1f} MB | {v['pages']} | {v['dropped']} | {float(v['buttons']):.3f} "
      f"| {idle:.1f} | {after:.1f} | {peak:.1f} | {after / idle:.2f} | {peak / idle:.2f} |")
PY
}

run_case "empty" 0 0
run_case "4 pages" 4 0
run_case "200,000 lines at both limits" 200000 81
