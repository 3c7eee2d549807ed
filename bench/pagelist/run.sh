#!/usr/bin/env bash
# Page-list benchmark: TDispURLList::LoadFromServer (fetch, decode, split into fields, convert,
# sort by order), each round in a fresh process, against curl | iconv | awk | sort doing the
# same fetch, decoding, splitting (lines of seven fields or more) and sorting by the order field
# of the same reply from the same loopback reference server, in the same run. The list keeps the
# first TDispURLList::kMaxPages pages, so the digest is of those.
#
#   bench/pagelist/run.sh [BUILD_DIR] [ROUNDS] [LINES]   (defaults: build, 5, 60000)
#
# A second table shows the window's part for shorter lists (WINDOW_LINES, default "2000 4000
# 8000"): bench_pagebuttons loads the list into a shown main window (offscreen) and builds its
# page buttons and page panels (TDispURLList::kMaxPages at most), in a fresh process each, in a
# sandbox whose settings name the same server; "settle" is the event loop's work after the
# buttons (layout, the first paint).
#
# Prints result tables in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
lines="${3:-60000}"
window_lines="${WINDOW_LINES:-2000 4000 8000}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_pagelist bench_pagebuttons
bench="$build/bench/bench_pagelist"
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
# The reply is served as it is by the raw fault mode under the page list's own path.
reply="$work/data/raw/~zizudor/verup_access7/dispbutton.php3"
mkdir -p "$(dirname "$reply")"
"$bench" reply "$reply" "$lines"

best() { python3 -c "import sys; print(min(float(x) for x in sys.argv[1:]))" "$@"; }

ours=() wall=() refs=() pages="" digest=""
for _ in $(seq "$rounds"); do
    start="$(date +%s.%N)"
    out="$("$bench" run "$base")"
    end="$(date +%s.%N)"
    ours+=("$(awk '$1 == "seconds" { print $2 }' <<<"$out")")
    pages="$(awk '$1 == "pages" { print $2 }' <<<"$out")"
    digest="$(awk '$1 == "digest" { print $2 }' <<<"$out")"
    wall+=("$(python3 -c "print($end - $start)")")

    start="$(date +%s.%N)"
    kept="$(curl -s "$base/~zizudor/verup_access7/dispbutton.php3" | iconv -c -f CP932 -t UTF-8 |
        awk -F, 'NF >= 7' | sort -s -t, -k6,6n | wc -l)"
    end="$(date +%s.%N)"
    refs+=("$(python3 -c "print($end - $start)")")
done

size="$(stat -c %s "$reply")"
echo "| lines | reply | LoadFromServer (s) | whole process (s) | pages | order digest | curl + iconv + awk + sort (s) | lines | ours / reference |"
echo "|---|---|---|---|---|---|---|---|---|"
python3 - "$lines" "$size" "$(best "${ours[@]}")" "$(best "${wall[@]}")" "$pages" "$digest" \
    "$(best "${refs[@]}")" "$kept" <<'PY'
import sys
lines, size, ours, wall, pages, digest, ref, kept = sys.argv[1:]
print(f"| {int(lines):,} | {int(size) / 1e6:.1f} MB | {float(ours):.3f} | {float(wall):.3f} | {pages} | {digest} "
      f"| {float(ref):.3f} | {kept} | {float(ours) / float(ref):.2f} |")
PY

[ -n "$window_lines" ] || exit 0
program="$work/program"
mkdir -p "$program" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
qx_program_folder "$program" "$base"
: >"$work/registry.ini"
echo
echo "| lines | pages | LoadFromServer (s) | CreateInfoPageButtons (s) | settle (s) | peak memory (MB) |"
echo "|---|---|---|---|---|---|"
for n in $window_lines; do
    "$bench" reply "$reply" "$n"
    out="$(QX_PROGRAM_DIR="$program/" QX_REGISTRY="$work/registry.ini" QX_KEY_FILE="$work/datakey" \
        TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 \
        QTWEBENGINE_DISABLE_SANDBOX=1 /usr/bin/time -f "rss %M" "$build/bench/bench_pagebuttons" 2>&1)"
    python3 - "$n" "$out" <<'PY'
import sys
v = dict(l.split()[:2] for l in sys.argv[2].splitlines() if l.split()[:1] and l.split()[0] in ("load", "buttons", "settle", "pages", "rss"))
print(f"| {int(sys.argv[1]):,} | {int(v['pages']):,} | {float(v['load']):.3f} | {float(v['buttons']):.3f} | {float(v['settle']):.3f} | {int(v['rss']) / 1024:.0f} |")
PY
done
