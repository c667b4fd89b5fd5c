#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shorter-side moves: the edit plan's moves (extent operations, head or tail) side by side with
# the forced tail move on a 44.1 kHz 16-bit stereo file, warm cache, median of RUNS runs, as
# ratios. Moves only: no flush (durability belongs to the journalled edits).
# Env: QORIN_BENCH_MB (default 1024), QORIN_BENCH_RUNS (default 3), QORIN_BENCH_DIR (work folder).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of the benchmarks}
[ -x "$BIN/extent_move" ] || { echo "extent_bench: $BIN/extent_move is missing" >&2; exit 1; }
MB=${QORIN_BENCH_MB:-1024}
RUNS=${QORIN_BENCH_RUNS:-3}
W=$(mktemp -d -p "${QORIN_BENCH_DIR:-${TMPDIR:-/tmp}}" qorin-extent-XXXXXX) || exit 1
trap 'rm -rf "$W"' EXIT
DATA=$((MB * 1024 * 1024))
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $((DATA * 2 / 1024 + 65536)) ]; then
    echo "extent_bench: needs $((DATA * 2 / 1048576 + 64)) MiB free in $W" >&2
    exit 1
fi
SEC=$((44100 * 4))
byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
{
    printf 'RIFF'; le32 $((50 + DATA)); printf 'WAVEfmt '; le32 18
    le16 1; le16 2; le32 44100; le32 $SEC; le16 4; le16 16; le16 0
    printf 'fact'; le32 4; le32 $((DATA / 4)); printf 'data'; le32 $DATA
    head -c $DATA /dev/urandom
} >"$W/base.wav"
echo "file system: $(stat -f -c %T "$W"), $MB MiB of samples"

now() { echo "${EPOCHREALTIME/./}"; }
run() { # ARGS...: microseconds of one move on a fresh copy
    cp "$W/base.wav" "$W/e.wav" && sync
    local t0 t1
    t0=$(now)
    "$BIN/extent_move" "$W/e.wav" "$@" >"$W/out" || echo "extent_bench: failed: $*" >&2
    t1=$(now)
    echo $((t1 - t0))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
bench() { # NAME LEFT RIGHT NEW: the plan with collapse, with punching instead, the tail move
    local name=$1
    shift
    local a p b what
    a=$(for _ in $(seq "$RUNS"); do run "$@"; done | median)
    what=$(cat "$W/out")
    p=$(for _ in $(seq "$RUNS"); do run "$@" --punch; done | median)
    b=$(for _ in $(seq "$RUNS"); do run "$@" --tail; done | median)
    awk -v n="$name" -v a="$a" -v p="$p" -v b="$b" -v w="$what" 'BEGIN {
        printf "%-32s collapse %7.1f ms  punch %7.1f ms  tail move %7.1f ms  ratios %.3f %.3f  (%s)\n",
            n, a / 1000, p / 1000, b / 1000, (b > 0 ? a / b : 0), (b > 0 ? p / b : 0), w }'
}
bench "delete [0, 10 s)" 0 $((10 * SEC)) 0
bench "delete 1 s at 60 s" $((60 * SEC)) $((61 * SEC)) 0
bench "delete 1 s at a third" $((DATA / 3 / 4 * 4)) $((DATA / 3 / 4 * 4 + SEC)) 0
bench "delete 1 s in the middle" $((DATA / 2 / 4 * 4 - SEC / 2)) $((DATA / 2 / 4 * 4 + SEC / 2)) 0
bench "paste 10 s at 30 s (moves only)" $((30 * SEC)) $((30 * SEC)) $((10 * SEC))
bench "paste 10 s near the end (moves)" $((DATA - 30 * SEC)) $((DATA - 30 * SEC)) $((10 * SEC))
