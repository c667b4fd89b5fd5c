#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Edit benchmarks: qorin-edit delete, copy-to and paste on a big 44.1 kHz 16-bit stereo file,
# side by side with the same byte moves done by dd or a plain pread/pwrite loop. Median of RUNS
# runs, printed as ratios; warm cache, and cold too when the page cache can be dropped (root).
# Env: QORIN_BENCH_MB (file size, default 1024), QORIN_BENCH_COPY_MB (copy size, default 512),
# QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR (work folder, default a new one under /tmp).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MB=${QORIN_BENCH_MB:-1024}
COPY_MB=${QORIN_BENCH_COPY_MB:-512}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start edit_bench qorin-bench qorin-edit edit_engine tail_move peak_rss

DATA=$((MB * 1024 * 1024))
NEED_KB=$(((DATA * 2 + COPY_MB * 1024 * 1024 + 256 * 1024 * 1024) / 1024))
FREE_KB=$(df -Pk "$W" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt "$NEED_KB" ]; then
    echo "edit_bench: needs $((NEED_KB / 1024)) MiB free in $W, has $((FREE_KB / 1024)) MiB" >&2
    exit 1
fi

B=4 RATE=44100
FRAMES=$((DATA / B))
SEC=$((RATE))                     # one second in frames
bench_files $DATA

COLD=0
if [ "$(id -u)" -eq 0 ] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
    COLD=1
fi
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# time_us SETUP CMD...: runs SETUP (untimed), then CMD; prints the microseconds of CMD.
time_us() {
    local setup=$1
    shift
    eval "$setup"
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>"$W/err" || { cat "$W/err" >&2; echo "edit_bench: failed: $*" >&2; }
    t1=$(now)
    echo $((t1 - t0))
}
ms() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
fresh() { cp "$W/base.wav" "$W/w.wav"; sync; }
START=0 # median start-up time of qorin-edit itself in the current mode (loading its libraries)
report() { # name, qorin samples, baseline samples
    local q b
    q=$(tr ' ' '\n' <<<"$2" | median)
    b=$(tr ' ' '\n' <<<"$3" | median)
    printf '%-40s qorin %9s  baseline %9s  ratio %s (%s without start-up)\n' "$1" "$(ms "$q")" \
        "$(ms "$b")" "$(ratio "$q" "$b")" "$(ratio $((q - START)) "$b")"
}

echo "file: $MB MiB of 44100 Hz 16-bit stereo ($FRAMES frames), $RUNS runs, median"
L=$SEC R=$((2 * SEC))
SRC=$((58 + R * B)) DST=$((58 + L * B))
NEWLEN=$((58 + DATA - SEC * B))
dd_delete() {
    dd if="$W/w.wav" of="$W/w.wav" bs=1M iflag=skip_bytes oflag=seek_bytes skip=$SRC seek=$DST \
        conv=notrunc status=none && truncate -s $NEWLEN "$W/w.wav"
}

for mode in warm cold; do
    [ $mode = cold ] && [ $COLD -eq 0 ] && { echo "(cold runs skipped: cannot drop the page cache)"; continue; }
    pre=fresh # the copy leaves the file's pages in the cache
    [ $mode = cold ] && pre="fresh; drop"

    q=""
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$([ $mode = cold ] && echo drop || echo :)" "$EDIT" --help)"
    done
    START=$(tr ' ' '\n' <<<"$q" | median)
    printf '%-40s qorin %9s\n' "start-up, qorin-edit --help ($mode)" "$(ms "$START")"

    q="" b=""
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$pre" "$EDIT" delete "$W/w.wav" $L $R)"
        b+=" $(time_us "$pre" dd_delete)"
    done
    report "delete 1 s near the start ($mode)" "$q" "$b"

    q=""
    LE=$((FRAMES - 2 * SEC))
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$pre" "$EDIT" delete "$W/w.wav" $LE $((LE + SEC)))"
    done
    printf '%-40s qorin %9s\n' "delete 1 s near the end ($mode)" "$(ms "$(tr ' ' '\n' <<<"$q" | median)")"

    q="" b=""
    CF=$((COPY_MB * 1024 * 1024 / B))
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$pre; rm -f $W/out.wav" "$EDIT" copy-to "$W/w.wav" 0 $CF "$W/out.wav")"
        b+=" $(time_us "$pre; rm -f $W/out.wav" dd if="$W/w.wav" of="$W/out.wav" bs=1M \
            iflag=skip_bytes,count_bytes skip=58 count=$((CF * B)) status=none)"
    done
    rm -f "$W/out.wav"
    report "copy-to $COPY_MB MiB ($mode)" "$q" "$b"

    # Paste 10 s at 30 s: the tail moves up by 10 s (back to front), then 10 s are written.
    "$EDIT" copy "$W/clip.wav" 0 $((10 * SEC)) || exit 1
    AT=$((30 * SEC))
    q="" b=""
    for _ in $(seq "$RUNS"); do
        q+=" $(time_us "$pre" "$EDIT" paste "$W/w.wav" $AT $AT)"
        b+=" $(time_us "$pre" "$BIN/tail_move" "$W/w.wav" $((58 + AT * B)) $((58 + (AT + 10 * SEC) * B)))"
    done
    report "paste 10 s at 30 s, file grows ($mode)" "$q" "$b"
done

echo "peak resident memory, warm:"
kib=$("$BIN/peak_rss" "$EDIT" --help 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
printf '  %-20s %6s KiB   (the program and its libraries alone)\n' "qorin-edit --help" "$kib"
for prog in qorin-edit edit_engine; do
    for cmd in "delete $W/w.wav $L $R" \
        "copy-to $W/w.wav 0 $((COPY_MB * 1024 * 1024 / B)) $W/out.wav" \
        "paste $W/w.wav $((30 * SEC)) $((30 * SEC))"; do
        fresh
        rm -f "$W/out.wav"
        kib=$("$BIN/peak_rss" "$BIN/$prog" $cmd 2>&1 >/dev/null | awk '/^peak_rss_kib/ { print $2 }')
        grow=$((($(stat -c %s "$W/w.wav") - 58 - DATA) / 1024))
        new=0
        [ -f "$W/out.wav" ] && new=$(($(stat -c %s "$W/out.wav") / 1024))
        # Anything else in the work and state folders would be scratch space.
        other=$(find "$W" -type f ! -name base.wav ! -name clip.wav ! -name w.wav ! -name out.wav \
            ! -name err ! -name QorinClipBoardData.txt | wc -l)
        printf '  %-11s %-8s %6s KiB   file grew %+d KiB, new file %d KiB, scratch files %d\n' \
            "$prog" "${cmd%% *}" "$kib" $grow $new $other
    done
done
echo "state folder: $(du -sk "$QORIN_STATE_DIR" | cut -f1) KiB"
