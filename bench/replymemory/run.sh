#!/usr/bin/env bash
# Reply-memory benchmark: the peak resident memory of one TInetAccess::FetchLines (fetch,
# decode, split into lines) against curl writing the same reply from the same loopback
# reference server to a file, in the same run. Cases: 10 MB of one-character lines, a reply at
# both limits (200,000 lines just under 16 MiB), and 60,000 update-list-sized lines. Each case
# also with FetchText and line views into the text, as the list replies are read.
#
#   bench/replymemory/run.sh [BUILD_DIR]   (default: build)
#
# Prints a result table in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_replymemory
bench="$build/bench/bench_replymemory"

data="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$data"
}
trap cleanup EXIT

port="$(qx_free_port)"
QX_SERVER_WORKERS=2 qx_start_server "$data" "$port" "$data/server.log" \
    -d output_buffering=0 -d memory_limit=512M
base="http://127.0.0.1:$port"

mkdir -p "$data/raw"
echo "| case | reply | FetchLines | lines | RSS before (MB) | peak RSS (MB) | peak − before (MB) | FetchText + line views: peak − before (MB) | curl -o file peak RSS (MB) |"
echo "|---|---|---|---|---|---|---|---|---|"
run_case() {
    local name="$1" lines="$2" length="$3"
    "$bench" reply "$data/raw/reply.txt" "$lines" "$length"
    local size ours views curl_kb
    size="$(stat -c %s "$data/raw/reply.txt")"
    ours="$("$bench" fetch "$base/fault/raw/reply.txt")"
    views="$("$bench" views "$base/fault/raw/reply.txt")"
    curl_kb="$( { /usr/bin/time -f %M curl -s -o "$data/out.txt" "$base/fault/raw/reply.txt"; } 2>&1 )"
    cmp -s "$data/out.txt" "$data/raw/reply.txt" || { echo "curl got another reply" >&2; exit 1; }
    python3 - "$name" "$size" "$ours" "$views" "$curl_kb" <<'PY'
import sys
name, size, ours, views, curl_kb = sys.argv[1:]
o = dict(line.split() for line in ours.splitlines())
v = dict(line.split() for line in views.splitlines())
assert v["lines"] == o["lines"], "views and lines differ in number"
mb = lambda kb: int(kb) / 1024
ok = "ok" if o["fetched"] == "1" else "refused"
print(f"| {name} | {int(size) / 1e6:.1f} MB | {ok} | {o['lines']} | {mb(o['before_kb']):.1f} | "
      f"{mb(o['peak_kb']):.1f} | {mb(o['peak_kb']) - mb(o['before_kb']):.1f} | "
      f"{mb(v['peak_kb']) - mb(v['before_kb']):.1f} | {mb(curl_kb):.1f} |")
PY
}

run_case "10 MB of one-character lines" 5000000 1
run_case "200,000 lines of 82 characters" 200000 82
run_case "60,000 lines of 160 characters" 60000 160
