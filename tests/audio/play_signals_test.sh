#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# qorin-edit play and signals: killed (SIGKILL) at any moment of its start, the next play still
# starts and ends; SIGTERM ends it within a second while the device is being set up, while it
# plays and once the data has been handed over, with status 0. Neither program links PortAudio,
# JACK or Berkeley DB, whose locks outlived killed processes.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
source "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state HOME=$T/home
mkdir -p "$HOME"

for prog in qorin qorin-edit; do
    libs=$(ldd "$QORIN_BIN/$prog") || { echo "FAIL: ldd $prog"; fail=1; continue; }
    check "$prog links no PortAudio, JACK or Berkeley DB" \
        bash -c '! grep -Eq "libportaudio|libjack|libdb-" <<<"$1"' _ "$libs"
done

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Waits (at most 10 s) until the condition command succeeds.
wait_until() {
    local end=$(($(now_ms) + 10000))
    until "$@"; do
        [ "$(now_ms)" -lt "$end" ] || return 1
        sleep 0.005
    done
}
# wave FILE RATE SECONDS: 16-bit stereo noise (no zero bytes) in the program's layout.
wave() {
    "$BIN" new "$1" --rate "$2" >/dev/null
    head -c $(($2 * 4 * $3)) /dev/urandom | tr '\0' '\1' >>"$1"
    "$BIN" info "$1" >/dev/null 2>&1 # takes the appended frames into the header
}
wave "$T/short.wav" 44100 1
"$BIN" new "$T/long.wav" >/dev/null
truncate -s $((58 + 600 * 176400)) "$T/long.wav"

# SIGKILL at many moments of the start, then a whole play on the null device: it must start and
# end (a lock left behind by the killed process would hang it).
deadline=$(($(now_ms) + 20000))
kills=0
for round in 1 2 3; do
    for delay in 0 0.001 0.002 0.003 0.005 0.007 0.01 0.015 0.02 0.03 0.05; do
        [ "$(now_ms)" -lt "$deadline" ] || break 2
        QORIN_AUDIO_OUTPUT=null "$BIN" play "$T/long.wav" 2>/dev/null &
        pid=$!
        sleep "$delay"
        running "$pid" && kill -KILL "$pid"
        wait "$pid" 2>/dev/null
        kills=$((kills + 1))
        if ! QORIN_AUDIO_OUTPUT=null timeout 20 "$BIN" play "$T/short.wav" 2>"$T/err"; then
            echo "FAIL: the play after a kill at $delay s (round $round) did not end well: $(cat "$T/err")"
            fail=1
            break 2
        fi
    done
done
check "at least one round of kills ($kills)" [ "$kills" -ge 11 ]

# term_within_1s NAME: sends SIGTERM to $pid and waits (5 s at most) for it to end; it must end
# within a second, with status 0. A play that has already ended by itself is not signalled.
term_within_1s() {
    local start end st=0
    start=$(now_ms)
    running "$pid" && kill -TERM "$pid"
    end=$((start + 5000))
    while running "$pid" && [ "$(now_ms)" -lt "$end" ]; do sleep 0.005; done
    local took=$(($(now_ms) - start))
    if running "$pid"; then
        kill -KILL "$pid"
        echo "FAIL: $1: still running 5 s after SIGTERM"
        fail=1
    fi
    wait "$pid" || st=$?
    check "$1: ended $took ms after SIGTERM (at most 1000)" [ "$took" -le 1000 ]
    check "$1: status $st" [ "$st" -eq 0 ]
    [ "$st" -eq 0 ] || cat "$T/err"
}

# in_syscall PATTERN: a thread of $pid other than its first is in the system call that PATTERN
# matches in /proc's syscall line: one of the device's threads. The first thread is the shell
# until the exec, and the shell opens the stderr file of `2>` the same way the file plug-in
# opens its output; a SIGTERM then comes before qorin-edit has its handler.
in_syscall() {
    local task
    for task in /proc/"$pid"/task/*; do
        [ "${task##*/}" != "$pid" ] && grep -qs "$1" "$task/syscall" && return 0
    done
    return 1
}
# The file plug-in opening its output (openat with O_WRONLY | O_CREAT | O_TRUNC).
opening_output() { in_syscall '^257 0x[0-9a-f]* 0x[0-9a-f]* 0x241 '; }

# The device's set-up: the file plug-in opens a FIFO nobody reads, which waits for a reader.
mkfifo "$T/fifo"
QORIN_AUDIO_OUTPUT="file:'$T/fifo',raw" "$BIN" play "$T/short.wav" 2>"$T/err" &
pid=$!
check "play reached the device's set-up" wait_until opening_output
term_within_1s "SIGTERM during the set-up"

# end_reader: the FIFO's reader ends once the writer has gone (or is ended after 5 s).
end_reader() {
    local end=$(($(now_ms) + 5000))
    while running "$reader" && [ "$(now_ms)" -lt "$end" ]; do sleep 0.005; done
    running "$reader" && kill "$reader"
    wait "$reader" 2>/dev/null
    rm -f "$T/out.raw"
}

# Playing: a reader takes everything from the FIFO; the 10-minute file is far from its end.
cat "$T/fifo" >"$T/out.raw" &
reader=$!
QORIN_AUDIO_OUTPUT="file:'$T/fifo',raw" "$BIN" play "$T/long.wav" 2>"$T/err" &
pid=$!
check "play sent sound" wait_until test -s "$T/out.raw"
term_within_1s "SIGTERM while playing"
end_reader

# Playing into a device that stopped taking sound: the FIFO held open, never read.
exec 3<>"$T/fifo"
QORIN_AUDIO_OUTPUT="file:'$T/fifo',raw" "$BIN" play "$T/long.wav" 2>"$T/err" &
pid=$!
# The pipe is full once the plug-in waits in a write (syscall 1) on it.
writing() { in_syscall '^1 '; }
check "the device stopped taking sound" wait_until writing
term_within_1s "SIGTERM while the device blocks"
exec 3<&-

# The data handed over: a reader at the rate of the sound has all of the one second; the grace
# buffer of silence and the drain follow.
python3 - "$T/fifo" "$T/out.raw" <<'PY' &
import sys, time
start = time.monotonic()
got = 0
with open(sys.argv[1], 'rb') as f, open(sys.argv[2], 'wb') as out:
    while True:
        b = f.read(4096)
        if not b:
            break
        out.write(b)
        out.flush()
        got += len(b)
        ahead = got / 176400 - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
PY
reader=$!
QORIN_AUDIO_OUTPUT="file:'$T/fifo',raw" "$BIN" play "$T/short.wav" --volume 100 2>"$T/err" &
pid=$!
check "all the data reached the device" \
    wait_until bash -c '[ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -ge 176400 ]' _ "$T/out.raw"
term_within_1s "SIGTERM after the data was handed over"
check "the device got the data" cmp -s -n 176280 -i 0:178 "$T/out.raw" "$T/short.wav"
end_reader

[ $fail -eq 0 ] && echo "ok"
exit $fail
