#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Under a virtual X server: a large file handed to qorin gets its window at once, before the
# summary behind its overview is done (the summary's cache file is not there yet), and the
# summary then completes (its cache file appears in the state folder).
# Exit 77 (skipped) only when no X server can be started.
set -uo pipefail
BIN=${QORIN_BIN:?QORIN_BIN not set}
HERE=$(cd "$(dirname "$0")" && pwd)

source "$HERE/../support/xvfb.sh"

fail() {
    echo "FAIL: $*"
    [ -f "$WORK/qorin.log" ] && sed 's/^/qorin: /' "$WORK/qorin.log"
    exit 1
}

xvfb_or_skip 1024x768

# 1 GiB of 16-bit stereo samples on disk (not a sparse hole), its pages dropped from the cache so
# that the summary reads from the disk: beside the build tree, since the temporary folder may be a
# small tmpfs.
BIG=$(mktemp -d -p "$BIN/..") || fail "no folder beside the build tree"
trap 'cleanup; rm -rf "$BIG"' EXIT
if [ "$(df --output=avail -k "$BIG" | tail -1)" -lt $((1200 * 1024)) ]; then
    echo "SKIP: the test file needs 1.2 GiB free beside the build tree"
    exit 77
fi
python3 - "$BIG/big.wav" $((1024 * 1024 * 1024)) <<'PY'
import os, random, struct, sys
path, n = sys.argv[1], int(sys.argv[2])
hdr = (b'RIFF' + struct.pack('<I', 50 + n) + b'WAVE' + b'fmt ' +
       struct.pack('<IHHIIHHH', 18, 1, 2, 44100, 176400, 4, 16, 0) +
       b'fact' + struct.pack('<II', 4, n // 4) + b'data' + struct.pack('<I', n))
block = random.Random(7).randbytes(1 << 20)
with open(path, 'wb') as f:
    f.write(hdr)
    for _ in range(n >> 20):
        f.write(block)
    f.flush()
    os.fsync(f.fileno())
    os.posix_fadvise(f.fileno(), 0, 0, os.POSIX_FADV_DONTNEED)
PY
[ -s "$BIG/big.wav" ] || fail "could not write the test file"

cd "$BIG"
"$BIN/qorin" big.wav > "$WORK/qorin.log" 2>&1 &
PIDS+=($!)
# The cache file holds the summary while it is made; its header names it only once it is whole.
summary_cached() {
    local f
    f=$(compgen -G "$XDG_CACHE_HOME/qorin/summary-*.qsum") && [ "$(head -c 7 "$f")" = QORSUM2 ]
}
for _ in $(seq 1000); do
    xdotool search --name '^Qorin - big.wav$' >/dev/null 2>&1 && break
    summary_cached && fail "the summary was done before the window appeared"
    sleep 0.02
done
xdotool search --name '^Qorin - big.wav$' >/dev/null 2>&1 || fail "the file's window did not appear"
summary_cached && fail "the summary was done when the window appeared"
# It reads the whole gigabyte from the disk: on a disk that others keep busy that took over a
# minute, so the bound is near the test's own.
WAIT_TRIES=2400 wait_for summary_cached || fail "the summary did not complete"
size=$(stat -c %s "$XDG_CACHE_HOME"/qorin/summary-*.qsum)
# 2 bytes per channel per 256 frames, a 16th of that for each coarser level, the cache's header.
[ "$size" -gt $((1024 * 1024 * 1024 / 256)) ] &&
    [ "$size" -lt $((1024 * 1024 * 1024 / 256 * 107 / 100 + 8192)) ] ||
    fail "the cache file has $size bytes"
echo "PASS"
