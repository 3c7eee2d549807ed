#!/usr/bin/env bash
# Signature benchmark: one update worker downloading a 200 MB package paced by the reference
# server at 100 MB/s, from its first piece until it is ready to unpack, with the package key set
# (signature fetched and checked) against without (the reference), alternating, in the same run.
# Also the check alone over the file on disk (no digest of the download), against the minisign
# tool verifying the same file.
#
#   bench/signature/run.sh [BUILD_DIR]     (default: build; builds bench_signature first)
#
# Prints a result block in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_signature
bench="$build/bench/bench_signature"

data="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$data"
}
trap cleanup EXIT

keys="$root/server/sample/keys"
key="$(sed -n 2p "$keys/test.pub")"
mkdir -p "$data/packages"
head -c 200000000 /dev/urandom >"$data/packages/bench200.bin"
minisign -S -s "$keys/test.key" -m "$data/packages/bench200.bin" -t bench >/dev/null
port="$(qx_free_port)"
QX_SERVER_WORKERS=4 qx_start_server "$data" "$port" "$data/server.log" \
    -d output_buffering=0 -d post_max_size=150M -d memory_limit=512M
paced="http://127.0.0.1:$port/fault/pace/100/"

runs=5
seconds() { "$@" | awk '/^seconds/ {print $2}'; }
unsigned=()
signed=()
for _ in $(seq $runs); do
    unsigned+=("$(seconds "$bench" "$paced" bench200.bin)")
    signed+=("$(seconds "$bench" "$paced" bench200.bin "$key")")
done
ours=()
theirs=()
for _ in $(seq 3); do
    ours+=("$(seconds "$bench" --verify "$data/packages/bench200.bin" \
        "$data/packages/bench200.bin.minisig" "$key")")
    start="$(date +%s.%N)"
    minisign -Vm "$data/packages/bench200.bin" -P "$key" -q
    theirs+=("$(python3 -c "import time; print(time.time() - $start)")")
done

python3 - "${unsigned[*]}" "${signed[*]}" "${ours[*]}" "${theirs[*]}" <<'PY'
import statistics, sys
u, s, o, t = ([float(v) for v in a.split()] for a in sys.argv[1:])
mu, ms = statistics.median(u), statistics.median(s)
print("| case | unsigned s | signed s | signed / unsigned |")
print("|---|---|---|---|")
for i, (a, b) in enumerate(zip(u, s), 1):
    print(f"| paced 100 MB/s, run {i} | {a:.3f} | {b:.3f} | {b / a:.3f} |")
print(f"| paced 100 MB/s, median | {mu:.3f} | {ms:.3f} | {ms / mu:.3f} |")
print()
print(f"The check alone over the file on disk: {min(o):.3f} s; minisign -V of the same file: {min(t):.3f} s (best of 3).")
PY
