#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sound's start, cost and memory:
# 1. PLAY to the first buffer handed to ALSA on the null device (first_write preloaded), from
#    qorin-edit play's exec and from the PLAY command in the editor's window; median of RUNS.
#    Target: at most 30 ms each.
# 2. CPU while the editor plays to a paced device (a private PulseAudio's null sink through ALSA's
#    pulse plug-in), all of the process's threads, in per cent of one core, median of 3 plays of
#    10 s: with the window's default check boxes (the play cursor moves, the view pages), and with
#    the waveform following the sound (both boxes checked). Target: at most 3 (the default).
# 3. qorin-edit play's peak resident memory on the null device, median of 5. Target: under 8 MiB.
# Env: QORIN_BIN (folder of the programs), QORIN_BENCH_RUNS (default 20).
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
RUNS=${QORIN_BENCH_RUNS:-20}
for t in qorin-edit window_audio exec_mark first_write.so peak_rss; do
    [ -e "$BIN/$t" ] || { echo "sound_bench: $BIN/$t is missing; build first"; exit 1; }
done
WORK=$(mktemp -d)
PA_PID=
cleanup() {
    [ -n "$PA_PID" ] && kill "$PA_PID" 2>/dev/null && wait "$PA_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
export QORIN_STATE_DIR=$WORK/state XDG_CONFIG_HOME=$WORK/config QT_QPA_PLATFORM=offscreen
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
status=0
check() { # name value op limit unit
    if awk -v v="$2" -v l="$4" "BEGIN { exit !(v $3 l) }"; then
        echo "sound_bench: $1 $2 $5 (target $3 $4): PASS"
    else
        echo "sound_bench: $1 $2 $5 (target $3 $4): FAIL"
        status=1
    fi
}

# 20 s of 44100 Hz 16-bit stereo noise in the program's 58-byte layout.
python3 - "$WORK/a.wav" $((20 * 176400)) <<'PY'
import os, struct, sys
path, n = sys.argv[1], int(sys.argv[2])
hdr = (b'RIFF' + struct.pack('<I', 50 + n) + b'WAVE' + b'fmt ' +
       struct.pack('<IHHIIHHH', 18, 1, 2, 44100, 176400, 4, 16, 0) +
       b'fact' + struct.pack('<II', 4, n // 4) + b'data' + struct.pack('<I', n))
with open(path, 'wb') as f:
    f.write(hdr + os.urandom(n))
PY

export QORIN_AUDIO_OUTPUT=null QORIN_BENCH_MARK=$WORK/marks
rm -f "$WORK/marks"
for _ in $(seq "$RUNS"); do
    LD_PRELOAD=$BIN/first_write.so "$BIN/exec_mark" "$BIN/qorin-edit" play "$WORK/a.wav" \
        --from 0 --volume 100 2>/dev/null || { echo "sound_bench: play failed"; status=1; }
done
check "qorin-edit play, exec to the first write" "$(median <"$WORK/marks")" "<=" 30 ms
rm -f "$WORK/marks"
LD_PRELOAD=$BIN/first_write.so "$BIN/window_audio" start "$WORK/a.wav" "$RUNS" 2>/dev/null \
    || { echo "sound_bench: window_audio start failed"; status=1; }
check "PLAY in the window to the first write (the first PLAY)" "$(head -n1 "$WORK/marks")" "<=" 30 ms
check "PLAY in the window to the first write (median)" "$(median <"$WORK/marks")" "<=" 30 ms
unset QORIN_BENCH_MARK

kib=$(for _ in 1 2 3 4 5; do
    { "$BIN/peak_rss" "$BIN/qorin-edit" play "$WORK/a.wav" --volume 100 >/dev/null; } 2>&1 \
        | awk '/peak_rss_kib/ { print $2 }'
done | median)
check "qorin-edit play, peak RSS" "$((kib / 1024)).$((kib % 1024 * 10 / 1024))" "<" 8 MiB

if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
    echo "sound_bench: CPU while playing: skipped (no pulseaudio)"
    exit $status
fi
export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME" && chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --system=no -L module-native-protocol-unix -L "module-null-sink sink_name=bench_sink" \
    >"$WORK/pulse.log" 2>&1 &
PA_PID=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { echo "sound_bench: CPU while playing: skipped (no server)"; exit $status; }
# cpu [follow]: the median of three plays.
cpu() {
    for _ in 1 2 3; do
        QORIN_AUDIO_OUTPUT=pulse "$BIN/window_audio" cpu "$WORK/a.wav" 10 "$@" 2>/dev/null \
            || { echo "sound_bench: window_audio cpu $* failed" >&2; return 1; }
    done | median
}
figure=$(cpu) || exit 1
check "CPU while the window plays (pulse null sink)" "$figure" "<=" 3 "% of one core"
figure=$(cpu follow) || exit 1
echo "sound_bench: CPU while the window plays, the waveform following: $figure % of one core"
exit $status
