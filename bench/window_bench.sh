#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The editor's window as fast as the engine.
# 1. A delete in the window against the same delete with qorin-edit: 1 s deleted near the start
#    of a big 44.1 kHz 16-bit stereo file (the whole tail moves, one message-bar update per 1 MiB
#    block), warm cache, median of RUNS runs each. The window's figure is the delete's own time
#    (window_edit); qorin-edit's is the whole command. Target: the window at most 1.2x.
# 2. What PLAY costs the window's thread (window_play, 10 s of playback's timer ticks): the whole
#    tick, and the panel's read-outs alone. Target: the panel's part a few per cent of a core (<= 5).
# Env: QORIN_BENCH_MB (data size, default 1900), QORIN_BENCH_RUNS (default 5),
# QORIN_BENCH_DIR (work folder, default under /tmp).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
MB=${QORIN_BENCH_MB:-1900}
RUNS=${QORIN_BENCH_RUNS:-5}
for t in qorin-edit window_edit window_play; do
    [ -x "$BIN/$t" ] || { echo "window_bench: $BIN/$t is missing; build first"; exit 1; }
done
for tool in Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "window_bench: $tool is missing"; exit 0; }
done
source "$(dirname "$0")/../tests/support/xvfb.sh"
FILES=$WORK
if [ -n "${QORIN_BENCH_DIR:-}" ]; then
    FILES=$(mktemp -d -p "$QORIN_BENCH_DIR") || exit 1
    trap 'cleanup; rm -rf "$FILES"' EXIT
fi
DATA=$((MB * 1024 * 1024))
FREE_KB=$(df -Pk "$FILES" | awk 'NR == 2 { print $4 }')
if [ "$FREE_KB" -lt $((DATA / 1024 + 262144)) ]; then
    echo "window_bench: needs $((MB + 256)) MiB free in $FILES"
    exit 1
fi
start_xvfb 1280x1024 || { echo "window_bench: no X server could be started"; exit 0; }

# A wave file of DATA bytes of non-zero samples (written, not sparse), made once and copied.
python3 - "$FILES/master.wav" "$DATA" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
hdr = (b'RIFF' + struct.pack('<I', 50 + n) + b'WAVE' + b'fmt ' +
       struct.pack('<IHHIIHHH', 18, 1, 2, 44100, 176400, 4, 16, 0) +
       b'fact' + struct.pack('<II', 4, n // 4) + b'data' + struct.pack('<I', n))
block = bytes(range(256)) * 4096
with open(path, 'wb') as f:
    f.write(hdr)
    left = n
    while left > 0:
        f.write(block[:min(left, len(block))])
        left -= len(block)
PY
now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
LEFT=44100 RIGHT=88200
win=() cli=()
for _ in $(seq "$RUNS"); do
    cp "$FILES/master.wav" "$FILES/w.wav"
    t=$("$BIN/window_edit" "$FILES/w.wav" $LEFT $RIGHT 2>/dev/null) || { echo "window_bench: window_edit failed"; exit 1; }
    win+=("$t")
    rm -f "$FILES/w.wav"
    cp "$FILES/master.wav" "$FILES/c.wav"
    t0=$(now)
    "$BIN/qorin-edit" delete "$FILES/c.wav" $LEFT $RIGHT </dev/null 2>/dev/null || { echo "window_bench: qorin-edit failed"; exit 1; }
    t1=$(now)
    cli+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
    rm -f "$FILES/c.wav"
done
w=$(printf '%s\n' "${win[@]}" | median)
c=$(printf '%s\n' "${cli[@]}" | median)
ratio=$(awk -v a="$w" -v b="$c" 'BEGIN { print a / b }')
printf 'delete 1 s near the start of %d MiB: window %.3f s, qorin-edit %.3f s, ratio %.2f (target <= 1.20)\n' "$MB" "$w" "$c" "$ratio"
status=0
if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.2) }'; then echo "window_bench: delete PASS"; else echo "window_bench: delete FAIL"; status=1; fi

play=()
for _ in $(seq "$RUNS"); do
    t=$("$BIN/window_play" "$FILES/master.wav" 10 2>/dev/null) || { echo "window_bench: window_play failed"; exit 1; }
    play+=("$t")
done
tick=$(printf '%s\n' "${play[@]}" | awk '{ print $1 }' | median)
panel=$(printf '%s\n' "${play[@]}" | awk '{ print $2 }' | median)
printf 'PLAY in the window: %.1f %% of a core per timer tick, of it the panel'"'"'s read-outs %.1f %% (target <= 5)\n' "$tick" "$panel"
if awk -v p="$panel" 'BEGIN { exit !(p <= 5) }'; then echo "window_bench: play PASS"; else echo "window_bench: play FAIL"; status=1; fi
exit $status
