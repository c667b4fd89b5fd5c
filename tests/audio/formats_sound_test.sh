#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Playback and recording of 24-bit and float files through ALSA with no sound server. PCMs of an
# .asoundrc under a temporary HOME: a capture PCM that plays known bytes as its input, and one
# that takes integer samples only. The bytes recorded land in a 24-bit file in whole frames; ALSA's
# null device records silence into a new 24-bit file; float files play and record on the
# integer-only PCM through ALSA's plug conversion. sox and ffprobe, where installed, read the
# results as the format they are.
set -euo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
cat >"$HOME/.asoundrc" <<EOF2
pcm.qorin_capture {
    type file
    slave.pcm "null"
    file "/dev/null"
    infile "$WORK/in.raw"
    format "raw"
}
pcm.qorin_intonly {
    type lfloat
    slave { pcm "null" format FLOAT_LE }
}
EOF2

fail() { echo "FAIL: $*" >&2; exit 1; }
le32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
key() { "$BIN" info "$1" | sed -n "s/^$2: //p"; }
readers() { # file bits encoding channels rate: what sox and ffprobe make of it
    local f=$1 bits=$2 enc=$3 ch=$4 rate=$5
    if command -v soxi >/dev/null; then
        [ "$(soxi -b "$f")" = "$bits" ] || fail "$f: sox reads $(soxi -b "$f") bits"
        [ "$(soxi -c "$f")" = "$ch" ] || fail "$f: sox reads $(soxi -c "$f") channels"
        [ "$(soxi -r "$f")" = "$rate" ] || fail "$f: sox reads rate $(soxi -r "$f")"
        soxi -e "$f" | grep -qi "$enc" || fail "$f: sox reads encoding $(soxi -e "$f")"
    fi
    if command -v ffprobe >/dev/null; then
        local codec
        codec=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$f")
        case "$bits/$enc" in
        24/Signed) [ "$codec" = pcm_s24le ] ;;
        32/Floating) [ "$codec" = pcm_f32le ] ;;
        *) true ;;
        esac || fail "$f: ffprobe reads $codec"
    fi
}

# 24-bit stereo at 48000 Hz, 300 frames (1800 bytes): a recording from frame 100 overwrites with
# the input's bytes, keeps what lies before, grows the file in whole frames.
"$BIN" new "$WORK/a.wav" --rate 48000 --format pcm24 >/dev/null
[ "$(key "$WORK/a.wav" data_offset)" = 68 ] || fail "a new 24-bit file's samples start elsewhere"
head -c 1800 /dev/urandom >"$WORK/old.raw"
head -c 1999998 /dev/urandom >"$WORK/in.raw" # whole frames
cat "$WORK/old.raw" >>"$WORK/a.wav"
"$BIN" info "$WORK/a.wav" >/dev/null 2>&1 # the frames behind the empty header are taken in
cp "$WORK/a.wav" "$WORK/a-before.wav"
QORIN_AUDIO_INPUT=qorin_capture "$BIN" record "$WORK/a.wav" --from 100 --seconds 0.5 \
    2>"$WORK/err" || fail "24-bit record failed: $(cat "$WORK/err")"
size=$(stat -c %s "$WORK/a.wav")
recorded=$((size - 68 - 600))
[ "$recorded" -ge 144000 ] || fail "recorded only $recorded bytes"
[ $((recorded % 6)) -eq 0 ] || fail "recorded $recorded bytes, not whole frames"
[ "$(le32 "$WORK/a.wav" 64)" -eq $((size - 68)) ] || fail "the data size does not follow the file"
cmp -n 600 -i 68:0 "$WORK/a.wav" "$WORK/old.raw" || fail "bytes before the start changed"
# (an unpaced device may record past the input, which then gives silence)
n=$((recorded < 1999998 ? recorded : 1999998))
cmp -n "$n" -i 668:0 "$WORK/a.wav" "$WORK/in.raw" || fail "recorded bytes differ"
[ "$(key "$WORK/a.wav" format)" = pcm24 ] || fail "info: $(key "$WORK/a.wav" format)"
readers "$WORK/a.wav" 24 Signed 2 48000
"$BIN" undo "$WORK/a.wav" || fail "undo of the 24-bit recording failed"
cmp -i 68 "$WORK/a.wav" "$WORK/a-before.wav" || fail "undo did not give back the samples"

# ALSA's null device: silence, recorded into a new 24-bit mono file at 96000 Hz.
QORIN_AUDIO_INPUT=null "$BIN" record "$WORK/n.wav" --seconds 0.3 --format pcm24 --rate 96000 \
    --mono 2>"$WORK/err" || fail "record on null failed: $(cat "$WORK/err")"
bytes=$(key "$WORK/n.wav" data_bytes)
[ "$bytes" -ge 86400 ] && [ $((bytes % 3)) -eq 0 ] || fail "null device: $bytes bytes"
[ "$(tail -c "$bytes" "$WORK/n.wav" | tr -d '\0' | wc -c)" -eq 0 ] || fail "null device: not silence"
readers "$WORK/n.wav" 24 Signed 1 96000

# A PCM that takes no float samples: a float file plays and records through plug.
if command -v aplay >/dev/null \
    && aplay -q -D qorin_intonly -f FLOAT_LE -r 44100 -c 2 -d 1 /dev/zero 2>/dev/null; then
    fail "the integer-only PCM took float samples: the check below proves nothing"
fi
"$BIN" new "$WORK/f.wav" --format float32 >/dev/null
QORIN_AUDIO_INPUT=qorin_intonly "$BIN" record "$WORK/f.wav" --from 0 --seconds 0.2 \
    2>"$WORK/err" || fail "float record through plug failed: $(cat "$WORK/err")"
[ "$(key "$WORK/f.wav" data_bytes)" -ge 35280 ] || fail "float record: too little"
readers "$WORK/f.wav" 32 Floating 2 44100
QORIN_AUDIO_OUTPUT=qorin_intonly "$BIN" play "$WORK/f.wav" 2>"$WORK/err" \
    || fail "float play through plug failed: $(cat "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "float play through plug said: $(cat "$WORK/err")"
echo "PASS"
