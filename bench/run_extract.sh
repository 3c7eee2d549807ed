#!/usr/bin/env bash
# Times our Extract (the 7-zip wrapper over libarchive, as the update worker calls it) against
# "bsdtar -x -f" on the same archives in the same run: best of 3 wall-clock times each, both
# as whole processes, runs interleaved. Prints the ratio bsdtar time / our time (target >= 0.95)
# and appends the figures to bench/RESULTS.md.
#
# Usage: bench/run_extract.sh [build folder]   (default: build; needs the target bench_extract)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
ours="$build/bench/bench_extract"
[ -x "$ours" ] || { echo "missing $ours: cmake --build build --target bench_extract" >&2; exit 1; }
command -v bsdtar > /dev/null || { echo "bsdtar is missing (libarchive-tools)" >&2; exit 1; }

# The archives are made once and kept in the temporary folder between runs.
data="${TMPDIR:-/tmp}/qx-bench-extract"
mkdir -p "$data"
if [ ! -f "$data/small.zip" ]; then
    echo "making small.zip (5,000 small files in 50 folders)..."
    rm -rf "$data/small"
    python3 - "$data/small" <<'PY'
import os, random, sys
random.seed(1)
words = [f"word{i}" for i in range(2000)]
for i in range(5000):
    folder = os.path.join(sys.argv[1], f"dir{i % 50:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file{i:04d}.txt"), "w") as f:
        f.write(" ".join(random.choices(words, k=random.randint(20, 400))) + "\n")
PY
    (cd "$data/small" && zip -q -r "$data/small.zip.part" .)
    mv "$data/small.zip.part" "$data/small.zip"
    rm -rf "$data/small"
fi
if [ ! -f "$data/large.zip" ]; then
    echo "making large.zip (4 files of 50 MB)..."
    rm -rf "$data/large"
    # Text from a skewed vocabulary with random numbers: deflate shrinks it to about half.
    python3 - "$data/large" <<'PY'
import os, random, sys
os.makedirs(sys.argv[1])
for n in range(4):
    rng = random.Random(n)
    words = [f"{rng.choice('abcdefghij')}{i}" for i in range(5000)]
    weights = [1 / (i + 1) for i in range(len(words))]
    with open(os.path.join(sys.argv[1], f"part{n}.dat"), "w") as f:
        written = 0
        while written < 50 * 1024 * 1024:
            line = " ".join(rng.choices(words, weights, k=12)) + f" {rng.randrange(10**9)}\n"
            f.write(line)
            written += len(line)
PY
    (cd "$data/large" && zip -q -r "$data/large.zip.part" .)
    mv "$data/large.zip.part" "$data/large.zip"
    rm -rf "$data/large"
fi

if [ ! -f "$data/tiny.zip" ]; then
    # One small file: the time is mostly process start-up, which both figures include.
    head -c 1024 /dev/zero | tr '\0' 'x' > "$data/tiny.txt"
    (cd "$data" && zip -q tiny.zip tiny.txt && rm tiny.txt)
fi

out="$data/out"
seconds() { # <command...>: runs it into an empty $out and prints its wall-clock seconds
    rm -rf "$out"
    mkdir -p "$out"
    sync
    local start=$EPOCHREALTIME
    "$@" > /dev/null
    local end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

results=()
for archive in tiny small large; do
    best_ours=""
    best_bsdtar=""
    for _ in 1 2 3; do
        best_ours=$(min "$(seconds "$ours" "$data/$archive.zip" "$out/")" "$best_ours")
        best_bsdtar=$(min "$(seconds bsdtar -x -f "$data/$archive.zip" -C "$out")" "$best_bsdtar")
    done
    ratio=$(awk -v o="$best_ours" -v b="$best_bsdtar" 'BEGIN { printf "%.2f", b / o }')
    line="| $archive.zip | $(du -h "$data/$archive.zip" | cut -f1) | $best_ours | $best_bsdtar | $ratio |"
    echo "$line"
    results+=("$line")
done
rm -rf "$out"

{
    echo
    echo "### $(date '+%Y-%m-%d %H:%M') — $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(bsdtar --version | cut -d' ' -f1-2), user $(id -un), load $(cut -d' ' -f1 /proc/loadavg)"
    echo
    echo "| archive | size | ours (s) | bsdtar (s) | bsdtar / ours |"
    echo "|---|---|---|---|---|"
    printf '%s\n' "${results[@]}"
} >> "$root/bench/RESULTS.md"
