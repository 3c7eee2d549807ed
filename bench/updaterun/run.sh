#!/usr/bin/env bash
# Update-run benchmark: six packages (three ZIP, three LZH) of one product run through the
# update manager's use cases (TUpdate, no window) with ThreadNUM 3 against the reference
# server, timed from the start of the run to the list fetched again; against its ideal in
# the same run: reference.py doing the same downloads with curl, extractions with bsdtar and
# copies with cp, scheduled as the tool schedules them, plus the 500 ms the scheduler must
# pause after starting each worker. Rounds alternate between the two. Each round also runs the
# same packages through the command line (`qxsupporttool --update`, no display, cli_timed.py).
#
#   bench/updaterun/run.sh [BUILD_DIR] [ROUNDS] [MB]   (defaults: build, 3, 24 MB of files
#                                                       per package before compression)
#
# Prints a result table in the form of bench/RESULTS.md.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
rounds="${2:-3}"
megabytes="${3:-24}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_updaterun qxsupporttool
bench="$build/bench/bench_updaterun"
tool="$build/src/qxsupporttool"
product=12
packages=6
threads=3
pause=0.5

sandbox="$(mktemp -d)"
cleanup() {
    qx_stop_servers
    rm -rf "$sandbox"
}
trap cleanup EXIT

# The server's data: the sample account and catalogue, six packages of product 12, each a
# folder of three text files of random Base64 lines (deflate shrinks them by about a quarter).
data="$sandbox/data"
mkdir -p "$data/packages" "$sandbox/make"
cp "$root/server/sample/accounts.csv" "$root/server/sample/softlist.csv" "$data/"
names=()
list=""
for n in $(seq $packages); do
    id=$((600 + n))
    if [ $((n % 2)) -eq 1 ]; then name="upd$id.zip"; else name="upd$id.lzh"; fi
    dir="$sandbox/make/$id"
    mkdir -p "$dir/upd$id/sub"
    for f in a b sub/c; do
        head -c $((megabytes * 1000000 / 4)) /dev/urandom | base64 >"$dir/upd$id/$f.txt"
    done
    case "$name" in
    *.zip) (cd "$dir" && bsdtar -a -cf "$data/packages/$name" "upd$id") ;;
    *.lzh) (cd "$dir" && jlha a "$data/packages/$name" "upd$id" >/dev/null) ;;
    esac
    rm -rf "$dir"
    size="$(awk -v b="$(stat -c %s "$data/packages/$name")" 'BEGIN { printf "%.2f", b / 1000000 }')"
    names+=("$name")
    list+="$id\\2011/06/01\\$product\\機能追加\\$product\\更新$id の説明です。<br>二行目の説明。<br>\\"
    list+="Korven9 更新$id\\$name\\$size\\False\\1899/12/30 00:00:00\\2011/06/01 09:00:00\\$((n * 10))"$'\r\n'
done
printf '%s' "$list" | iconv -f UTF-8 -t CP932 >"$data/filelist.txt"

port="$(qx_free_port)"
QX_SERVER_WORKERS=4 qx_start_server "$data" "$port" "$sandbox/server.log" -d output_buffering=0
base="http://127.0.0.1:$port"

# The tool's sandbox: settings naming the server, an empty registry store, its own temporary
# and runtime folders (no other program's mutex counts as a running product).
program="$sandbox/program"
mkdir -p "$program" "$sandbox/tmp" "$sandbox/runtime" "$sandbox/ref"
printf '[Servers]\r\nAccount=%s\r\nUpdate=%s\r\nDownload=%s/packages/\r\nSupportPages=%s\r\nRemoteSupport=%s/remote/\r\n[Global]\r\nUserID=qxuser\r\nUserPW=qxpass\r\nThreadNUM=%d\r\n' \
    "$base" "$base" "$base" "$base" "$base" "$threads" >"$program/Setting.ini"
: >"$sandbox/registry.ini"
# The command line finds the product as the window does: its key names the install folder,
# which holds its program.
printf '[SOFTWARE\\Quorin\\Korven9]\r\nPATH=%s/install/\r\n' "$sandbox" >"$sandbox/registry.ini"
export QX_PROGRAM_DIR="$program/" QX_REGISTRY="$sandbox/registry.ini" QX_KEY_FILE="$sandbox/datakey" \
    TMPDIR="$sandbox/tmp" XDG_RUNTIME_DIR="$sandbox/runtime"

total_mb="$(du -cb "$data"/packages/* | awk 'END { printf "%.1f", $1 / 1000000 }')"
echo "$packages packages, $total_mb MB in all, ThreadNUM $threads; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| round | run through TUpdate (s) | notifications | curl + bsdtar + cp (s) | ideal: + $packages × ${pause} s | ours / ideal | --update: run (s) | --update run / TUpdate run | bench_updaterun process (s) | --update process (s) |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for r in $(seq "$rounds"); do
    # Qt talks on stderr; shown only when the run fails.
    t0="$(date +%s.%N)"
    if ! ours="$("$bench" "$product" "$sandbox/install" 1 2>"$sandbox/bench.log")"; then
        cat "$sandbox/bench.log" >&2
        exit 1
    fi
    t1="$(date +%s.%N)"
    # The same six packages from the command line, as a timer starts it: a whole process from
    # the account check to the saved lists, without a display.
    rm -rf "$sandbox/install" && mkdir -p "$sandbox/install" && printf 'MZ' >"$sandbox/install/Korven9.exe"
    rm -f "$program/SoftList.dat" "$program/FileList.dat"
    if ! cli="$(python3 "$root/bench/updaterun/cli_timed.py" "$tool" "$sandbox/cli.log")"; then
        cat "$sandbox/cli.log" >&2
        exit 1
    fi
    cli_files="$(find "$sandbox/install" -type f ! -name Korven9.exe | wc -l)"
    rm -rf "$sandbox/ref/install" && mkdir -p "$sandbox/ref/install" "$sandbox/ref/work"
    ref="$(python3 "$root/bench/updaterun/reference.py" "$base/packages/" "$sandbox/ref/work" \
        "$sandbox/ref/install" "$threads" "${names[@]}")"
    ours_files="$(awk '{print $6}' <<<"$ours")"
    ref_files="$(find "$sandbox/ref/install" -type f | wc -l)"
    if [ "$ours_files" != "$ref_files" ] || [ "$cli_files" != "$ref_files" ]; then
        echo "mismatch: the tool installed $ours_files files, its command line $cli_files, the reference $ref_files" >&2
        exit 1
    fi
    python3 - "$r" "$ours" "$ref" "$packages" "$pause" "$t0" "$t1" "$cli" <<'PY'
import sys
r, ours, ref, packages, pause, t0, t1, cli = sys.argv[1:]
c = cli.split()
c = dict(zip(c[0::2], c[1::2]))
bench_process, cli_process, cli_run = float(t1) - float(t0), float(c["process"]), float(c["run"])
o = ours.split()
o = dict(zip(o[0::2], o[1::2]))
t, rt = float(o["seconds"]), float(ref)
ideal = rt + int(packages) * float(pause)
print(f"| {r} | {t:.3f} | {o['notifications']} | {rt:.3f} | {ideal:.3f} | {t / ideal:.3f} "
      f"| {cli_run:.3f} | {cli_run / t:.3f} | {bench_process:.3f} | {cli_process:.3f} |")
PY
done
