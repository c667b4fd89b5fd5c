#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit killed (SIGKILL) at random moments of a long delete and paste, then recover: the file
# is always as before or as after the edit. Ctrl+C and SIGTERM: the stated line and 130 / 143,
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

# edit NAME...: the uninterrupted results of the two edits
cp "$T/orig.wav" "$T/del.wav" && "$BIN" delete "$T/del.wav" $L $R >/dev/null || fail=1
cp "$T/orig.wav" "$T/paste.wav" && "$BIN" paste "$T/paste.wav" $P $P >/dev/null || fail=1
check "the edits change the file" bash -c "! '$WC' same '$T/orig.wav' '$T/del.wav' 2>/dev/null && ! '$WC' same '$T/orig.wav' '$T/paste.wav' 2>/dev/null"

run_killed() { # edit args..., killed after a random delay
    cp "$T/orig.wav" "$T/x.wav"
    "$BIN" "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 400)))"
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
}
for i in 1 2 3 4 5 6; do
    run_killed delete "$T/x.wav" $L $R
    "$BIN" recover "$T/x.wav" >"$T/out" || { echo "FAIL: recover after a killed delete"; fail=1; }
    check "killed delete $i is before or after" bash -c "cmp -s '$T/x.wav' '$T/orig.wav' || '$WC' same '$T/x.wav' '$T/del.wav'"
    run_killed paste "$T/x.wav" $P $P
    "$BIN" recover "$T/x.wav" >"$T/out" || { echo "FAIL: recover after a killed paste"; fail=1; }
    check "killed paste $i is before or after" bash -c "cmp -s '$T/x.wav' '$T/orig.wav' || '$WC' same '$T/x.wav' '$T/paste.wav'"
done
check "no journal is left" [ -z "$(ls "$T/state" | grep journal)" ]
out=$("$BIN" recover "$T/x.wav")
check "recover with nothing to do" [ $? -eq 0 ]
check "recover says there was nothing" [ "$out" = "$(realpath "$T/x.wav") に中断された編集はありません" ]

catches() { # PID SIG: the process has a handler for the signal
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && (((0x$mask >> ($(kill -l "$2") - 1)) & 1))
}
# stop_running PID SIG: SIG 50 ms into the edit. On a busy machine the tool may not have started
# yet: the signal must find its handler.
stop_running() {
    for _ in $(seq 1 1000); do catches "$1" "$2" && break; sleep 0.01; done
    sleep 0.05
    kill -"$2" "$1"
}

# A journal whose file was changed by someone else, or is gone, is never applied: reported, kept.
interrupted() { # a delete of x.wav stopped by SIGINT part way (retried until it was)
    for _ in 1 2 3 4 5; do
        cp "$T/orig.wav" "$T/x.wav"
        "$BIN" delete "$T/x.wav" $L $R >/dev/null 2>&1 &
        local pid=$!
        stop_running $pid INT
        wait $pid
        "$BIN" info "$T/x.wav" | grep -q '^interrupted:' && return 0
        "$BIN" recover "$T/x.wav" >/dev/null
    done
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
else
    echo "FAIL: no delete could be stopped part way"
    fail=1
fi
if interrupted; then
    cp "$T/orig.wav" "$T/x.wav" # the same inode, header and length: only the samples tell
    out=$("$BIN" recover "$T/x.wav")
    check "a journal of a file put back as it was is refused" [ $? -eq 1 ]
    check "the file put back is left as it is" same "$T/x.wav" "$T/orig.wav"
fi
if interrupted; then
    rm "$T/x.wav"
    err=$("$BIN" recover "$T/x.wav" 2>&1)
    check "a gone file's journal is reported" grep -q '見つからないため、その中断された編集の記録は適用せず' <<<"$err"
    check "and kept aside" [ -z "$(ls "$T/state" | grep 'journal$')" ]
fi

# Ctrl+C and SIGTERM: stopped at the next safe point (or done), a line saying which, 128 + signal.
for sig in INT TERM; do
    want=$([ $sig = INT ] && echo 130 || echo 143)
    cp "$T/orig.wav" "$T/y.wav"
    "$BIN" delete "$T/y.wav" $L $R >/dev/null 2>"$T/err" &
    pid=$!
    stop_running $pid $sig
    wait $pid
    rc=$?
    check "SIG$sig gives $want (got $rc)" [ $rc -eq $want ]
    err=$(cat "$T/err")
    case "$err" in
    *"編集を中断しました。編集は完了していません。次にこのファイルを開くときに完了します"*)
        cp "$T/y.wav" "$T/y-before-info.wav"
        info=$("$BIN" info "$T/y.wav")
        check "info tells of the unfinished delete" grep -q '^interrupted: delete' <<<"$info"
        check "info changes nothing" same "$T/y.wav" "$T/y-before-info.wav"
        out=$("$BIN" recover "$T/y.wav")
        check "recover completes the delete" same_wave "$T/y.wav" "$T/del.wav"
        check "recover says so" grep -q '続きを行って完了しました' <<<"$out"
        ;;
    *"ファイルは変更されていません"*)
        check "a delete stopped before it began leaves the file" same "$T/y.wav" "$T/orig.wav" ;;
    *"その前に編集は完了しました"*)
        check "a delete done before the stop is done" same_wave "$T/y.wav" "$T/del.wav" ;;
    *)
        echo "FAIL: SIG$sig: unexpected message: $err"
        fail=1 ;;
    esac
done
exit $fail
