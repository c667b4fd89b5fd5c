# SPDX-License-Identifier: MIT
# Sourced by the shell benchmarks: the work folder, 44.1 kHz 16-bit stereo test files and timing.
# Expects BIN (the built programs); the files need B (bytes per frame), RATE and SEC (frames).

# bench_start NAME PREFIX TOOL...: stops unless every TOOL is built; makes the work folder W
# (removed at exit) with the state folder in it.
bench_start() {
    local name=$1 prefix=$2 t
    shift 2
    for t in "$@"; do
        [ -x "$BIN/$t" ] || { echo "$name: $BIN/$t is missing; build first" >&2; exit 1; }
    done
    BENCH_NAME=$name
    W=$(mktemp -d -p "${QORIN_BENCH_DIR:-${TMPDIR:-/tmp}}" "$prefix-XXXXXX") || exit 1
    trap 'rm -rf "$W"' EXIT
    export QORIN_STATE_DIR=$W/state
}

byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
header58() { # data bytes
    printf 'RIFF'; le32 $((50 + $1)); printf 'WAVEfmt '; le32 18
    le16 1; le16 2; le32 $RATE; le32 $((B * RATE)); le16 $B; le16 16; le16 0
    printf 'fact'; le32 4; le32 $(($1 / B)); printf 'data'; le32 "$1"
}
# bench_files DATA: $W/base.wav of DATA bytes of noise and $W/clip.wav of 10 s.
bench_files() {
    { header58 "$1"; head -c "$1" /dev/urandom; } >"$W/base.wav"
    { header58 $((10 * SEC * B)); head -c $((10 * SEC * B)) /dev/urandom; } >"$W/clip.wav"
}

now() { echo "${EPOCHREALTIME/./}"; } # microseconds
# median: the middle of the numbers on stdin, one or more a line, blank ones passed over.
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }

# bench_run NAME CMD...: appends the microseconds of CMD to T_NAME. A run of $EDIT goes under
# peak_rss (the fork it adds is on every side that runs qorin-edit): RUN_KIB is its peak resident
# memory in KiB and K_NAME the largest of NAME's; RUN_KIB is empty for other commands.
bench_run() {
    local name=$1 t0 t1 wrap=()
    shift
    [ "$1" = "${EDIT:-}" ] && wrap=("$BIN/peak_rss")
    t0=$(now)
    "${wrap[@]}" "$@" >/dev/null 2>"$W/err" || {
        cat "$W/err" >&2
        echo "$BENCH_NAME: failed: $*" >&2
    }
    t1=$(now)
    eval "T_$name+=\" $((t1 - t0))\""
    RUN_KIB=
    [ ${#wrap[@]} -gt 0 ] && RUN_KIB=$(awk '/^peak_rss_kib/ { print $2 }' "$W/err")
    [ -n "$RUN_KIB" ] && eval "K_$name=\$(( \${K_$name:-0} > RUN_KIB ? \${K_$name:-0} : RUN_KIB ))"
    return 0
}

# A process's CPU ticks (user + system); wait_idle PID waits, for two minutes at most, until they
# have not grown for two seconds.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null; }
wait_idle() {
    local last now same=0
    last=$(ticks "$1")
    for _ in $(seq 480); do
        sleep 0.25
        now=$(ticks "$1")
        if [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ $same -ge 8 ] && return 0
        else
            same=0
        fi
        last=$now
    done
    return 1
}
