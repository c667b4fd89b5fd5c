#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Long moves and short edits at idle and beside a busy disk, each beside its floor in the same
# run, the two in turn first, median of RUNS, warm and cold, on 44.1 kHz 16-bit stereo noise:
# - delete 1 s in the middle of 256 MiB and of 1 GiB beside dd conv=notrunc,fdatasync (plus
#   truncate) moving the same bytes (aim: at most 1.5 x);
# - delete 1 s at a third of 1 GiB beside the same delete forced to move the tail
#   (QORIN_BENCH_SIDE=tail; aim: at most 1 x);
# - Copy to file of the first half of 1 GiB beside cp --reflink=auto of the same bytes and
#   sync --data (aim: at most 1.15 x);
# - trim [0, 10 s) and delete 1 s at 60 s of 1 GiB, keeping their undo data, in flush latencies:
#   the edit's time over that of one fdatasync after a 4 KiB write on the same disk in the same
#   run (bench/flush_latency; aim: at most 2.5), and over process start (qorin-edit info; aim at
#   idle: at most 5 ms more).
# Busy: four writers of 1 MiB direct writes (dd oflag=direct) on the same file system, queue depth
# about 4, for the whole of the section; /proc/pressure/io (some / full, avg10) is printed after
# each row, with the load average. The edits run with --no-undo but for the short ones. Each edit
# runs on a fresh copy made durable (sync); cold drops the page cache after it (root only).
# Env: QORIN_BENCH_RUNS (default 5), QORIN_BENCH_LOADS (default "idle busy"), QORIN_BENCH_CACHES
# (default "warm cold"), QORIN_BENCH_ROWS (default "mid256 mid1g third copy short"),
# QORIN_BENCH_DIR (work folder; the disk measured).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
RUNS=${QORIN_BENCH_RUNS:-5}
LOADS=${QORIN_BENCH_LOADS:-idle busy}
CACHES=${QORIN_BENCH_CACHES:-warm cold}
ROWS=${QORIN_BENCH_ROWS:-mid256 mid1g third copy short}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start busy_bench qorin-busy qorin-edit flush_latency peak_rss
B=4 RATE=44100 SEC=44100

FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $((5 * 1024 * 1024)) ]; then
    echo "busy_bench: needs 5 GiB free in $W" >&2
    exit 1
fi
if [[ " $CACHES " == *" cold "* ]] && ! { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    echo "busy_bench: the page cache cannot be dropped (not root): warm only"
    CACHES=${CACHES//cold/}
fi

WRITERS=()
busy_on() {
    local i
    for i in 1 2 3 4; do
        (while :; do
            dd if=/dev/zero of="$W/busy$i" bs=1M count=256 oflag=direct conv=notrunc status=none || exit
        done) &
        WRITERS+=($!)
    done
}
busy_off() {
    local p
    for p in "${WRITERS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${WRITERS[@]}"; do wait "$p" 2>/dev/null; done
    WRITERS=()
    rm -f "$W"/busy?
}
trap 'busy_off; rm -rf "$W"' EXIT
pressure() {
    awk '{ split($2, a, "="); v[$1] = a[2] } END { printf "io pressure some %s%% full %s%%", v["some"], v["full"] }' \
        /proc/pressure/io 2>/dev/null
    printf ', load average %s' "$(cut -d' ' -f1 /proc/loadavg)"
}

CACHE=warm
settle() {
    sync
    [ "$CACHE" = cold ] && echo 3 >/proc/sys/vm/drop_caches
    return 0
}
fresh() { # SRC: a new copy of SRC as $W/w.wav, on disk (the state folder stays, as a user's)
    rm -f "$W/w.wav"
    cp "$1" "$W/w.wav"
    settle
}
dd_delete() { # DATA LEFT RIGHT (frames): the tail moved down with dd, made durable, the file cut
    local src=$((58 + $3 * B)) dst=$((58 + $2 * B))
    dd if="$W/w.wav" of="$W/w.wav" bs=1M iflag=skip_bytes oflag=seek_bytes skip=$src seek=$dst \
        conv=notrunc,fdatasync status=none && truncate -s $((58 + $1 - ($3 - $2) * B)) "$W/w.wav"
}
cp_durable() { # SRC DST
    rm -f "$2" && cp --reflink=auto "$1" "$2" && sync --data "$2"
}
med() { local v="T_$1"; median <<<"${!v:-}"; }
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
pair() { # NAME-A NAME-B: both medians and their ratio
    local a b
    a=$(med "$1")
    b=$(med "$2")
    printf '%10s beside %10s  ratio %s' "$(ms "$a")" "$(ms "$b")" "$(ratio "$a" "$b")"
}

MB256=$((256 * 1024 * 1024))
MB1G=$((1024 * 1024 * 1024))
for pair_ in "256:$MB256" "1g:$MB1G"; do
    { header58 "${pair_#*:}"; head -c "${pair_#*:}" /dev/urandom; } >"$W/base${pair_%%:*}.wav"
done
F256=$((MB256 / B))
F1G=$((MB1G / B))
HALF=$((F1G / 2))
{ header58 $((HALF * B)); tail -c +59 "$W/base1g.wav" | head -c $((HALF * B)); } >"$W/half.wav"

row() { # ROW: one run of its measurements, the two sides in turn first
    local first=$((r % 2)) m t
    case $1 in
    mid256 | mid1g)
        local data=$MB256 frames=$F256 base=$W/base256.wav
        [ "$1" = mid1g ] && data=$MB1G frames=$F1G base=$W/base1g.wav
        m=$((frames / 2 - SEC / 2))
        for side in $([ $first = 0 ] && echo "q d" || echo "d q"); do
            fresh "$base"
            if [ $side = q ]; then
                bench_run "$1_q" "$EDIT" delete --no-undo "$W/w.wav" $m $((m + SEC))
            else
                bench_run "$1_dd" dd_delete $data $m $((m + SEC))
            fi
        done
        ;;
    third)
        t=$((F1G / 3))
        for side in $([ $first = 0 ] && echo "shorter tail" || echo "tail shorter"); do
            fresh "$W/base1g.wav"
            QORIN_BENCH_SIDE=$side bench_run "third_$side" "$EDIT" delete --no-undo "$W/w.wav" \
                $t $((t + SEC))
        done
        ;;
    copy)
        for side in $([ $first = 0 ] && echo "q c" || echo "c q"); do
            rm -f "$W/out.wav"
            settle
            if [ $side = q ]; then
                bench_run copy_q "$EDIT" copy-to "$W/base1g.wav" 0 $HALF "$W/out.wav"
            else
                bench_run copy_cp cp_durable "$W/half.wav" "$W/out.wav"
            fi
        done
        ;;
    short)
        fresh "$W/base1g.wav"
        bench_run zero "$EDIT" info "$W/w.wav"
        T_flush+=" $("$BIN/flush_latency" "$W/flush.bin" 5)"
        bench_run trim "$EDIT" delete "$W/w.wav" 0 $((10 * SEC))
        fresh "$W/base1g.wav"
        bench_run d60 "$EDIT" delete "$W/w.wav" $((60 * SEC)) $((61 * SEC))
        T_flush+=" $("$BIN/flush_latency" "$W/flush.bin" 5)"
        ;;
    esac
}

for LOAD in $LOADS; do
    [ "$LOAD" = busy ] && busy_on
    for CACHE in $CACHES; do
        echo "== $LOAD, $CACHE, median of $RUNS"
        for ROW in $ROWS; do
            for v in $(compgen -v T_); do unset "$v"; done
            for r in $(seq "$RUNS"); do row "$ROW"; done
            case $ROW in
            mid256) printf '%-44s %s  aim <= 1.5x; %s\n' "delete 1 s in the middle of 256 MiB, dd" "$(pair mid256_q mid256_dd)" "$(pressure)" ;;
            mid1g) printf '%-44s %s  aim <= 1.5x; %s\n' "delete 1 s in the middle of 1 GiB, dd" "$(pair mid1g_q mid1g_dd)" "$(pressure)" ;;
            third) printf '%-44s %s  aim <= 1x; %s\n' "delete 1 s at a third of 1 GiB, tail forced" "$(pair third_shorter third_tail)" "$(pressure)" ;;
            copy) printf '%-44s %s  aim <= 1.15x; %s\n' "copy to file of half of 1 GiB, cp + sync -d" "$(pair copy_q copy_cp)" "$(pressure)" ;;
            short)
                z=$(med zero)
                f=$(med flush)
                for e in trim d60; do
                    x=$(med $e)
                    printf '%-44s %10s  %s flush latencies of %s (aim <= 2.5), %s over process start %s (aim at idle <= 5 ms); %s\n' \
                        "$([ $e = trim ] && echo "trim [0, 10 s) of 1 GiB, undo kept" || echo "delete 1 s at 60 s of 1 GiB, undo kept")" \
                        "$(ms "$x")" "$(awk -v a="$x" -v b="$f" 'BEGIN { printf "%.2f", a / b }')" \
                        "$(ms "$f")" "$(ms $((x - z)))" "$(ms "$z")" "$(pressure)"
                done
                ;;
            esac
        done
    done
    [ "$LOAD" = busy ] && busy_off
done
