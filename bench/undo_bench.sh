#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Undo: what keeping the undo data adds to a delete (delete 1 s at 1 s of a 1 GiB 44.1 kHz 16-bit
# stereo file, with and without --no-undo), the undo of that delete beside the paste of the same
# second at the same place, and the peak resident memory of undo and redo. Median of RUNS runs,
# warm cache, each edit made durable by the journal.
# Env: QORIN_BENCH_MB (file size, default 1024), QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MB=${QORIN_BENCH_MB:-1024}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start undo_bench qorin-undo qorin-edit edit_engine peak_rss

DATA=$((MB * 1024 * 1024))
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $(((DATA * 2 + 128 * 1024 * 1024) / 1024)) ]; then
    echo "undo_bench: needs $((DATA * 2 / 1048576 + 128)) MiB free in $W" >&2
    exit 1
fi
B=4 RATE=44100 SEC=44100
{ header58 $DATA; head -c $DATA /dev/urandom; } >"$W/base.wav"
{ header58 $((SEC * B)); head -c $((SEC * B)) /dev/urandom; } >"$W/clip.wav"

fresh() { # a new copy of the file, no history, all of it durable
    rm -f "$W/w.wav" "$W"/state/undo-*
    cp "$W/base.wav" "$W/w.wav"
    sync
}
time_us() { # CMD...: microseconds of CMD
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>"$W/err" || { cat "$W/err" >&2; echo "undo_bench: failed: $*" >&2; }
    t1=$(now)
    echo $((t1 - t0))
}
ms() { awk -v u="$1" 'BEGIN { printf "%.0f ms", u / 1000 }'; }

L=$SEC
del_u="" del_n="" undo="" paste=""
for _ in $(seq "$RUNS"); do
    fresh
    del_n+=" $(time_us "$EDIT" delete "$W/w.wav" $L $((L + SEC)) --no-undo)"
    fresh
    del_u+=" $(time_us "$EDIT" delete "$W/w.wav" $L $((L + SEC)))"
    sync
    undo+=" $(time_us "$EDIT" undo "$W/w.wav")"
    cmp -s "$W/w.wav" "$W/base.wav" || echo "undo_bench: the undo did not restore the file" >&2
    fresh
    "$EDIT" delete "$W/w.wav" $L $((L + SEC)) --no-undo
    "$EDIT" copy "$W/clip.wav" 0 $SEC
    sync
    paste+=" $(time_us "$EDIT" paste "$W/w.wav" $L $L --no-undo)"
done
echo "file: $MB MiB of 44100 Hz 16-bit stereo, $RUNS runs each, median, warm"
du=$(median <<<"$del_u") dn=$(median <<<"$del_n") um=$(median <<<"$undo") pm=$(median <<<"$paste")
printf '%-40s %9s  without undo data %9s  ratio %s\n' "delete 1 s at 1 s" "$(ms "$du")" \
    "$(ms "$dn")" "$(ratio "$du" "$dn")"
printf '%-40s %9s  paste of the second %9s  ratio %s\n' "undo of that delete" "$(ms "$um")" \
    "$(ms "$pm")" "$(ratio "$um" "$pm")"

# Peak resident memory of the engine's undo and redo of a delete of 10 min.
fresh
"$BIN/edit_engine" delete "$W/w.wav" $L $((L + 600 * SEC)) || exit 1
kib_u=$("$BIN/peak_rss" "$BIN/edit_engine" undo "$W/w.wav" 0 0 2>&1 >/dev/null | tail -n 1)
kib_r=$("$BIN/peak_rss" "$BIN/edit_engine" redo "$W/w.wav" 0 0 2>&1 >/dev/null | tail -n 1)
printf 'peak RSS of undo / redo of a 10 min delete: %s / %s\n' "$kib_u" "$kib_r"
