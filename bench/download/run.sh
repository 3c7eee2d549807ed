#!/usr/bin/env bash
# Download benchmark: one update worker against curl -o, same 200 MB package, same loopback
# reference server, in the same run, rounds alternated (curl, worker, curl, worker, ...).
# Three cases: paced by the server at 100 and 300 MB/s, and unthrottled. Every round is
# printed with its ratio; the figure that counts is the smallest ratio of a case. Also the CPU
# time of the worker's thread against curl's whole process, libcurl alone in 8192-byte pieces,
# and the cost of one blocking main-thread notification.
#
#   bench/download/run.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 5; builds bench_download)
#
# Prints a result block in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-5}"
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

# curl -o once: "bytes_per_second cpu_seconds" (CPU of the whole curl process).
curl_round() {
    python3 - "$1" "$data/curl.out" <<'PY'
import resource, subprocess, sys
r = subprocess.run(["curl", "-s", "-o", sys.argv[2], "-w", "%{speed_download}", sys.argv[1]],
                   check=True, capture_output=True, text=True)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.stdout.strip(), u.ru_utime + u.ru_stime)
PY
}
# The worker once: "bytes_per_second worker_cpu_seconds".
worker_round() {
    "$bench" "$1" bench200.bin |
        awk '/^bytes_per_second/ {b=$2} /^worker_cpu_seconds/ {c=$2} END {print b, c}'
}

results="$data/results.txt"
: >"$results"
for case in "paced 100 MB/s|$base/fault/pace/100/" "paced 300 MB/s|$base/fault/pace/300/" \
    "unthrottled|$base/packages/"; do
    name="${case%%|*}"
    url="${case#*|}"
    for round in $(seq "$rounds"); do
        read -r crate ccpu <<<"$(curl_round "${url}bench200.bin")"
        read -r wrate wcpu <<<"$(worker_round "$url")"
        load="$(cut -d' ' -f1 /proc/loadavg)"
        echo "$name|$round|$load|$crate|$wrate|$ccpu|$wcpu" >>"$results"
    done
done
pieces="$("$bench" --pieces "$base/packages/" bench200.bin | awk '/^bytes_per_second/ {print $2}')"
calls="$("$bench" --calls 200000)"
ours_us="$(awk '/^notification_us/ {print $2}' <<<"$calls")"
queued_us="$(awk '/^blocking_queued_us/ {print $2}' <<<"$calls")"

python3 - "$results" "$pieces" "$ours_us" "$queued_us" <<'PY'
import sys
rows = [l.strip().split("|") for l in open(sys.argv[1]) if l.strip()]
pieces, ours, queued = map(float, sys.argv[2:])
print("| case | round | load | curl -o MB/s | worker MB/s | worker / curl | curl CPU s | worker CPU s | CPU worker / curl |")
print("|---|---|---|---|---|---|---|---|---|")
worst = {}
for name, rnd, load, cr, wr, cc, wc in rows:
    cr, wr, cc, wc = map(float, (cr, wr, cc, wc))
    ratio = wr / cr
    cpu = wc / cc if cc > 0 else float("nan")
    w = worst.setdefault(name, [9e9, 0.0, 0.0])
    w[0] = min(w[0], ratio)
    w[1] = max(w[1], cpu)
    print(f"| {name} | {rnd} | {load} | {cr/1e6:.1f} | {wr/1e6:.1f} | {ratio:.3f} | {cc:.2f} | {wc:.2f} | {cpu:.2f} |")
print()
for name, (r, c, _) in worst.items():
    print(f"- {name}: smallest worker / curl {r:.3f}, largest CPU worker / curl {c:.2f}")
curl_plain = [float(r[3]) for r in rows if r[0] == "unthrottled"]
if curl_plain:
    print(f"- libcurl alone in 8192-byte pieces, unthrottled: {pieces/1e6:.1f} MB/s "
          f"({pieces / max(curl_plain):.3f} × the best curl round)")
print(f"- one blocking main-thread notification: {ours:.2f} µs "
      f"(a blocking queued invocation: {queued:.2f} µs)")
PY
