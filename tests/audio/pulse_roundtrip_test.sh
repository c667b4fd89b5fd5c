#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A round trip through a real sound server: a private PulseAudio with a null sink and a source
# remapped from the sink's monitor. qorin-edit play sends a 1000 Hz tone into the sink through
# ALSA's pulse plug-in while qorin-edit record records the monitor; the recording must hold the
# tone. Skipped (77) only where the server cannot be started here.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
WORK=$(mktemp -d)
export QORIN_STATE_DIR=$WORK/state
PA_PID=
cleanup() {
    if [ -n "$PA_PID" ]; then
        # Only while it runs: an ended server's number may be another process's by now.
        jobs -pr | grep -qx "$PA_PID" && kill "$PA_PID"
        wait "$PA_PID" 2>/dev/null
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
# A device that never answers holds each play and record only so long.
bounded() { timeout -k 10 120 "$@"; }
fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/pulse.log" ] && tail -n 20 "$WORK/pulse.log" >&2
    exit 1
}
skip() {
    echo "SKIP: $*" >&2
    exit 77
}

command -v pulseaudio >/dev/null || skip "pulseaudio is not installed"
command -v pactl >/dev/null || skip "pactl is not installed"
command -v sox >/dev/null || fail "sox is needed to make and measure the tone"

export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home
mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native

# -n: no default script, only these modules. norewinds=1 keeps the monitor from losing sound.
# PulseAudio warns when run as root (as in CI) outside --system mode, and runs all the same.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    --system=no --log-target=stderr \
    -L "module-native-protocol-unix" \
    -L "module-null-sink sink_name=qorin_sink norewinds=1" \
    -L "module-remap-source source_name=qorin_source master=qorin_sink.monitor" \
    >"$WORK/pulse.log" 2>&1 &
PA_PID=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    jobs -pr | grep -qx "$PA_PID" || break
    sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
    tail -n 5 "$WORK/pulse.log" >&2
    skip "the PulseAudio server cannot start here"
fi
pactl set-default-sink qorin_sink
pactl set-default-source qorin_source

# A 6-second 1000 Hz tone, 44100 Hz 16-bit stereo, in the program's own layout.
"$BIN" new "$WORK/tone.wav" >/dev/null || fail "new tone.wav"
sox -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 6 sine 1000 vol 0.5 >>"$WORK/tone.wav" \
    || fail "sox could not make the tone"
# rec.wav holds 4 s of silence, so that the recording overwrites samples, saving each buffer's old
# frames for undo before it writes the buffer, in real time.
"$BIN" new "$WORK/rec.wav" >/dev/null || fail "new rec.wav"
head -c $((4 * 176400)) /dev/zero >>"$WORK/rec.wav"
"$BIN" info "$WORK/rec.wav" >/dev/null 2>&1

QORIN_AUDIO_OUTPUT=pulse bounded "$BIN" play "$WORK/tone.wav" &
PLAY_PID=$!
# The recording starts once the server has the tone's stream.
for _ in $(seq 600); do
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
    kill -0 "$PLAY_PID" 2>/dev/null || break
    sleep 0.1
done
[ -n "$(pactl list short sink-inputs 2>/dev/null)" ] || fail "the server never got the tone's stream"
QORIN_AUDIO_INPUT=pulse bounded "$BIN" record "$WORK/rec.wav" --from 0 --seconds 2 \
    || fail "record failed"
wait "$PLAY_PID" || fail "play failed"

bytes=$(($(stat -c %s "$WORK/rec.wav") - 58))
[ "$bytes" -ge $((4 * 176400)) ] || fail "rec.wav lost samples: $bytes bytes"
"$BIN" info "$WORK/rec.wav" | grep -q "^history: undo: record at frame 0, " \
    || fail "the recording kept no undo data"
# The recorded part only: up to the silence it did not reach.
tail -c +59 "$WORK/rec.wav" | head -c $((2 * 176400)) >"$WORK/rec.raw"
# The first channel, past the first half second (device start-up).
stat_out=$(sox -t raw -r 44100 -c 2 -b 16 -e signed "$WORK/rec.raw" -n remix 1 trim 0.5 stat 2>&1)
freq=$(echo "$stat_out" | awk '/Rough +frequency/ {print $3}')
rms=$(echo "$stat_out" | awk '/RMS +amplitude/ {print $3}')
echo "recorded $bytes bytes, rough frequency $freq Hz, RMS $rms"
[ -n "$freq" ] || fail "no frequency measured"
[ "$freq" -ge 980 ] && [ "$freq" -le 1020 ] || fail "tone at $freq Hz, expected 1000"
awk -v r="$rms" 'BEGIN { exit !(r > 0.2) }' || fail "recording too quiet (RMS $rms)"
bounded "$BIN" undo "$WORK/rec.wav" || fail "undo of the recording failed"
cmp -n $((4 * 176400)) -i 58:0 "$WORK/rec.wav" /dev/zero || fail "undo did not bring the silence back"
echo "ok"
