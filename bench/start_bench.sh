#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The editor's start beside the floor of a Qt program: `qorin FILE` (1.9 GiB of 44.1 kHz 16-bit
# stereo noise) and `qorin` to a drawn window (the waveform's first paint; without a file the MDI
# area's), beside bench/empty_window (an empty Qt main window with an MDI area, the same build),
# under an Xvfb of its own. Each program ends itself once drawn (QORIN_BENCH_DRAWN) and prints the
# milliseconds from its exec (bench/exec_mark). Median of RUNS, the two in turn first: warm; cold
# (the page cache dropped before each start, root only); the first start with a new HOME (no
# settings, no caches, no state folder of its own: every XDG folder new). Then resident memory:
# the peak (VmHWM) of qorin with the file once its summary is built and it is idle, beside the
# empty window's. Aims: at most 15 ms over the empty window (each setting), at most 10 MiB over
# its memory.
# Env: QORIN_BIN, QORIN_BENCH_RUNS (default 5), QORIN_BENCH_CACHES (default "warm cold newhome";
# cold only as root), QORIN_BENCH_DIR (where the wave file goes).
set -uo pipefail
BIN=$(cd "${QORIN_BIN:?set QORIN_BIN to the folder of qorin}" && pwd) # each start runs in another folder
RUNS=${QORIN_BENCH_RUNS:-5}
for t in qorin empty_window exec_mark; do
    [ -x "$BIN/$t" ] || { echo "start_bench: $BIN/$t is missing; build first"; exit 1; }
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "start_bench: $tool is missing (./qorin.sh bench installs it)"; exit 0; }
done
WAIT_TRIES=200
source "$(dirname "$0")/../tests/support/xvfb.sh"
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
start_xvfb 1280x1024 || { echo "start_bench: no X server could be started"; exit 0; }
FILES=$(mktemp -d -p "${QORIN_BENCH_DIR:-${TMPDIR:-/tmp}}" qorin-start-XXXXXX) || exit 1
trap 'rm -rf "$FILES"; cleanup' EXIT
B=4 RATE=44100 SEC=44100
DATA=$((1945 * 1024 * 1024))
{ header58 $DATA; head -c $DATA /dev/urandom; } >"$FILES/big.wav"
sync

CACHE=warm
COLD_OK=1
{ sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null || COLD_OK=0
home() { # a new HOME with every XDG folder in it
    local h
    h=$(mktemp -d -p "$WORK" home-XXXXXX)
    mkdir -p "$h/run" && chmod 700 "$h/run"
    echo "$h"
}
# drawn NAME PROGRAM ARGS...: appends the milliseconds to the window drawn to T_NAME
drawn() {
    local name=$1 h=$HOME_FIXED out
    shift
    [ "$CACHE" = newhome ] && h=$(home)
    [ "$CACHE" = cold ] && sync && echo 3 >/proc/sys/vm/drop_caches
    out=$(cd "$WORK" && HOME=$h XDG_CONFIG_HOME=$h/config XDG_CACHE_HOME=$h/cache \
        XDG_STATE_HOME=$h/state XDG_DATA_HOME=$h/data XDG_RUNTIME_DIR=$h/run \
        QORIN_BENCH_DRAWN=1 timeout 60 "$BIN/exec_mark" "$@" 2>&1 | awk '/^drawn_ms/ { print $2 }')
    [ -n "$out" ] || { echo "start_bench: $* did not draw" >&2; out=0; }
    eval "T_$name+=\" $out\""
}
unset QORIN_STATE_DIR
HOME_FIXED=$(home)
med() { local v="T_$1"; tr ' ' '\n' <<<"${!v:-}" | grep . | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

CACHES=${QORIN_BENCH_CACHES:-warm cold newhome}
[ $COLD_OK = 1 ] || CACHES=${CACHES//cold/}
for CACHE in $CACHES; do
    for v in $(compgen -v T_); do unset "$v"; done
    # One start of each first, not counted: the file's summary is cached in the fixed HOME.
    [ "$CACHE" = warm ] && drawn x "$BIN/qorin" "$FILES/big.wav" && drawn x "$BIN/empty_window"
    for r in $(seq "$RUNS"); do
        if [ $((r % 2)) = 1 ]; then
            drawn file "$BIN/qorin" "$FILES/big.wav"; drawn floor "$BIN/empty_window"; drawn none "$BIN/qorin"
        else
            drawn none "$BIN/qorin"; drawn floor "$BIN/empty_window"; drawn file "$BIN/qorin" "$FILES/big.wav"
        fi
    done
    f=$(med floor)
    printf '%-8s empty window %7.1f ms  qorin FILE %7.1f ms (%+.1f)  qorin %7.1f ms (%+.1f)  aim +15 ms; load average %s\n' \
        "$CACHE" "$f" "$(med file)" "$(awk -v a="$(med file)" -v b="$f" 'BEGIN { print a - b }')" \
        "$(med none)" "$(awk -v a="$(med none)" -v b="$f" 'BEGIN { print a - b }')" "$(cut -d' ' -f1 /proc/loadavg)"
done

# Resident memory: each program left running until it is idle, then its VmHWM.
hwm() { # PROGRAM ARGS...: its VmHWM in KiB once idle
    (cd "$WORK" && HOME=$HOME_FIXED XDG_CONFIG_HOME=$HOME_FIXED/config \
        XDG_CACHE_HOME=$HOME_FIXED/cache XDG_RUNTIME_DIR=$HOME_FIXED/run exec "$@") >/dev/null 2>&1 &
    local pid=$!
    PIDS+=($pid)
    wait_for test -e "/proc/$pid/status"
    wait_idle "$pid"
    awk '/VmHWM/ { print $2 }' "/proc/$pid/status"
    kill "$pid"
    wait "$pid" 2>/dev/null
}
q=$(hwm "$BIN/qorin" "$FILES/big.wav")
e=$(hwm "$BIN/empty_window")
printf 'resident memory (VmHWM, idle): empty window %d KiB, qorin with the 1.9 GiB file %d KiB (%+d KiB; aim +10240)\n' \
    "$e" "$q" $((q - e))
