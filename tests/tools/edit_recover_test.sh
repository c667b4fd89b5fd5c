#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit killed (SIGKILL) at moments it reports, spread over a long delete and paste, then
# recover: the file is always as before or as after the edit. Ctrl+C and SIGTERM: the stated line and 130 / 143,
# and info tells of the unfinished edit without changing the file.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
command -v python3 >/dev/null || exit 77
. "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state
# wave NAME MEGABYTES: a 16-bit stereo 44.1 kHz file of noise
wave() {
    python3 - "$1" "$2" <<'PY'
import os, struct, sys
n = int(sys.argv[2]) * 1048576
h = (b"RIFF" + struct.pack("<I", 50 + n) + b"WAVEfmt "
     + struct.pack("<IHHIIHHH", 18, 1, 2, 44100, 176400, 4, 16, 0)
     + b"fact" + struct.pack("<II", 4, n // 4) + b"data" + struct.pack("<I", n))
with open(sys.argv[1], "wb") as f:
    f.write(h + os.urandom(n))
PY
}
same() { cmp -s "$1" "$2"; }
# An edit moves the shorter side: what it leaves is compared as readers see it (samples, format,
# chunks), a padding chunk before the samples aside. The edits are in the middle of the file, so
# that either side is 48 MiB long.
WC=${QORIN_BIN}/wave_content
same_wave() { "$WC" same "$1" "$2" 2>/dev/null; }
L=$((12582912 - 22050)) R=$((12582912 + 22050)) P=12582912

wave "$T/orig.wav" 96
wave "$T/src.wav" 4
"$BIN" copy "$T/src.wav" 0 441000 || fail=1 # 10 s on the clipboard

# The uninterrupted results of the two edits, and the lines they report as they go: a stop is
# placed at one of those lines.
STOP_AT="python3 $(dirname "$0")/../support/stop_at.py"
cp "$T/orig.wav" "$T/del.wav" && "$BIN" delete "$T/del.wav" $L $R --messages >"$T/del.lines" || fail=1
cp "$T/orig.wav" "$T/paste.wav" && "$BIN" paste "$T/paste.wav" $P $P --messages >"$T/paste.lines" || fail=1
check "the edits change the file" bash -c "! '$WC' same '$T/orig.wav' '$T/del.wav' 2>/dev/null && ! '$WC' same '$T/orig.wav' '$T/paste.wav' 2>/dev/null"
del_lines=$(wc -l <"$T/del.lines") paste_lines=$(wc -l <"$T/paste.lines")
check "the delete reports its blocks" [ "$del_lines" -gt 40 ]
check "the paste reports its blocks" [ "$paste_lines" -gt 40 ]

# kill_at LINES K edit args...: x.wav, a copy of orig.wav, edited and killed (SIGKILL) as the
# edit reports its K-th line.
kill_at() {
    local lines=$1 k=$2
    shift 2
    cp "$T/orig.wav" "$T/x.wav"
    $STOP_AT "$lines" "$k" KILL -- "$BIN" "$@" --messages >/dev/null 2>&1
    check "the $1 is killed at line $k" [ $? -eq 137 ]
}
# From the 2nd line to the last: before the journal, in the moves (recover finishes the edit),
# after the last block.
for i in 0 1 2 3 4 5; do
    k=$((2 + i * (del_lines - 2) / 5))
    kill_at "$T/del.lines" $k delete "$T/x.wav" $L $R
    "$BIN" recover "$T/x.wav" >"$T/out" || { echo "FAIL: recover after a killed delete"; fail=1; }
    check "delete killed at line $k is before or after" bash -c "cmp -s '$T/x.wav' '$T/orig.wav' || '$WC' same '$T/x.wav' '$T/del.wav'"
    [ $i -ge 1 ] && [ $i -le 4 ] && check "delete killed at line $k is finished" grep -q '続きを行って完了しました' "$T/out"
    k=$((2 + i * (paste_lines - 2) / 5))
    kill_at "$T/paste.lines" $k paste "$T/x.wav" $P $P
    "$BIN" recover "$T/x.wav" >"$T/out" || { echo "FAIL: recover after a killed paste"; fail=1; }
    check "paste killed at line $k is before or after" bash -c "cmp -s '$T/x.wav' '$T/orig.wav' || '$WC' same '$T/x.wav' '$T/paste.wav'"
    [ $i -ge 1 ] && [ $i -le 4 ] && check "paste killed at line $k is finished" grep -q '続きを行って完了しました' "$T/out"
done
check "no journal is left" [ -z "$(ls "$T/state" | grep journal)" ]
out=$("$BIN" recover "$T/x.wav")
check "recover with nothing to do" [ $? -eq 0 ]
check "recover says there was nothing" [ "$out" = "$(realpath "$T/x.wav") に中断された編集はありません" ]

# A journal whose file was changed by someone else, or is gone, is never applied: reported, kept.
# The delete's 4th line comes after its first block moved, long before its first checkpoint: a stop
# there leaves the delete part way.
interrupted() { # a delete of x.wav stopped by SIGINT part way
    cp "$T/orig.wav" "$T/x.wav"
    $STOP_AT "$T/del.lines" 4 INT -- "$BIN" delete "$T/x.wav" $L $R --messages >/dev/null 2>&1
    "$BIN" info "$T/x.wav" | grep -q '^interrupted:' && return 0
    echo "FAIL: the delete stopped at its 4th line is not left part way"
    fail=1
    return 1
}
if interrupted; then
    wave "$T/other.wav" 1
    cat "$T/other.wav" >"$T/x.wav" # the same inode, other contents
    out=$("$BIN" recover "$T/x.wav")
    check "a changed file's journal is refused" [ $? -eq 1 ]
    check "the changed file is left as it is" same "$T/x.wav" "$T/other.wav"
    check "the refusal says where the journal is" grep -q '適用しませんでした。記録は .*\.kept に残してあります' <<<"$out"
    check "the journal is kept aside" [ -n "$(ls "$T/state" | grep 'journal\.kept')" ]
fi
if interrupted; then
    cp "$T/orig.wav" "$T/x.wav" # the same inode, header and length: only the samples tell
    out=$("$BIN" recover "$T/x.wav")
    check "a journal of a file put back as it was is refused" [ $? -eq 1 ]
    check "the file put back is left as it is" same "$T/x.wav" "$T/orig.wav"
fi
# A copy only reads: of a file left part way it finishes nothing, and says why it cannot read.
if interrupted; then
    cp "$T/x.wav" "$T/x-stopped.wav"
    "$BIN" copy "$T/x.wav" 0 100 2>"$T/err"
    check "a copy of a file left part way is refused" [ $? -eq 1 ]
    check "the refusal says why" grep -q '途中で中断された編集が残っているため、読み取れません' "$T/err"
    check "the copy changed nothing" cmp -s "$T/x.wav" "$T/x-stopped.wav"
    "$BIN" recover "$T/x.wav" >/dev/null
fi
if interrupted; then
    rm "$T/x.wav"
    err=$("$BIN" recover "$T/x.wav" 2>&1)
    check "a gone file's journal is reported" grep -q '見つからないため、その中断された編集の記録は適用せず' <<<"$err"
    check "and kept aside" [ -z "$(ls "$T/state" | grep 'journal$')" ]
fi

# Ctrl+C and SIGTERM: stopped at the next safe point (or done), a line saying which, 128 + signal.
# The stop comes as the delete reports its 2nd line (before its journal begins), its 4th (the
# moves under way) and its last but one (the last block moved).
for sig in INT TERM; do
    want=$([ $sig = INT ] && echo 130 || echo 143)
    for k in 2 4 $((del_lines - 1)); do
        cp "$T/orig.wav" "$T/y.wav"
        $STOP_AT "$T/del.lines" $k $sig -- "$BIN" delete "$T/y.wav" $L $R --messages >/dev/null 2>"$T/err"
        rc=$?
        check "SIG$sig at line $k gives $want (got $rc)" [ $rc -eq $want ]
        err=$(cat "$T/err")
        case $k:$err in
        4:*"編集を中断しました。編集は完了していません。次にこのファイルを開くときに完了します"*)
            cp "$T/y.wav" "$T/y-before-info.wav"
            info=$("$BIN" info "$T/y.wav")
            check "info tells of the unfinished delete" grep -q '^interrupted: delete' <<<"$info"
            check "info changes nothing" same "$T/y.wav" "$T/y-before-info.wav"
            out=$("$BIN" recover "$T/y.wav")
            check "recover completes the delete" same_wave "$T/y.wav" "$T/del.wav"
            check "recover says so" grep -q '続きを行って完了しました' <<<"$out"
            ;;
        2:*"ファイルは変更されていません"*)
            check "a delete stopped before it began leaves the file" same "$T/y.wav" "$T/orig.wav" ;;
        $((del_lines - 1)):*"その前に編集は完了しました"*)
            check "a delete done before the stop is done" same_wave "$T/y.wav" "$T/del.wav" ;;
        *)
            echo "FAIL: SIG$sig at line $k: unexpected message: $err"
            fail=1 ;;
        esac
    done
done
exit $fail
