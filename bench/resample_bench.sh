#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A paste that changes the rate: 10 minutes of 11025 Hz 16-bit stereo noise pasted at the end of
# a 44.1 kHz 16-bit stereo file of 10 s, through the resampler (the default) and by the converting
# read's hold rule (--resample hold), median of RUNS runs taken in turn, warm cache, each on a
# fresh copy of the target; qorin-edit's peak resident memory beside. Target: the resampler at
# most 1.5x the hold rule.
# Env: QORIN_BENCH_MINUTES (default 10), QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MINUTES=${QORIN_BENCH_MINUTES:-10}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start resample_bench qorin-resample qorin-edit peak_rss

B=4 RATE=11025
SRC=$((MINUTES * 60 * RATE * B))
{ header58 $SRC; head -c $SRC /dev/urandom; } >"$W/src.wav"
B=4 RATE=44100
{ header58 $((10 * RATE * B)); head -c $((10 * RATE * B)) /dev/urandom; } >"$W/base.wav"
"$EDIT" copy "$W/src.wav" 0 $((SRC / 4)) >/dev/null || { echo "resample_bench: copy failed" >&2; exit 1; }
END=$((10 * RATE))

for _ in $(seq "$RUNS"); do
    for mode in soxr hold; do
        rm -f "$W/w.wav"
        cp "$W/base.wav" "$W/w.wav"
        sync
        bench_run "$mode" "$EDIT" paste --no-undo --resample "$mode" "$W/w.wav" $END $END
    done
done
soxr=$(median <<<"$T_soxr")
hold=$(median <<<"$T_hold")
printf '%d min 11025 -> 44100 Hz paste: soxr %.3f s, hold %.3f s, %s; peak RSS soxr %d KiB, hold %d KiB\n' \
    "$MINUTES" "$(awk -v t="$soxr" 'BEGIN { print t / 1e6 }')" \
    "$(awk -v t="$hold" 'BEGIN { print t / 1e6 }')" "$(ratio "$soxr" "$hold")" \
    "${K_soxr:-0}" "${K_hold:-0}"
