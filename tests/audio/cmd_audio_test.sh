#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit play and record from the command line: the start frame and volume reach the device
# (ALSA's file device writes what it is given), and bad arguments are refused.
set -euo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QORIN_STATE_DIR=$WORK/state
fail() { echo "FAIL: $*" >&2; exit 1; }
# A device that never answers holds each play and record only so long.
bounded() { timeout -k 10 120 "$@"; }

# 44100 Hz 16-bit stereo, 20000 frames of bytes that are never 0 (so the device's leading
# silence is told apart from the sound).
"$BIN" new "$WORK/a.wav" >/dev/null
head -c 80000 /dev/urandom | tr '\0' '\1' >>"$WORK/a.wav"

QORIN_AUDIO_OUTPUT="file:'$WORK/out.raw',raw" bounded "$BIN" play "$WORK/a.wav" --from 1000 \
    --volume 100 || fail "play failed"
lead=$(cmp "$WORK/out.raw" /dev/zero 2>&1 | awk '{print $5}' | tr -d ,) || true
[ -n "$lead" ] || fail "nothing but silence reached the device"
lead=$((lead - 1))
cmp -n $((80000 - 4000)) -i "$lead:$((58 + 4000))" "$WORK/out.raw" "$WORK/a.wav" \
    || fail "the device did not get the file's bytes from frame 1000"

# A start at the end plays nothing and ends at once.
rm -f "$WORK/out.raw"
QORIN_AUDIO_OUTPUT="file:'$WORK/out.raw',raw" bounded "$BIN" play "$WORK/a.wav" --from 20000 \
    || fail "play at the end failed"
[ ! -s "$WORK/out.raw" ] || fail "play at the end sent sound"

expect_status() { # status, then the command
    local want=$1 got=0
    shift
    "$@" >/dev/null 2>&1 || got=$?
    [ "$got" -eq "$want" ] || fail "$* gave status $got, expected $want"
}
expect_status 2 bounded "$BIN" play "$WORK/a.wav" --volume 151
expect_status 2 bounded "$BIN" play "$WORK/a.wav" --from -1
expect_status 2 bounded "$BIN" play
expect_status 1 bounded "$BIN" play "$WORK/missing.wav"
expect_status 2 bounded "$BIN" record "$WORK/a.wav" --from 0
expect_status 2 bounded "$BIN" record "$WORK/a.wav" --seconds 1
expect_status 2 bounded "$BIN" record "$WORK/a.wav" --from 0 --seconds 0
expect_status 1 bounded "$BIN" record "$WORK/a.wav" --from 20001 --seconds 1
QORIN_AUDIO_INPUT=qorin_no_such_device expect_status 1 bounded "$BIN" record "$WORK/a.wav" --from 0 \
    --seconds 1
[ "$(stat -c %s "$WORK/a.wav")" -eq 80058 ] || fail "a refused record changed the file"
echo "ok"
