#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The shorter side, durable: qorin-edit's journaled edits (the default plan, the padding punched)
# side by side with the same edit forced to move the tail (QORIN_BENCH_SIDE=tail), with dd moving
# the whole file, and Copy to file beside cp --reflink=auto of the same bytes, on 44.1 kHz 16-bit
# stereo files of noise, warm and cold, median of RUNS runs taken in turn. Each edit runs on a
# fresh copy of the file made durable (sync); cold drops the page cache after that (root only).
# The zero line is `qorin-edit info` on the same file: process start, the open and the journal
# look-up, without an edit.
# Env: QORIN_BENCH_SIZES (MiB of samples, default "1024 1945"), QORIN_BENCH_RUNS (default 5),
# QORIN_BENCH_CACHES (default "warm cold"; cold is skipped when the cache cannot be dropped),
# QORIN_BENCH_DIR (work folder).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
SIZES=${QORIN_BENCH_SIZES:-1024 1945}
RUNS=${QORIN_BENCH_RUNS:-5}
CACHES=${QORIN_BENCH_CACHES:-warm cold}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start shorter_bench qorin-shorter qorin-edit peak_rss
B=4 RATE=44100 SEC=44100

MAX=0
for mb in $SIZES; do [ "$mb" -gt "$MAX" ] && MAX=$mb; done
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $((MAX * 1024 * 4 + 65536)) ]; then
    echo "shorter_bench: needs $((MAX * 4 + 64)) MiB free in $W" >&2
    exit 1
fi
if [[ " $CACHES " == *" cold "* ]] && ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "shorter_bench: the page cache cannot be dropped (not root): warm only"
    CACHES=${CACHES//cold/}
fi

CACHE=warm
fresh() { # a new copy of the file, on disk; cold: out of the page cache too
    rm -f "$W/w.wav"
    cp "$W/base.wav" "$W/w.wav"
    settle
}
settle() {
    sync
    [ "$CACHE" = cold ] && echo 3 >/proc/sys/vm/drop_caches
    return 0
}
RSS=0
# run NAME CMD...: appends the microseconds of CMD to T_NAME and keeps qorin-edit's peak resident
# memory in RSS
run() {
    bench_run "$@"
    [ "${RUN_KIB:-0}" -gt "$RSS" ] && RSS=$RUN_KIB
    return 0
}
both() { # KEY COMMAND LEFT RIGHT: the edit of a fresh copy, each side of $SIDES
    local side
    for side in $SIDES; do
        fresh
        QORIN_BENCH_SIDE=$side run "$1_$side" "$EDIT" "$2" --no-undo "$W/w.wav" "$3" "$4"
    done
}
med() { local v="T_$1"; median <<<"${!v:-}"; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
dd_delete() { # LEFT RIGHT (frames): the tail moved down with dd, made durable, the file cut
    local src=$((58 + $2 * B)) dst=$((58 + $1 * B))
    dd if="$W/w.wav" of="$W/w.wav" bs=1M iflag=skip_bytes oflag=seek_bytes skip=$src seek=$dst \
        conv=notrunc,fdatasync status=none && truncate -s $((58 + DATA - ($2 - $1) * B)) "$W/w.wav"
}
cp_durable() { # SRC DST: cp's copy, its data flushed (as Copy to file flushes the new file)
    rm -f "$2" && cp --reflink=auto "$1" "$2" && sync --data "$2"
}
line() { printf '%-44s %s\n' "$1" "$2"; }

for MB in $SIZES; do
    DATA=$((MB * 1024 * 1024))
    FRAMES=$((DATA / B))
    bench_files $DATA
    # The same bytes as the copy to file of the first half, as a file of their own for cp.
    HALF=$((FRAMES / 2))
    { header58 $((HALF * B)); tail -c +59 "$W/base.wav" | head -c $((HALF * B)); } >"$W/half.wav"
    "$EDIT" copy "$W/clip.wav" 0 $((10 * SEC)) || exit 1
    THIRD=$((FRAMES / 3))
    MID=$((FRAMES / 2 - SEC / 2))
    END=$((FRAMES - 30 * SEC))
    for CACHE in $CACHES; do
        for v in $(compgen -v T_); do unset "$v"; done
        RSS=0
        for r in $(seq "$RUNS"); do
            settle
            run zero "$EDIT" info "$W/base.wav"
            # Each edit beside its forced tail move, the two in turn first.
            SIDES="shorter tail"
            [ $((r % 2)) = 0 ] && SIDES="tail shorter"
            both trim delete 0 $((10 * SEC))
            both d60 delete $((60 * SEC)) $((61 * SEC))
            both third delete $THIRD $((THIRD + SEC))
            both mid delete $MID $((MID + SEC))
            both p30 paste $((30 * SEC)) $((30 * SEC))
            both pend paste $END $END
            fresh; run dd_trim dd_delete 0 $((10 * SEC))
            rm -f "$W/out.wav"; settle
            run copy "$EDIT" copy-to "$W/base.wav" 0 $HALF "$W/out.wav"
            rm -f "$W/out.wav"; settle
            run cp cp_durable "$W/half.wav" "$W/out.wav"
        done
        Z=$(med zero)
        echo "== $MB MiB of samples, $CACHE, median of $RUNS, load average $(cut -d' ' -f1-3 /proc/loadavg)"
        line "process start (qorin-edit info)" "$(ms "$Z")"
        row() { # NAME KEY AIM-TEXT: the edit, the forced tail move, their ratio
            local s t
            s=$(med "$1_shorter")
            t=$(med "$1_tail")
            printf '%-34s %10s  (%10s without start)  tail moved %10s  ratio %s  aim %s\n' "$2" \
                "$(ms "$s")" "$(ms $((s - Z)))" "$(ms "$t")" "$(ratio "$s" "$t")" "$3"
        }
        row trim "delete [0, 10 s)" "<= 20 ms"
        printf '%-34s %10s  ratio %s\n' "  dd moving the whole file" "$(ms "$(med dd_trim)")" \
            "$(ratio "$(med trim_shorter)" "$(med dd_trim)")"
        row d60 "delete 1 s at 60 s" "<= 30 ms"
        row third "delete 1 s at a third" "<= 0.60x"
        row mid "delete 1 s in the middle" "<= 1.00x"
        row p30 "paste 10 s at 30 s" "<= 50 ms"
        row pend "paste 10 s 30 s before the end" "<= 50 ms"
        c=$(med copy)
        p=$(med cp)
        printf '%-34s %10s  cp --reflink=auto, sync --data %10s  ratio %s  aim <= 1.10x\n' \
            "copy to file of the first half" "$(ms "$c")" "$(ms "$p")" "$(ratio "$c" "$p")"
        line "peak resident memory of qorin-edit" "$((RSS / 1024)).$((RSS % 1024 * 10 / 1024)) MiB (aim < 16 MiB)"
    done
done
