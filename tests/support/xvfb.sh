# SPDX-License-Identifier: MIT
# Sourced by the scripts that drive qorin under a virtual X server of their own (bash).
# Gives WORK (a temporary folder), PIDS (processes ended at exit; both go in an EXIT trap),
# wait_for, start_xvfb and xvfb_or_skip.
WORK=$(mktemp -d)
PIDS=()
cleanup() {
    # Only those still running: the number of one that has ended may be another process's now.
    local running=" $(jobs -pr | tr '\n' ' ') "
    for pid in "${PIDS[@]}"; do
        [[ $running == *" $pid "* ]] && kill "$pid" 2>/dev/null
    done
    for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null; done
    rm -rf "$WORK"
}
trap cleanup EXIT

# Waits for a command to succeed: WAIT_TRIES tenths of a second at most (default 100, ~10 s).
wait_for() {
    for _ in $(seq "${WAIT_TRIES:-100}"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# start_xvfb WIDTHxHEIGHT [LOG]: Xvfb at 96 dpi, its display exported, and qorin's per-user
# folders inside WORK. Fails when no server came up (its errors are in LOG).
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 "$1x24" -dpi 96 -nolisten tcp 3>"$WORK/display" 2>"${2:-/dev/null}" &
    PIDS+=($!)
    wait_for test -s "$WORK/display" || return 1
    export DISPLAY=":$(head -n1 "$WORK/display")"
    export QORIN_STATE_DIR="$WORK/state" XDG_RUNTIME_DIR="$WORK/run" XDG_CONFIG_HOME="$WORK/config"
    export XDG_CACHE_HOME="$WORK/cache"
    mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    unset QT_QPA_PLATFORM
}

# xvfb_or_skip WIDTHxHEIGHT: start_xvfb, logging to WORK, or exit 77 (skipped) when Xvfb or
# xdotool is not installed or no server could be started.
xvfb_or_skip() {
    if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
        echo "SKIP: Xvfb or xdotool is not installed (./qorin.sh test installs them)"
        exit 77
    fi
    if ! start_xvfb "$1" "$WORK/xvfb.log"; then
        echo "SKIP: no X server could be started: $(head -c 300 "$WORK/xvfb.log")"
        exit 77
    fi
}
