#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Undo, durable, warm: on a 1 GiB 44.1 kHz 16-bit stereo file of noise, the delete of 1 s and of
# 10 min at 1 s with its undo data beside the same delete with --no-undo (the two in turn first);
# the undo data's own cost (their difference) beside cp of a file of the removed bytes made
# durable as the undo data is (its data flushed, then its folder); each undo beside the paste
# of the same bytes at the same place, with --no-undo and as it keeps its history; each redo
# beside the delete it redoes; the peak resident memory of every undo and redo. Median of RUNS
# runs, each step on a fresh copy of the file made durable (sync), qorin-edit's process start
# included everywhere (the zero line: `qorin-edit info` on the same file).
# Env: QORIN_BENCH_MB (file size, default 1024), QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MB=${QORIN_BENCH_MB:-1024}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start undo_bench qorin-undo qorin-edit peak_rss

DATA=$((MB * 1024 * 1024))
B=4 RATE=44100 SEC=44100
L=$SEC
LONG=$((600 * SEC))
# base, the working copy, the file after each delete, and the removed bytes of each
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $(((DATA * 4 + (LONG + SEC) * B * 3 + 128 * 1024 * 1024) / 1024)) ]; then
    echo "undo_bench: needs $(((DATA * 4 + (LONG + SEC) * B * 3) / 1048576 + 128)) MiB free in $W" >&2
    exit 1
fi
{ header58 $DATA; head -c $DATA /dev/urandom; } >"$W/base.wav"
removed() { # FRAMES OUT: a wave file of the FRAMES frames at L of base, as the undo data holds them
    { header58 $(($1 * B)); tail -c +$((59 + L * B)) "$W/base.wav" | head -c $(($1 * B)); } >"$2"
}
removed $SEC "$W/removed1.wav"
removed $LONG "$W/removed600.wav"
mkdir -p "$W/cp"

fresh() { # [FROM]: a new copy of the file (or of FROM), no history, all of it durable
    rm -f "$W/w.wav" "$W"/state/undo-*
    cp "${1:-$W/base.wav}" "$W/w.wav"
    sync
}
# cp_durable SRC: cp's copy into a folder of its own, its data flushed, then the folder, as the
# undo data's file is flushed and its name made durable by the history's folder flush
cp_durable() {
    rm -f "$W/cp/data.wav" && cp "$1" "$W/cp/data.wav" && sync --data "$W/cp/data.wav" \
        && sync "$W/cp"
}
same() { cmp -s "$1" "$2" || echo "undo_bench: $3 left the file other than it should be" >&2; }

# The file after each delete, to check the redo against.
for n in 1 600; do
    fresh
    "$EDIT" delete --no-undo "$W/w.wav" $L $((L + n * SEC)) || exit 1
    mv "$W/w.wav" "$W/after$n.wav"
done

for r in $(seq "$RUNS"); do
    sync
    bench_run zero "$EDIT" info "$W/base.wav"
    for n in 1 600; do
        right=$((L + n * SEC))
        order="undo none"
        [ $((r % 2)) = 0 ] && order="none undo"
        for side in $order; do
            fresh
            if [ $side = none ]; then
                bench_run "del${n}_none" "$EDIT" delete --no-undo "$W/w.wav" $L $right
                continue
            fi
            bench_run "del${n}_undo" "$EDIT" delete "$W/w.wav" $L $right
            sync
            bench_run "undo$n" "$EDIT" undo "$W/w.wav"
            same "$W/w.wav" "$W/base.wav" "the undo of the $n s delete"
            sync
            bench_run "redo$n" "$EDIT" redo "$W/w.wav"
            same "$W/w.wav" "$W/after$n.wav" "the redo of the $n s delete"
        done
        sync
        bench_run "cp$n" cp_durable "$W/removed$n.wav"
        fresh "$W/after$n.wav"
        "$EDIT" copy "$W/removed$n.wav" 0 $((n * SEC)) || exit 1
        bench_run "paste$n" "$EDIT" paste --no-undo "$W/w.wav" $L $L
        same "$W/w.wav" "$W/base.wav" "the paste of the removed bytes"
        fresh "$W/after$n.wav"
        bench_run "pasteu$n" "$EDIT" paste "$W/w.wav" $L $L
    done
done

med() { local v="T_$1"; median <<<"${!v:-}"; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
mib() { local v="K_$1"; awk -v k="${!v:-0}" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
# row STEP TIME COMPARED-WITH TIME AIM
row() { printf '%-38s %10s  %-34s %10s  ratio %s  aim %s\n' "$1" "$(ms "$2")" "$3" "$(ms "$4")" \
    "$(ratio "$2" "$4")" "$5"; }
echo "file: $MB MiB of 44100 Hz 16-bit stereo, median of $RUNS runs, warm," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-38s %10s\n' "process start (qorin-edit info)" "$(ms "$(med zero)")"
for n in 1 600; do
    what="1 s"
    [ $n = 600 ] && what="10 min"
    du=$(med "del${n}_undo") dn=$(med "del${n}_none") c=$(med "cp$n")
    row "delete $what at 1 s, with undo data" "$du" "the same delete with --no-undo" "$dn" \
        "$([ $n = 1 ] && echo '<= 1.30x' || echo -)"
    row "  its undo data (the difference)" $((du - dn)) "cp of the removed bytes, durable" "$c" \
        "<= 1.20x"
    row "undo of that delete" "$(med "undo$n")" "paste of those bytes, same place" \
        "$(med "paste$n")" "$([ $n = 1 ] && echo '<= 1.30x' || echo -)"
    row "" "$(med "undo$n")" "the same paste keeping its history" "$(med "pasteu$n")" -
    row "redo of that delete" "$(med "redo$n")" "the delete with undo data" "$du" "-"
    printf '%-38s %s / %s (aim < 16 MiB)\n' "  peak RSS of undo / redo" "$(mib "undo$n")" \
        "$(mib "redo$n")"
done
