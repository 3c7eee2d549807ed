#!/usr/bin/env bash
# The all-or-nothing copy of a package into a product folder (bench_apply, the update worker's
# ReplaceFolderContents) against "cp -r" of the same files into the same product folder, in the
# same run: wall-clock times of whole processes, 31 rounds of one run each, the order within a
# round alternating, the product folder set up anew (untimed) before each run. Two cases: a
# first install (empty product folder) and an update (the product holds an older version of
# every file). Prints the best times, their ratio, and the median of the rounds' ratios (ours /
# cp, target <= 1.10), which follows the machine's slower and faster moments less than the best
# times do, and appends the figures to bench/RESULTS.md.
#
#   bench/apply/run.sh [BUILD_DIR]     (default: build; builds bench_apply first)
#
# The files go to a folder made by mktemp: TMPDIR chooses the file system measured.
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

rounds=31
results=()
for package in small large; do
    for case in install update; do
        ours_times=()
        cp_times=()
        for ((round = 0; round < rounds; round++)); do
            if ((round % 2 == 0)); then
                ours_times+=("$(seconds $package $case "$ours" "$data/$package/package" "$product")")
                cp_times+=("$(seconds $package $case cp -r "$data/$package/package/." "$product")")
            else
                cp_times+=("$(seconds $package $case cp -r "$data/$package/package/." "$product")")
                ours_times+=("$(seconds $package $case "$ours" "$data/$package/package" "$product")")
            fi
        done
        pairs=$(paste <(printf '%s\n' "${ours_times[@]}") <(printf '%s\n' "${cp_times[@]}"))
        median=$(awk '{ print $1 / $2 }' <<< "$pairs" | sort -g | awk '{ r[NR] = $1 }
            END { printf "%.2f", NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
        figures=$(awk -v median="$median" '
            NR == 1 || $1 < bo { bo = $1 }
            NR == 1 || $2 < bc { bc = $2 }
            END { printf "%.4f | %.4f | %.2f | %s", bo, bc, bo / bc, median }' <<< "$pairs")
        files=$(find "$data/$package/package" -type f | wc -l)
        size=$(du -sh "$data/$package/package" | cut -f1)
        line="| $package ($files files, $size) | $case | $figures |"
        echo "$line"
        results+=("$line")
    done
done

{
    echo
    echo "### $(date '+%Y-%m-%d %H:%M') — $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(cp --version | head -1), $(df -T "$data" | awk 'NR == 2 { print $2 }') ($(findmnt -no OPTIONS -T "$data")), user $(id -un), load $(cut -d' ' -f1 /proc/loadavg)"
    echo
    echo "| package | product folder | ours, best (s) | cp -r, best (s) | best / best | median of the rounds' ours / cp -r |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${results[@]}"
} >> "$root/bench/RESULTS.md"
