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
# new to it, so the page faults of a first touch count. Rounds alternate with the reference's. CASES "entries" runs the 60,000-entry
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

# One round each, alternated, so that both meet the same load: GetFileList in a fresh process,
# then the reference pipeline. Prints the best of $rounds of each, their kept counts, and the
# seconds of every round.
alternated_rounds() {
    local url="$1" out seconds start end kept entries=0 ours="" refs=""
    for _ in $(seq "$rounds"); do
        out="$("$bench" run "$base/fault/raw" 1)"
        seconds="$(awk '$1 == "seconds" { print $2 }' <<<"$out")"
        entries="$(awk '$1 == "entries" { print $2 }' <<<"$out")"
        ours="$ours${ours:+,}$seconds"
        start="$(date +%s.%N)"
        kept="$(curl -s "$url" | iconv -c -f CP932 -t UTF-8 |
            awk -F'\\' 'NR > 1 && NF >= 11 && !seen[$1]++' | wc -l)"
        end="$(date +%s.%N)"
        refs="$refs${refs:+,}$(python3 -c "print(round($end - $start, 4))")"
    done
    printf 'ours %s\nentries %s\nrefs %s\nkept %s\n' "$ours" "$entries" "$refs" "$kept"
}

echo "| case | reply | GetFileList (s) | entries | curl + iconv + awk (s) | lines | best / best | median of round ratios |"
echo "|---|---|---|---|---|---|---|---|"
run_case() {
    local name="$1"
    mkdir -p "$(dirname "$data/$reply_path")"
    local size
    size="$(stat -c %s "$data/$reply_path")"
    local rounds_out
    rounds_out="$(alternated_rounds "$base/fault/raw/~zizudor/verup_access7/filelist.php3")"
    python3 - "$name" "$size" "$rounds_out" <<'PY'
import statistics, sys
name, size, out = sys.argv[1:]
o = dict(line.split() for line in out.splitlines())
ours = [float(x) for x in o["ours"].split(",")]
refs = [float(x) for x in o["refs"].split(",")]
t, rt = min(ours), min(refs)
ratios = sorted(a / b for a, b in zip(ours, refs))
print(f"| {name} | {int(size) / 1e6:.1f} MB | {t:.3f} | {o['entries']} | {rt:.3f} | {o['kept']} | "
      f"{t / rt:.2f} | {statistics.median(ratios):.2f} |")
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
