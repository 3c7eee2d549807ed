#!/usr/bin/env bash
# Update-list benchmark: TUpdate::GetFileList (fetch, decode, verdict, entries, repeated
# numbers dropped) against curl | iconv | awk doing the same fetch, decoding, splitting and
# first-occurrence filtering of the same reply from the same loopback reference server, in the
# same run. Cases: 60,000 entries, and a first line just under the 16 MiB reply limit in four
# forms.
#
#   bench/updatelist/run.sh [BUILD_DIR] [ROUNDS] [CASES]   (defaults: build, 3, all)
#
# Each round of GetFileList runs in a fresh process, as a user meets the request: its memory is
# new to it, so the page faults of a first touch count. CASES "entries" runs the 60,000-entry
# case alone.
# Prints a result table in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-3}"
cases="${3:-all}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_updatelist
bench="$build/bench/bench_updatelist"

data="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$data"
}
trap cleanup EXIT

port="$(qx_free_port)"
QX_SERVER_WORKERS=2 qx_start_server "$data" "$port" "$data/server.log" \
    -d output_buffering=0 -d post_max_size=150M -d memory_limit=512M
base="http://127.0.0.1:$port"

# Each case's reply is served by the raw fault mode under the update list's own path.
reply_path="raw/~zizudor/verup_access7/filelist.php3"

# Best of $rounds wall-clock seconds of the reference pipeline; its kept line count on stderr.
reference() {
    local url="$1" best=1e30 start end kept
    for _ in $(seq "$rounds"); do
        start="$(date +%s.%N)"
        kept="$(curl -s "$url" | iconv -c -f CP932 -t UTF-8 |
            awk -F'\\' 'NR > 1 && NF >= 11 && !seen[$1]++' | wc -l)"
        end="$(date +%s.%N)"
        best="$(python3 -c "print(min($best, $end - $start))")"
    done
    echo "$best $kept"
}

# Best of $rounds fresh processes, one GetFileList each; the seconds of every round too.
fresh_rounds() {
    local best=1e30 out seconds all="" entries=0
    for _ in $(seq "$rounds"); do
        out="$("$bench" run "$1" 1)"
        seconds="$(awk '$1 == "seconds" { print $2 }' <<<"$out")"
        entries="$(awk '$1 == "entries" { print $2 }' <<<"$out")"
        all="$all${all:+,}$seconds"
        best="$(python3 -c "print(min($best, $seconds))")"
    done
    printf 'seconds %s\nentries %s\nrounds %s\n' "$best" "$entries" "$all"
}

echo "| case | reply | GetFileList (s) | entries | curl + iconv + awk (s) | lines | ours / reference |"
echo "|---|---|---|---|---|---|---|"
run_case() {
    local name="$1"
    mkdir -p "$(dirname "$data/$reply_path")"
    local size
    size="$(stat -c %s "$data/$reply_path")"
    local ours ref
    ours="$(fresh_rounds "$base/fault/raw")"
    ref="$(reference "$base/fault/raw/~zizudor/verup_access7/filelist.php3")"
    python3 - "$name" "$size" "$ours" "$ref" <<'PY'
import sys
name, size, ours, ref = sys.argv[1:]
o = dict(line.split() for line in ours.splitlines())
r_s, r_kept = ref.split()
t, rt = float(o["seconds"]), float(r_s)
print(f"| {name} | {int(size) / 1e6:.1f} MB | {t:.3f} | {o['entries']} | {rt:.3f} | {r_kept} | {t / rt:.2f} |")
PY
}

mkdir -p "$(dirname "$data/$reply_path")"
"$bench" reply "$data/$reply_path" 60000
run_case "60,000 entries, every tenth number repeated"
[ "$cases" = entries ] && exit 0
for kind in ascii kanji invalid quoted; do
    "$bench" line "$data/$reply_path" "$kind"
    run_case "16 MiB first line: $kind"
done
