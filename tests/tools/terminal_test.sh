#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit in pipes and on a terminal: render --out - writes the same PNG into a pipe as into a
# file; the progress bar on a terminal (script's pseudo-terminal) counts done/total megabytes,
# ends full with the completion text, and is never drawn when stderr is not a terminal.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
command -v script >/dev/null || exit 77
. "$(dirname "$0")/../support/checks.sh"
cd "$T" || exit 1
export QORIN_STATE_DIR=$T/state

# 6 MiB and a bit of 44100 Hz 16-bit stereo noise in the program's 58-byte layout: an edit
# moves the shorter side, so the edits below cut or grow it about the middle to move 3 MiB.
bytes=$((6 * 1048576 + 4004))
frames=$((bytes / 4))
{
    printf 'RIFF'; le32 $((50 + bytes)); printf 'WAVEfmt '; le32 18
    le16 1; le16 2; le32 44100; le32 176400; le16 4; le16 16; le16 0
    printf 'fact'; le32 4; le32 $frames; printf 'data'; le32 $bytes
    head -c $bytes /dev/urandom
} >"$T/a.wav"
check "fixture" [ "$("$BIN" info "$T/a.wav" | grep '^frames:')" = "frames: $frames" ]

# render into a pipe and into a file
"$BIN" render "$T/a.wav" --out - --width 300 --height 120 --zoom -200 | cat >"$T/pipe.png"
check "render to a pipe" [ "${PIPESTATUS[0]}" -eq 0 ]
"$BIN" render "$T/a.wav" --out "$T/file.png" --width 300 --height 120 --zoom -200
check "render pipe = file" cmp -s "$T/pipe.png" "$T/file.png"
check "no file named -" [ ! -e "$T/-" ]
"$BIN" render "$T/a.wav" --out - >/dev/full 2>"$T/err"
check "render to a full stdout fails" [ $? -eq 1 ]
check "render to a full stdout says so" grep -q "を書き込めません" "$T/err"

# stderr a file: no bar at all. The delete moves the 3 MiB before the range (the tail after it is
# a frame longer); the paste below moves the 3 MiB after its point.
cp "$T/a.wav" "$T/b.wav"
"$BIN" delete "$T/b.wav" 786432 787432 2>"$T/err"
check "delete without a terminal" [ $? -eq 0 ]
check "no bar without a terminal" [ ! -s "$T/err" ]

# stderr a terminal: the bar's last line of the phase is full, with the totals and the
# completion text; the edit's result is the same.
cp "$T/a.wav" "$T/c.wav"
script -qec "'$BIN' delete '$T/c.wav' 786432 787432" /dev/null >"$T/tty" </dev/null
check "delete on a terminal" [ $? -eq 0 ]
check "same bytes on a terminal" cmp -s "$T/b.wav" "$T/c.wav"
tr '\r' '\n' <"$T/tty" | sed 's/\x1b\[K//g' | grep -v '^$' >"$T/lines"
last=$(tail -n 1 "$T/lines")
check "bar ends full with the completion text" [ "$last" = "[##############################] 100% 3/3 MB 選択範囲を削除中... 完了" ]
check "bar counts up" grep -qF "[##########....................]  33% 1/3 MB 選択範囲を削除中...1MB" "$T/lines"

# A paste on a terminal: the move of the tail and the conversion each end full on a line of
# their own; the conversion counts tenths of megabytes, its total from the steps done (its
# range, as every phase's, holds whole blocks: 2 of 104857 frames here, the rest is the tail
# the completion text covers).
cp "$T/a.wav" "$T/d.wav"
"$BIN" copy "$T/a.wav" 0 300000
script -qec "'$BIN' paste '$T/d.wav' $((frames - 786432)) $((frames - 786432))" /dev/null >"$T/tty" </dev/null
check "paste on a terminal" [ $? -eq 0 ]
tr '\r' '\n' <"$T/tty" | sed 's/\x1b\[K//g' | grep -v '^$' >"$T/lines"
check "move phase ends full" grep -qxE '\[#{30}\] 100% 3/3 MB 移動中\.\.\.3MB' "$T/lines"
check "paste ends full" grep -qxE '\[#{30}\] 100% 0\.8/0\.8 MB 選択範囲にコピー中\.\.\. 完了' "$T/lines"
check "paste counts tenths" grep -qxE '\[#{15}\.{15}\]  50% 0\.4/0\.8 MB 選択範囲にコピー中\.\.\.0\.4MB' "$T/lines"

# info --json: the same keys and values as the lines, as one JSON object. The undo budget is
# pinned: by default it follows the free space, which other programs change between the two.
QORIN_UNDO_BUDGET=123456789 "$BIN" info "$T/a.wav" >"$T/info.txt"
QORIN_UNDO_BUDGET=123456789 "$BIN" info --json "$T/a.wav" >"$T/info.json"
check "info gives the budget it is given" grep -qx 'undo_budget: 123456789' "$T/info.txt"
check "info --json is info" python3 - "$T/info.txt" "$T/info.json" <<'PY'
import json, sys
lines = dict(l.rstrip("\n").split(": ", 1) for l in open(sys.argv[1]))
obj = json.load(open(sys.argv[2]))
assert list(obj) == list(lines), (list(obj), list(lines))
for k, v in obj.items():
    assert (v if isinstance(v, str) else format(v, ".3f") if k == "duration" else str(v)) == lines[k], k
PY

exit $fail
