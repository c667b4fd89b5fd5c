#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The editor's memory does not grow with the file: resident memory (peak, VmHWM) of qorin with a
# 1.9 GiB file open, zoomed out to -500 and scrolled from the start to the end with Shift+End,
# against the same with a 1 MiB file. Passes when the difference stays below 16 MiB.
# Runs under its own Xvfb, driven by xdotool; no window manager, so windows sit at 0,0.
set -uo pipefail
BIN=${QORIN_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
LIMIT_KB=$((16 * 1024))

for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "app_bench: $tool is missing (./qorin.sh bench installs it)"; exit 0; }
done

WAIT_TRIES=200
source "$(dirname "$0")/../tests/support/xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"

# A wave file of the given data size, sparse (its samples read as silence).
make_wave() {
    python3 - "$1" "$2" <<'PY'
import os, struct, sys
path, n = sys.argv[1], int(sys.argv[2])
hdr = (b'RIFF' + struct.pack('<I', 50 + n) + b'WAVE' + b'fmt ' +
       struct.pack('<IHHIIHHH', 18, 1, 2, 44100, 176400, 4, 16, 0) +
       b'fact' + struct.pack('<II', 4, n // 4) + b'data' + struct.pack('<I', n))
with open(path, 'wb') as f:
    f.write(hdr)
    f.truncate(58 + n)
PY
}

# The scroll is over when the process's CPU ticks stop growing (wait_idle).

start_xvfb 1280x1024 || { echo "app_bench: no X server could be started"; exit 0; }

# Opens the file, zooms to -500 (X slider to its first position with Home), scrolls step by
# step to the end (Shift+End on the waveform) and back to the start (Home); prints VmHWM in kB.
measure() {
    local file=$1
    (cd "$WORK" && exec "$BIN/qorin" --open "$file") > "$WORK/qorin.log" 2>&1 &
    local pid=$!
    PIDS+=($pid)
    wait_for xdotool search --name "^Qorin - $(basename "$file")\$" || { echo "no window" >&2; return 1; }
    wait_idle "$pid"
    xdotool mousemove 124 265 click 1 key Home   # the X slider's thumb, then its first position
    wait_idle "$pid"
    xdotool mousemove 400 200 click 1            # the waveform takes the keys
    # Shift+End scrolls about a thousandth of the file per step while Shift is held.
    xdotool keydown shift key End
    wait_idle "$pid"
    xdotool keyup shift key End                  # the last part of a step, then back to the start
    wait_idle "$pid"
    xdotool key Home
    wait_idle "$pid"
    grep VmHWM "/proc/$pid/status" | awk '{print $2}'
    kill "$pid"
    wait "$pid" 2>/dev/null
    return 0
}

make_wave "$WORK/small.wav" $((1024 * 1024))
make_wave "$WORK/large.wav" $((1900 * 1024 * 1024))
small=$(measure "$WORK/small.wav") || { echo "app_bench: FAIL (small file)"; exit 1; }
large=$(measure "$WORK/large.wav") || { echo "app_bench: FAIL (large file)"; exit 1; }
diff=$((large - small))
echo "peak resident memory: 1 MiB file ${small} kB, 1.9 GiB file ${large} kB, difference ${diff} kB (limit ${LIMIT_KB} kB)"
if [ "$diff" -lt "$LIMIT_KB" ]; then
    echo "app_bench: PASS"
else
    echo "app_bench: FAIL"
    exit 1
fi
