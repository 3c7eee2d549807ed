#!/usr/bin/env bash
# Times our Extract (the 7-zip wrapper over libarchive, as the update worker calls it) against
# "bsdtar -x -f" on the same archives in the same run: best of 3 wall-clock times each, both
# as whole processes, runs interleaved; beside them the time of the Extract call alone, as
# bench_extract measures it. Prints the ratio bsdtar time / our process time (target >= 0.95)
# and appends the figures to bench/RESULTS.md.
#
# Usage: bench/run_extract.sh [build folder]   (default: build; builds bench_extract first)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cmake -S "$root" -B "$build" -DQX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel 2 --target bench_extract >/dev/null
ours="$build/bench/bench_extract"
command -v bsdtar > /dev/null || { echo "bsdtar is missing (libarchive-tools)" >&2; exit 1; }

# The archives are made once and kept in the temporary folder between runs, with nothing but
# awk and bsdtar (the setup script installs both).
data="${TMPDIR:-/tmp}/qx-bench-extract"
mkdir -p "$data"
make_zip() { # <name>: zips the folder $data/<name> into $data/<name>.zip and removes it
    (cd "$data/$1" && bsdtar --format zip -cf "$data/$1.zip.part" -- *)
    mv "$data/$1.zip.part" "$data/$1.zip"
    rm -rf "${data:?}/$1"
}
if [ ! -f "$data/small.zip" ]; then
    echo "making small.zip (5,000 small files in 50 folders)..."
    rm -rf "$data/small"
    mkdir -p "$data"/small/dir{00..49}
    awk -v root="$data/small" 'BEGIN {
        srand(1)
        for (i = 0; i < 5000; i++) {
            file = sprintf("%s/dir%02d/file%04d.txt", root, i % 50, i)
            n = 20 + int(rand() * 380)
            line = ""
            for (w = 0; w < n; w++) line = line "word" int(rand() * 2000) " "
            print line > file
            close(file)
        }
    }'
    make_zip small
fi
if [ ! -f "$data/large.zip" ]; then
    echo "making large.zip (4 files of 50 MB)..."
    rm -rf "$data/large"
    mkdir -p "$data/large"
    # Text from a skewed vocabulary with random numbers: deflate shrinks it to about half.
    for n in 0 1 2 3; do
        awk -v seed="$n" 'BEGIN {
            srand(seed)
            while (size < 50 * 1024 * 1024) {
                line = ""
                for (w = 0; w < 12; w++) line = line "w" int(5000 * rand() ^ 3) " "
                line = line int(rand() * 1000000000)
                print line
                size += length(line) + 1
            }
        }' > "$data/large/part$n.dat"
    done
    make_zip large
fi
if [ ! -f "$data/tiny.zip" ]; then
    # One small file: the time is mostly process start-up, which both figures include.
    mkdir -p "$data/tiny"
    head -c 1024 /dev/zero | tr '\0' 'x' > "$data/tiny/tiny.txt"
    make_zip tiny
fi

out="$data/out"
seconds() { # <command...>: runs it into an empty $out, prints its wall-clock seconds, keeps
            # its standard output in $data/stdout
    rm -rf "$out"
    mkdir -p "$out"
    sync
    local start=$EPOCHREALTIME
    "$@" > "$data/stdout"
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

results=()
for archive in tiny small large; do
    best_ours=""
    best_call=""
    best_bsdtar=""
    for _ in 1 2 3; do
        best_ours=$(min "$(seconds "$ours" "$data/$archive.zip" "$out/")" "$best_ours")
        best_call=$(min "$(cat "$data/stdout")" "$best_call")
        best_bsdtar=$(min "$(seconds bsdtar -x -f "$data/$archive.zip" -C "$out")" "$best_bsdtar")
    done
    ratio=$(awk -v o="$best_ours" -v b="$best_bsdtar" 'BEGIN { printf "%.2f", b / o }')
    size=$(du -h "$data/$archive.zip" | cut -f1)
    line="| $archive.zip | $size | $best_ours | $best_call | $best_bsdtar | $ratio |"
    echo "$line"
    results+=("$line")
done
rm -rf "$out" "$data/stdout"

{
    echo
    echo "### $(date '+%Y-%m-%d %H:%M') — $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(bsdtar --version | cut -d' ' -f1-2), user $(id -un), load $(cut -d' ' -f1 /proc/loadavg)"
    echo
    echo "| archive | size | ours (s) | ours, Extract call (s) | bsdtar (s) | bsdtar / ours |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${results[@]}"
} >> "$root/bench/RESULTS.md"
