#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit delete, copy-to, copy and paste: the bytes they leave, the message-bar texts of
# --messages, exit codes, and a copy in one run pasted in another through the shared clipboard.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
. "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state XDG_CONFIG_HOME=$T/config

# header58 RATE CHANNELS BITS DATABYTES
header58() {
    local align=$(($2 * $3 / 8))
    printf 'RIFF'; le32 $((50 + $4)); printf 'WAVEfmt '; le32 18
    le16 1; le16 "$2"; le32 "$1"; le32 $((align * $1)); le16 $align; le16 "$3"; le16 0
    printf 'fact'; le32 4; le32 $(($4 / align)); printf 'data'; le32 "$4"
}
# A 16-bit stereo file of FRAMES frames of pseudo-random samples: wave NAME FRAMES
wave() {
    { header58 44100 2 16 $(($2 * 4)); head -c $(($2 * 4)) "$T/noise"; } >"$1"
}
head -c 6000000 /dev/urandom >"$T/noise"
# An edit moves the shorter side, so the samples may begin after a padding chunk: read through
# the chunks. info reports where the store finds them.
WAVE_CONTENT=${QORIN_BIN}/wave_content
samples() { "$WAVE_CONTENT" samples "$1"; }
info_is() { "$BIN" info "$1" | grep -qx "$2"; }

# delete [LEFT, RIGHT) of a 1,500,000-frame file: head and tail, texts in order of the 2.8 MB the
# head moves (the tail is longer).
wave "$T/a.wav" 1500000
out=$("$BIN" delete "$T/a.wav" 700000 750000 --messages)
check "delete exit" [ $? -eq 0 ]
{ head -c 2800000 "$T/noise"; tail -c +$((750000 * 4 + 1)) "$T/noise" | head -c $((750000 * 4)); } >"$T/want"
check "delete bytes" cmp -s <(samples "$T/a.wav") "$T/want"
check "delete length" info_is "$T/a.wav" "data_bytes: $((1450000 * 4))"
check "delete data offset" info_is "$T/a.wav" "data_offset: $("$WAVE_CONTENT" offset "$T/a.wav")"
# The 200 kB the delete removes are saved for its undo first.
want=$'元に戻す情報を保存中...0MB\n選択範囲を削除中...\n選択範囲を削除中...0MB\n選択範囲を削除中...1MB\n選択範囲を削除中...2MB\n選択範囲を削除中... 完了'
check "delete texts" [ "$out" = "$want" ]
# and near the start: only the 400 bytes before the range move.
wave "$T/a.wav" 1000000
out=$("$BIN" delete "$T/a.wav" 100 300100 --messages)
check "delete near the start exit" [ $? -eq 0 ]
{ head -c 400 "$T/noise"; tail -c +$((300100 * 4 + 1)) "$T/noise" | head -c $((699900 * 4)); } >"$T/want"
check "delete near the start bytes" cmp -s <(samples "$T/a.wav") "$T/want"
check "delete near the start offset" info_is "$T/a.wav" "data_offset: $("$WAVE_CONTENT" offset "$T/a.wav")"
want=$'元に戻す情報を保存中...0MB\n元に戻す情報を保存中...1MB\n選択範囲を削除中...\n選択範囲を削除中...0MB\n選択範囲を削除中... 完了'
check "delete near the start texts" [ "$out" = "$want" ]
# QORIN_BENCH_SIDE=tail, for benchmarks beside the plain tail move: the same delete moves all
# 2.8 MB of the tail and leaves no padding.
wave "$T/a.wav" 1000000
out=$(QORIN_BENCH_SIDE=tail "$BIN" delete "$T/a.wav" 100 300100 --messages --no-undo)
check "tail forced: bytes" cmp -s <(samples "$T/a.wav") "$T/want"
check "tail forced: no padding" info_is "$T/a.wav" "padding_bytes: 0"
want=$'選択範囲を削除中...\n選択範囲を削除中...0MB\n選択範囲を削除中...1MB\n選択範囲を削除中...2MB\n選択範囲を削除中... 完了'
check "tail forced: texts" [ "$out" = "$want" ]

# copy-to: the frames into a new file, its texts.
wave "$T/b.wav" 1000000
out=$("$BIN" copy-to "$T/b.wav" 10 300010 "$T/c.wav" --messages)
check "copy-to exit" [ $? -eq 0 ]
check "copy-to bytes" cmp -s <(samples "$T/c.wav") <(tail -c +41 "$T/noise" | head -c 1200000)
want=$'選択範囲をファイルにコピー中...0MB\n選択範囲をファイルにコピー中...1MB\n選択範囲をファイルにコピー中... 完了'
check "copy-to texts" [ "$out" = "$want" ]

# copy in one run, paste in another: the clipboard is the shared per-user file.
wave "$T/d.wav" 1000
check "copy" "$BIN" copy "$T/b.wav" 0 100
out=$("$BIN" paste "$T/d.wav" 10 10 --messages)
check "paste exit" [ $? -eq 0 ]
{ head -c 40 "$T/noise"; head -c 400 "$T/noise"; tail -c +41 "$T/noise" | head -c 3960; } >"$T/want"
check "paste bytes" cmp -s <(samples "$T/d.wav") "$T/want"
want=$'移動中...0MB\n選択範囲にコピー中...0MB\n選択範囲にコピー中... 完了'
check "paste texts" [ "$out" = "$want" ]

# paste naming FILE itself: the range goes to the temporary wave file first.
wave "$T/e.wav" 1000
check "copy self" "$BIN" copy "$T/e.wav" 500 600
out=$("$BIN" paste "$T/e.wav" 0 0 --messages)
{ tail -c +2001 "$T/noise" | head -c 400; head -c 4000 "$T/noise"; } >"$T/want"
check "self paste bytes" cmp -s <(samples "$T/e.wav") "$T/want"
check "self paste detach" [ "$(echo "$out" | head -1)" = "選択範囲をファイルにコピー中...0MB" ]
check "temporary file" [ -f "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav" ]
# ...which, while the clipboard names it, cannot be edited itself: refused, nothing changed.
cp "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav" "$T/temp-before.wav"
"$BIN" paste "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav" 0 0 2>"$T/err"
check "paste into the temporary file exit 1" [ $? -eq 1 ]
check "paste into the temporary file says why" grep -q "クリップボードのデータを保存している一時ファイルのため、編集できません" "$T/err"
check "the temporary file is unchanged" cmp -s "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav" "$T/temp-before.wav"

# new over the file the clipboard names: the copied frames are saved first, a paste gives them.
wave "$T/g.wav" 1000
check "copy g" "$BIN" copy "$T/g.wav" 100 200
check "new over copied" "$BIN" new "$T/g.wav" --force
check "new empties" [ "$(stat -c %s "$T/g.wav")" -eq 58 ]
check "paste after new" "$BIN" paste "$T/g.wav" 0 0
check "paste after new bytes" cmp -s <(samples "$T/g.wav") <(tail -c +401 "$T/noise" | head -c 400)

# Reading commands change no byte: a file with frames after its stated end (a killed recorder's)
# is copied and pasted from as the repair would read it, and left for an open for editing to
# repair. A source on a read-only mount (or of mode 0444 for others than root) is read too.
{ header58 44100 2 16 400; head -c 4000 "$T/noise"; } >"$T/rec.wav" # 900 frames past the header's 100
cp "$T/rec.wav" "$T/rec-before.wav"
check "copy of a recorder's file" "$BIN" copy "$T/rec.wav" 0 1000
check "copy-to of a recorder's file" "$BIN" copy-to "$T/rec.wav" 0 1000 "$T/rec-copy.wav"
wave "$T/into.wav" 10
check "paste from a recorder's file" "$BIN" paste "$T/into.wav" 0 0
check "reading commands leave the file" cmp -s "$T/rec.wav" "$T/rec-before.wav"
check "copy-to has the frames past the stated end" cmp -s <(samples "$T/rec-copy.wav") <(head -c 4000 "$T/noise")
check "the paste has them" cmp -s <(samples "$T/into.wav") <(head -c 4000 "$T/noise"; head -c 40 "$T/noise")
mkdir -p "$T/ro-src" "$T/ro"
cp "$T/rec.wav" "$T/ro-src/r.wav"
if [ "$(id -u)" -eq 0 ]; then
    mount --bind "$T/ro-src" "$T/ro" 2>/dev/null && mount -o remount,bind,ro "$T/ro" 2>/dev/null &&
        ro="$T/ro/r.wav"
else
    chmod 444 "$T/ro-src/r.wav" && ro="$T/ro-src/r.wav"
fi
if [ -n "${ro:-}" ]; then
    check "copy of a read-only file" "$BIN" copy "$ro" 0 1000
    check "copy-to of a read-only file" "$BIN" copy-to "$ro" 0 1000 "$T/ro-copy.wav"
    check "the read-only file's frames" cmp -s <(samples "$T/ro-copy.wav") <(head -c 4000 "$T/noise")
    mountpoint -q "$T/ro" && umount "$T/ro"
fi

# Errors: a range outside the file, a missing file, a damaged clipboard, wrong arguments.
wave "$T/f.wav" 100
cp "$T/f.wav" "$T/f0.wav"
"$BIN" delete "$T/f.wav" 50 101 2>"$T/err"
check "range exit 1" [ $? -eq 1 ]
check "range message" grep -q "RIGHT に 101 は指定できません (51 … 100 フレーム)" "$T/err"
check "file untouched" cmp -s "$T/f.wav" "$T/f0.wav"
"$BIN" delete "$T/missing.wav" 0 1 2>"$T/err"
check "missing exit 1" [ $? -eq 1 ]
mkdir -p -m 700 "$QORIN_STATE_DIR"
printf 'not a clipboard' >"$QORIN_STATE_DIR/QorinClipBoardData.txt"
"$BIN" paste "$T/f.wav" 0 0 2>"$T/err"
check "no clipboard exit 1" [ $? -eq 1 ]
check "no clipboard message" grep -q "クリップボードに貼り付けられるデータがありません" "$T/err"
"$BIN" delete "$T/f.wav" 1 2>/dev/null
check "usage exit 2" [ $? -eq 2 ]
"$BIN" copy-to "$T/f.wav" 0 10 "$T/no/such/dir/x.wav" 2>"$T/err"
check "copy-to error exit 1" [ $? -eq 1 ]
check "copy-to error one line" [ "$(wc -l <"$T/err")" -eq 1 ]

# A FIFO at either per-user file: the tool refuses at once instead of waiting on it.
rm -f "$QORIN_STATE_DIR/QorinClipBoardData.txt" "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav"
mkfifo "$QORIN_STATE_DIR/QorinClipBoardData.txt"
timeout 20 "$BIN" paste "$T/f.wav" 0 0 2>"$T/err"
check "fifo clipboard exit 1" [ $? -eq 1 ]
check "fifo clipboard message" grep -q "クリップボードに貼り付けられるデータがありません" "$T/err"
rm -f "$QORIN_STATE_DIR/QorinClipBoardData.txt"
check "copy before a fifo" "$BIN" copy "$T/f.wav" 10 20
mkfifo "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav"
timeout 20 "$BIN" delete "$T/f.wav" 0 30 2>"$T/err"
check "fifo temporary exit 1" [ $? -eq 1 ]
check "fifo temporary file untouched" cmp -s "$T/f.wav" "$T/f0.wav"

# A paste that changes the rate: the resampler unless --resample hold or the settings file asks for
# the hold rule; the option above the file.
rm -f "$QORIN_STATE_DIR/QorinClipBoardData.txt" "$QORIN_STATE_DIR/QorinTemporaryWaveFile.wav"
{ header58 11025 2 16 40000; head -c 40000 "$T/noise"; } >"$T/low.wav"
check "copy at 11025 Hz" "$BIN" copy "$T/low.wav" 0 10000
for n in soxr hold conf over; do wave "$T/$n.wav" 1000; done
"$BIN" paste "$T/soxr.wav" 100 100 --no-undo
"$BIN" paste "$T/hold.wav" 100 100 --no-undo --resample hold
mkdir -p "$T/config/Qorin"
printf '[Paste]\nResample=hold\n' >"$T/config/Qorin/Qorin.conf"
"$BIN" paste "$T/conf.wav" 100 100 --no-undo
"$BIN" paste "$T/over.wav" 100 100 --no-undo --resample soxr
rm -rf "$T/config"
check "both paste 40000 frames" info_is "$T/soxr.wav" "data_bytes: $((41000 * 4))"
check "the hold rule's bytes differ" bash -c '! cmp -s "$1" "$2"' _ "$T/soxr.wav" "$T/hold.wav"
check "the settings file's hold" cmp -s <(samples "$T/conf.wav") <(samples "$T/hold.wav")
check "the option above the settings file" cmp -s <(samples "$T/over.wav") <(samples "$T/soxr.wav")

exit $fail
