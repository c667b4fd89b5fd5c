#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit undo and redo: the bytes, the texts of --messages, the history info lists, the budget
# that needs --no-undo (from the environment or the editor's settings file), and a file changed by
# another program.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
. "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state XDG_CONFIG_HOME=$T/config

header58() { # RATE CHANNELS BITS DATABYTES
    local align=$(($2 * $3 / 8))
    printf 'RIFF'; le32 $((50 + $4)); printf 'WAVEfmt '; le32 18
    le16 1; le16 "$2"; le32 "$1"; le32 $((align * $1)); le16 $align; le16 "$3"; le16 0
    printf 'fact'; le32 4; le32 $(($4 / align)); printf 'data'; le32 "$4"
}
head -c 4000000 /dev/urandom >"$T/noise"
wave() { { header58 44100 2 16 $(($2 * 4)); head -c $(($2 * 4)) "$T/noise"; } >"$1"; }
# An edit, undo or redo moves the shorter side: its results are compared as readers see them
# (samples, format, chunks), a padding chunk before the samples aside.
WC=${QORIN_BIN}/wave_content
same_wave() { "$WC" same "$1" "$2"; }
info_is() { "$BIN" info "$1" | grep -qx "$2"; }

# Delete 300000 frames, paste 100 frames over 10, then undo both, redo both, across runs.
wave "$T/a.wav" 1000000
cp "$T/a.wav" "$T/a0.wav"
check "delete" "$BIN" delete "$T/a.wav" 100 300100
cp "$T/a.wav" "$T/a1.wav"
wave "$T/src.wav" 1000
check "copy" "$BIN" copy "$T/src.wav" 0 100
check "paste" "$BIN" paste "$T/a.wav" 50 60
cp "$T/a.wav" "$T/a2.wav"
info=$("$BIN" info "$T/a.wav" | grep '^history:')
want=$'history: undo: delete at frame 100, 1200000 bytes kept\nhistory: undo: paste at frame 50, 40 bytes kept'
check "info lists the history" [ "$info" = "$want" ]
check "undo paste" "$BIN" undo "$T/a.wav"
check "undo paste bytes" same_wave "$T/a.wav" "$T/a1.wav"
out=$("$BIN" undo "$T/a.wav" --messages)
check "undo delete exit" [ $? -eq 0 ]
check "undo delete bytes" same_wave "$T/a.wav" "$T/a0.wav"
check "undo texts" [ "$(printf '%s\n' "$out" | tail -n 1)" = "元に戻しています... 完了" ]
check "undo progress texts" [ "$(printf '%s\n' "$out" | grep -vc '^元に戻しています\.\.\.')" -eq 0 ]
"$BIN" undo "$T/a.wav" 2>"$T/err"
check "nothing to undo exit 1" [ $? -eq 1 ]
check "nothing to undo message" grep -q "元に戻せる操作がありません" "$T/err"
out=$("$BIN" redo "$T/a.wav" --messages)
check "redo delete bytes" same_wave "$T/a.wav" "$T/a1.wav"
check "redo texts" [ "$(printf '%s\n' "$out" | tail -n 1)" = "やり直しています... 完了" ]
check "redo paste" "$BIN" redo "$T/a.wav"
check "redo paste bytes" same_wave "$T/a.wav" "$T/a2.wav"
"$BIN" redo "$T/a.wav" 2>/dev/null
check "nothing to redo exit 1" [ $? -eq 1 ]
check "no journal left" [ -z "$(ls "$QORIN_STATE_DIR" | grep journal)" ]

# An edit whose undo data passes the budget is refused; --no-undo runs it and ends the history.
cp "$T/a.wav" "$T/b0.wav"
QORIN_UNDO_BUDGET=1000 "$BIN" delete "$T/a.wav" 0 1000 2>"$T/err"
check "over budget exit 1" [ $? -eq 1 ]
check "over budget message" grep -q -- "この操作は元に戻せません。.*--no-undo" "$T/err"
check "over budget changes nothing" cmp -s "$T/a.wav" "$T/b0.wav"
check "no-undo delete" env QORIN_UNDO_BUDGET=1000 "$BIN" delete "$T/a.wav" 0 1000 --no-undo
check "no-undo bytes" [ "$("$WC" samples "$T/a.wav" | wc -c)" -eq $(($("$WC" samples "$T/b0.wav" | wc -c) - 4000)) ]
"$BIN" undo "$T/a.wav" 2>/dev/null
check "no-undo leaves nothing to undo" [ $? -eq 1 ]
check "no-undo drops the data" [ -z "$(ls "$QORIN_STATE_DIR" | grep '^undo-')" ]

# The editor's settings file holds the budget too; QORIN_UNDO_BUDGET comes before it.
mkdir -p "$T/config/Qorin"
printf '[General]\nHomePage=x\n\n[Recent%%20File%%20List]\nFile1=/x.wav\n\n[Undo]\nBudget=1000\n' \
    >"$T/config/Qorin/Qorin.conf"
cp "$T/a.wav" "$T/b1.wav"
"$BIN" delete "$T/a.wav" 0 1000 2>"$T/err"
check "setting's budget exit 1" [ $? -eq 1 ]
check "setting's budget message" grep -q -- "この操作は元に戻せません。" "$T/err"
check "setting's budget changes nothing" cmp -s "$T/a.wav" "$T/b1.wav"
check "info shows the setting's budget" info_is "$T/a.wav" "undo_budget: 1000"
check "the environment comes first" env QORIN_UNDO_BUDGET=5000 "$BIN" delete "$T/a.wav" 0 1000
QORIN_UNDO_BUDGET=5000 check "info shows the environment's budget" info_is "$T/a.wav" \
    "undo_budget: 5000"
check "info shows the use" info_is "$T/a.wav" "undo_use: 4000"
rm -r "$T/config"

# Another program changes a sample: the history goes, with the message, and nothing is undone.
wave "$T/c.wav" 1000
check "delete c" "$BIN" delete "$T/c.wav" 10 20
printf 'x' | dd of="$T/c.wav" bs=1 seek=200 conv=notrunc status=none
cp "$T/c.wav" "$T/c1.wav"
"$BIN" undo "$T/c.wav" 2>"$T/err"
check "changed file exit 1" [ $? -eq 1 ]
check "changed file message" grep -q "$T/c.wav はほかのプログラムで変更されたため、元に戻す操作の履歴を消去しました" "$T/err"
check "changed file untouched" cmp -s "$T/c.wav" "$T/c1.wav"

exit $fail
