#!/usr/bin/env bash
# Download benchmark: one update worker against curl -o, same 200 MB package, same loopback
# reference server, in the same run. Twice: paced by the server at 100 MB/s, and unthrottled.
# Also the cost of one main-thread notification (one per 8192-byte piece).
#
#   bench/download/run.sh [BUILD_DIR]     (default: build; builds bench_download first)
#
# Prints a result block in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_download
bench="$build/bench/bench_download"

data="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$data"
}
trap cleanup EXIT

mkdir -p "$data/packages"
head -c 200000000 /dev/urandom >"$data/packages/bench200.bin"
port="$(qx_free_port)"
QX_SERVER_WORKERS=4 qx_start_server "$data" "$port" "$data/server.log" \
    -d output_buffering=0 -d post_max_size=150M -d memory_limit=512M
base="http://127.0.0.1:$port"

runs=3
# Best of $runs of curl -o, in bytes per second.
curl_rate() {
    local best=0 r
    for _ in $(seq $runs); do
        r="$(curl -s -o "$data/curl.out" -w '%{speed_download}' "$1")"
        best="$(python3 -c "print(max($best, $r))")"
    done
    echo "$best"
}
# Best of $runs of the benchmark program with the given leading arguments.
bench_rate() {
    local best=0 r
    for _ in $(seq $runs); do
        r="$("$bench" "$@" bench200.bin | awk '/^bytes_per_second/ {print $2}')"
        best="$(python3 -c "print(max($best, $r))")"
    done
    echo "$best"
}

paced_url="$base/fault/pace/100/"
plain_url="$base/packages/"
curl_paced="$(curl_rate "${paced_url}bench200.bin")"
worker_paced="$(bench_rate "$paced_url")"
curl_plain="$(curl_rate "${plain_url}bench200.bin")"
worker_plain="$(bench_rate "$plain_url")"
pieces_plain="$(bench_rate --pieces "$plain_url")"
calls="$("$bench" --calls 200000)"
ours_us="$(awk '/^notification_us/ {print $2}' <<<"$calls")"
queued_us="$(awk '/^blocking_queued_us/ {print $2}' <<<"$calls")"

python3 - "$curl_paced" "$worker_paced" "$curl_plain" "$worker_plain" "$pieces_plain" \
    "$ours_us" "$queued_us" <<'PY'
import sys
cp, wp, cu, wu, pu, ours, queued = map(float, sys.argv[1:])
mb = lambda v: v / 1e6
print("| case | curl -o MB/s | worker MB/s | worker / curl |")
print("|---|---|---|---|")
print(f"| paced 100 MB/s | {mb(cp):.1f} | {mb(wp):.1f} | {wp / cp:.3f} |")
print(f"| unthrottled | {mb(cu):.1f} | {mb(wu):.1f} | {wu / cu:.3f} |")
print(f"| unthrottled, libcurl alone in 8192-byte pieces | {mb(cu):.1f} | {mb(pu):.1f} | {pu / cu:.3f} |")
print()
print(f"One main-thread notification: {ours:.2f} µs (a blocking queued invocation: {queued:.2f} µs).")
PY
