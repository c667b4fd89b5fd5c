#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Recording through ALSA with no sound server: an ALSA "file" PCM defined in an
# .asoundrc under a temporary HOME plays the bytes of a file as its capture input. qorin-edit
# record must land those bytes in the wave file at the Left marker, overwrite from there, keep
# what lies before it, grow the file past its end and leave a valid header.
set -euo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
cat >"$HOME/.asoundrc" <<EOF
pcm.qorin_capture {
    type file
    slave.pcm "null"
    file "/dev/null"
    infile "$WORK/in.raw"
    format "raw"
}
EOF
export QORIN_AUDIO_INPUT=qorin_capture

le32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# A device that never answers holds each command only so long.
bounded() { timeout -k 10 120 "$@"; }

check_header() { # file: RIFF size and data size follow the file length
    local f=$1 size
    size=$(stat -c %s "$f")
    [ "$(head -c 4 "$f")" = RIFF ] || fail "$f: no RIFF"
    [ "$(le32 "$f" 4)" -eq $((size - 8)) ] || fail "$f: RIFF size $(le32 "$f" 4), file $size"
    [ "$(le32 "$f" 54)" -eq $((size - 58)) ] || fail "$f: data size $(le32 "$f" 54), file $size"
}

# 16-bit stereo 22050 Hz file of 2000 frames (8000 bytes) of a known pattern; Left at frame 1500.
"$BIN" new "$WORK/a.wav" --rate 22050 >/dev/null
head -c 8000 /dev/urandom >"$WORK/old.raw"
cat "$WORK/old.raw" >>"$WORK/a.wav"
head -c 300000 /dev/urandom >"$WORK/in.raw"

cp "$WORK/a.wav" "$WORK/a-before.wav"
bounded "$BIN" record "$WORK/a.wav" --from 1500 --seconds 1 || fail "record failed"
cp "$WORK/a.wav" "$WORK/a-recorded.wav"

size=$(stat -c %s "$WORK/a.wav")
recorded=$((size - 58 - 6000))
# At least a second (88200 bytes), in whole buffers of 6144 * 8 bytes.
[ "$recorded" -ge 88200 ] || fail "recorded only $recorded bytes"
[ $((recorded % 49152)) -eq 0 ] || fail "recorded $recorded bytes, not whole buffers"
check_header "$WORK/a.wav"
cmp -n 6000 -i 58:0 "$WORK/a.wav" "$WORK/old.raw" || fail "bytes before Left changed"
n=$((recorded < 300000 ? recorded : 300000))
cmp -n "$n" -i 6058:0 "$WORK/a.wav" "$WORK/in.raw" || fail "recorded bytes differ from the input"

# The recording kept the 500 frames it overwrote: undo gives the file back, redo the recording.
"$BIN" info "$WORK/a.wav" | grep -qx "history: undo: record at frame 1500, 2000 bytes kept" \
    || fail "info does not list the recording"
"$BIN" undo "$WORK/a.wav" || fail "undo of the recording failed"
# (a-before.wav's header does not count the bytes appended to it yet; the samples are compared)
cmp -i 58 "$WORK/a.wav" "$WORK/a-before.wav" || fail "undo did not give back the samples"
check_header "$WORK/a.wav"
"$BIN" redo "$WORK/a.wav" || fail "redo of the recording failed"
cmp "$WORK/a.wav" "$WORK/a-recorded.wav" || fail "redo did not put the recording back"

# Old frames past the budget: refused without --no-undo (nothing changes), recorded with it (and
# the history ends).
if QORIN_UNDO_BUDGET=100 bounded "$BIN" record "$WORK/a.wav" --from 0 --seconds 0.1 2>"$WORK/err"; then
    fail "a recording past the undo budget was accepted"
fi
grep -q -- "--no-undo" "$WORK/err" || fail "the refusal does not name --no-undo: $(cat "$WORK/err")"
cmp "$WORK/a.wav" "$WORK/a-recorded.wav" || fail "a refused recording changed the file"
QORIN_UNDO_BUDGET=100 bounded "$BIN" record "$WORK/a.wav" --from 0 --seconds 0.1 --no-undo \
    || fail "record --no-undo failed"
if "$BIN" undo "$WORK/a.wav" 2>/dev/null; then
    fail "a recording without undo data left something to undo"
fi

# From frame 0 of an 8-bit mono file: writing starts at data byte 0 (no 120-byte rule).
"$BIN" new "$WORK/b.wav" --rate 11025 --mono --8bit >/dev/null
bounded "$BIN" record "$WORK/b.wav" --from 0 --seconds 0.5 || fail "record from 0 failed"
check_header "$WORK/b.wav"
cmp -n 6144 -i 58:0 "$WORK/b.wav" "$WORK/in.raw" || fail "8-bit recording differs"

# A start past the end is refused.
if bounded "$BIN" record "$WORK/b.wav" --from 99999999 --seconds 1 2>/dev/null; then
    fail "record past the end was accepted"
fi

# A recorder killed (SIGKILL) at some moment of a recording over 5 s of samples and past them:
# the next undo gives back every sample it overwrote, or nothing was changed. The kill comes once
# the recording has saved the old frames of K buffers (of 49152 bytes) in its undo data, which it
# does before it writes each buffer: the device is running by then, whatever the machine's speed.
head -c 2000000 /dev/urandom >"$WORK/in.raw"
head -c 441000 /dev/urandom >"$WORK/k.raw"
undo_bytes() { cat "$HOME"/.local/state/qorin/undo-*.wav 2>/dev/null | wc -c; }
for k in 1 2 3 5 7 9; do
    rm -f "$HOME"/.local/state/qorin/undo-*
    "$BIN" new "$WORK/k.wav" --rate 22050 --force >/dev/null
    cat "$WORK/k.raw" >>"$WORK/k.wav"
    "$BIN" record "$WORK/k.wav" --from 0 --seconds 20 2>/dev/null &
    pid=$!
    end=$((SECONDS + 120))
    while jobs -pr | grep -qx "$pid" && [ "$(undo_bytes)" -lt $((58 + k * 49152)) ] &&
        [ $SECONDS -lt $end ]; do
        :
    done
    # Only while it runs: an ended recorder's number may be another process's by now. It may
    # also end between the look and the kill (the file capture is not paced: on a tmpfs a
    # recording can be over within the first buffers).
    if jobs -pr | grep -qx "$pid"; then kill -9 "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
    if ! bounded "$BIN" undo "$WORK/k.wav" 2>"$WORK/err"; then
        grep -q "元に戻せる操作がありません" "$WORK/err" \
            || fail "killed after $k buffers: undo failed: $(cat "$WORK/err")"
    fi
    [ "$(stat -c %s "$WORK/k.wav")" -eq $((58 + 441000)) ] \
        || fail "killed after $k buffers: $(stat -c %s "$WORK/k.wav") bytes after the undo"
    cmp -i 58:0 "$WORK/k.wav" "$WORK/k.raw" || fail "killed after $k buffers: samples not given back"
done
echo "ok"
