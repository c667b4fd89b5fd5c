#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Memory of the audio engine: qorin-edit play of a 10-minute file must stay under 32 MiB of
# resident memory throughout, and recording an hour must cost the same memory as recording a
# minute. ALSA's null device takes and gives sound without pacing, so minutes pass in seconds;
# the figures are memory, not time.
set -uo pipefail
BIN=${QORIN_BIN:-$(dirname "$0")/../build/bin}/qorin-edit
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
status=0

# Runs a command, sampling its resident memory; prints the peak in KiB (VmHWM, the kernel's own
# high-water mark, read until the process ends) and the seconds it took.
peak_rss() {
    local start end pid peak=0 hwm
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$WORK/err" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
        sleep 0.005
    done
    wait "$pid" || { echo "command failed: $* ($(cat "$WORK/err"))" >&2; status=1; }
    end=$(date +%s.%N)
    echo "$peak $(echo "$end - $start" | bc 2>/dev/null || echo '?')"
}

# 10 minutes of 44100 Hz 16-bit stereo: 105840000 bytes (a sparse file reads as silence).
"$BIN" new "$WORK/long.wav" >/dev/null
truncate -s $((58 + 600 * 176400)) "$WORK/long.wav"
read -r kib secs < <(QORIN_AUDIO_OUTPUT=null peak_rss "$BIN" play "$WORK/long.wav" --volume 100)
echo "play 10 min (44100 Hz 16-bit stereo, $((600 * 176400 / 1048576)) MiB): peak RSS $((kib / 1024)) MiB ($kib KiB), ${secs}s"
if [ "$kib" -ge $((32 * 1024)) ]; then
    echo "FAIL: playback peak RSS $kib KiB is not under 32 MiB"
    status=1
fi

# Recording a minute and an hour (44100 Hz 16-bit mono, 88200 bytes/s) from the null device.
"$BIN" new "$WORK/min.wav" --mono >/dev/null
"$BIN" new "$WORK/hour.wav" --mono >/dev/null
read -r kib_min secs_min < <(QORIN_AUDIO_INPUT=null peak_rss "$BIN" record "$WORK/min.wav" --from 0 --seconds 60)
size_min=$(stat -c %s "$WORK/min.wav")
rm -f "$WORK/min.wav"
read -r kib_hour secs_hour < <(QORIN_AUDIO_INPUT=null peak_rss "$BIN" record "$WORK/hour.wav" --from 0 --seconds 3600)
size_hour=$(stat -c %s "$WORK/hour.wav")
echo "record 1 min: $((size_min / 1048576)) MiB written, peak RSS $kib_min KiB, ${secs_min}s"
echo "record 1 hour: $((size_hour / 1048576)) MiB written, peak RSS $kib_hour KiB, ${secs_hour}s"
diff=$((kib_hour - kib_min))
echo "difference: ${diff#-} KiB"
if [ "${diff#-}" -gt 2048 ]; then
    echo "FAIL: an hour's recording costs more memory than a minute's"
    status=1
fi
exit $status
