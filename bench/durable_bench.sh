#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Durable edits: qorin-edit's journaled delete and paste side by side with the durable floor, the
# same byte moves made durable once at the end (dd conv=notrunc,fdatasync plus truncate for a
# delete; a back-to-front pread/pwrite loop and one fdatasync for a paste). Median of RUNS runs,
# warm cache, on a 1 GiB 44.1 kHz 16-bit stereo file; then the journal's largest size.
# Env: QORIN_BENCH_MB (file size, default 1024), QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MB=${QORIN_BENCH_MB:-1024}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start durable_bench qorin-durable qorin-edit tail_move

DATA=$((MB * 1024 * 1024))
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $(((DATA * 2 + 128 * 1024 * 1024) / 1024)) ]; then
    echo "durable_bench: needs $((DATA * 2 / 1048576 + 128)) MiB free in $W" >&2
    exit 1
fi
B=4 RATE=44100 SEC=44100
bench_files $DATA

time_us() { # CMD...: microseconds of CMD, after a fresh copy of the file made durable
    cp "$W/base.wav" "$W/w.wav"
    sync
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>"$W/err" || { cat "$W/err" >&2; echo "durable_bench: failed: $*" >&2; }
    t1=$(now)
    echo $((t1 - t0))
}
ms() { awk -v u="$1" 'BEGIN { printf "%.0f ms", u / 1000 }'; }
dd_delete() { # LEFT RIGHT (frames)
    local src=$((58 + $2 * B)) dst=$((58 + $1 * B))
    dd if="$W/w.wav" of="$W/w.wav" bs=1M iflag=skip_bytes oflag=seek_bytes skip=$src seek=$dst \
        conv=notrunc,fdatasync status=none && truncate -s $((58 + DATA - ($2 - $1) * B)) "$W/w.wav"
}
# bench NAME QORIN-ARGS -- FLOOR-CMD...: both in turn, RUNS times; medians and the ratio
bench() {
    local name=$1 q="" f=""
    shift
    local qargs=()
    while [ "$1" != "--" ]; do qargs+=("$1"); shift; done
    shift
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$EDIT" "${qargs[@]}")"
        f+=" $(time_us "$@")"
    done
    local qm fm
    qm=$(median <<<"$q")
    fm=$(median <<<"$f")
    printf '%-36s qorin %9s  durable floor %9s  ratio %s\n' "$name" "$(ms "$qm")" "$(ms "$fm")" \
        "$(ratio "$qm" "$fm")"
}

echo "file: $MB MiB of 44100 Hz 16-bit stereo, $RUNS runs each, median, warm"
# The journal's own cost: the undo data an edit keeps is measured by undo_bench.sh.
L=$SEC
bench "delete 10 min at 1 s" delete --no-undo "$W/w.wav" $L $((L + 600 * SEC)) -- dd_delete $L $((L + 600 * SEC))
bench "delete 1 s at 1 s" delete --no-undo "$W/w.wav" $L $((L + SEC)) -- dd_delete $L $((L + SEC))
bench "delete 10 frames at 1 s" delete --no-undo "$W/w.wav" $L $((L + 10)) -- dd_delete $L $((L + 10))
"$EDIT" copy "$W/clip.wav" 0 $((10 * SEC)) || exit 1
AT=$((30 * SEC))
bench "paste 10 s at 30 s (grows)" paste --no-undo "$W/w.wav" $AT $AT -- \
    "$BIN/tail_move" "$W/w.wav" $((58 + AT * B)) $((58 + (AT + 10 * SEC) * B)) --fdatasync

# The journal at its largest: a delete of 1 s (its every window saves source bytes) stopped part
# way by SIGINT, then finished by recover.
cp "$W/base.wav" "$W/w.wav"
"$EDIT" delete "$W/w.wav" $L $((L + SEC)) >/dev/null 2>&1 &
pid=$!
sleep 0.3
kill -INT $pid
wait $pid
j=$(ls "$W/state"/*.journal 2>/dev/null | head -1)
if [ -n "$j" ]; then
    printf 'journal of a stopped 1 s delete: %s bytes long, %s KiB on disk\n' \
        "$(stat -c %s "$j")" "$(du -k "$j" | cut -f1)"
    "$EDIT" recover "$W/w.wav" >/dev/null
else
    echo "journal: the delete finished before it could be stopped"
fi
