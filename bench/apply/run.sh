#!/usr/bin/env bash
# The all-or-nothing copy of a package into a product folder (bench_apply, the update worker's
# ReplaceFolderContents) against "cp -r" of the same files into the same product folder, in the
# same run: best of 5 wall-clock times each, both as whole processes, runs interleaved, the
# product folder set up anew (untimed) before each run. Two cases: a first install (empty
# product folder) and an update (the product holds an older version of every file). Prints
# ours / cp (target <= 1.10) and appends the figures to bench/RESULTS.md.
#
#   bench/apply/run.sh [BUILD_DIR]     (default: build; builds bench_apply first)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
# shellcheck source=../../scripts/lib/sandbox.sh
. "$root/scripts/lib/sandbox.sh"
qx_build_bench "$build" bench_apply
ours="$build/bench/bench_apply"

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT

# Packages of many files: 5,000 small text files in 50 folders, and 300 files of 64 KiB to
# 1 MiB in 10 folders; each with an older version of every file for the update case.
make_files() { # <folder> <count> <folders> <min bytes> <max bytes> <seed>
    awk -v root="$1" -v count="$2" -v folders="$3" -v low="$4" -v high="$5" -v seed="$6" 'BEGIN {
        srand(seed)
        for (d = 0; d < folders; d++) system("mkdir -p " root "/dir" d)
        for (i = 0; i < count; i++) {
            file = sprintf("%s/dir%d/file%04d.dat", root, i % folders, i)
            n = low + int(rand() * (high - low))
            line = ""
            while (length(line) < 4096) line = line "word" int(rand() * 2000) " "
            for (size = 0; size + 4097 <= n; size += 4097) print substr(line, 1, 4096) > file
            if (n > size) printf "%s", substr(line, 1, n - size) > file
            close(file)
        }
    }'
}
echo "making the packages..."
make_files "$data/small/package" 5000 50 200 4000 1
make_files "$data/small/old" 5000 50 200 4000 2
make_files "$data/large/package" 300 10 65536 1048576 3
make_files "$data/large/old" 300 10 65536 1048576 4

product="$data/product"
seconds() { # <package> <case> <command...>: sets up the product, runs the command, prints
            # its wall-clock seconds
    local package=$1 case=$2
    shift 2
    rm -rf "$product"
    if [ "$case" = update ]; then cp -r "$data/$package/old" "$product"; else mkdir "$product"; fi
    sync
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

results=()
for package in small large; do
    for case in install update; do
        best_ours=""
        best_cp=""
        for _ in 1 2 3 4 5; do
            best_ours=$(min "$(seconds $package $case "$ours" "$data/$package/package" "$product")" "$best_ours")
            best_cp=$(min "$(seconds $package $case cp -r "$data/$package/package/." "$product")" "$best_cp")
        done
        ratio=$(awk -v o="$best_ours" -v c="$best_cp" 'BEGIN { printf "%.2f", o / c }')
        files=$(find "$data/$package/package" -type f | wc -l)
        size=$(du -sh "$data/$package/package" | cut -f1)
        line="| $package ($files files, $size) | $case | $best_ours | $best_cp | $ratio |"
        echo "$line"
        results+=("$line")
    done
done

{
    echo
    echo "### $(date '+%Y-%m-%d %H:%M') — $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(cp --version | head -1), $(df -T "$data" | awk 'NR == 2 { print $2 }'), user $(id -un), load $(cut -d' ' -f1 /proc/loadavg)"
    echo
    echo "| package | product folder | ours (s) | cp -r (s) | ours / cp -r |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${results[@]}"
} >> "$root/bench/RESULTS.md"
