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
# Bound to the benchmark's one entry (update number 1, product 0), as the worker requires.
minisign -S -s "$keys/test.key" -m "$data/packages/bench200.bin" \
    -t "$(printf 'file:%s\tid:%s\tproduct:%s' bench200.bin 1 0)" >/dev/null
port="$(qx_free_port)"
QX_SERVER_WORKERS=4 qx_start_server "$data" "$port" "$data/server.log" \
    -d output_buffering=0 -d post_max_size=150M -d memory_limit=512M
paced="http://127.0.0.1:$port/fault/pace/100/"

runs=7
seconds() { "$@" | awk '/^seconds/ {print $2}'; }
# "seconds tail_seconds cpu_seconds" of one download.
download() { "$bench" "$@" | awk '/^seconds/ {w=$2} /^tail_seconds/ {t=$2} /^cpu_seconds/ {c=$2} END {print w, t, c}'; }
unsigned=()
signed=()
for _ in $(seq $runs); do
    unsigned+=("$(download "$paced" bench200.bin)")
    signed+=("$(download "$paced" bench200.bin "$key")")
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

python3 - "$(IFS=';'; echo "${unsigned[*]}")" "$(IFS=';'; echo "${signed[*]}")" "${ours[*]}" "${theirs[*]}" <<'PY'
import statistics, sys
u = [[float(v) for v in r.split()] for r in sys.argv[1].split(';')]
s = [[float(v) for v in r.split()] for r in sys.argv[2].split(';')]
o, t = ([float(v) for v in a.split()] for a in sys.argv[3:])
med = lambda rows, i: statistics.median(r[i] for r in rows)
print("| pair | unsigned s | signed s | signed / unsigned | tail after the last byte, unsigned / signed ms | CPU s, unsigned / signed |")
print("|---|---|---|---|---|---|")
for i, (a, b) in enumerate(zip(u, s), 1):
    print(f"| {i} | {a[0]:.3f} | {b[0]:.3f} | {b[0] / a[0]:.3f} | {a[1] * 1e3:.1f} / {b[1] * 1e3:.1f} | {a[2]:.2f} / {b[2]:.2f} |")
print(f"| median | {med(u, 0):.3f} | {med(s, 0):.3f} | {med(s, 0) / med(u, 0):.3f} | {med(u, 1) * 1e3:.1f} / {med(s, 1) * 1e3:.1f} | {med(u, 2):.2f} / {med(s, 2):.2f} |")
print()
print(f"The check alone over the file on disk: {min(o):.3f} s; minisign -V of the same file: {min(t):.3f} s (best of 3).")
PY
