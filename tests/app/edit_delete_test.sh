#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End to end under a virtual X server: start qorin, hand it a file with `qorin --open`, place a
# selection with the mouse on the waveform, press Delete and check the file on disk.
# Exit 77 (skipped) only when no X server can be started.
set -uo pipefail
BIN=${QORIN_BIN:?QORIN_BIN not set}
HERE=$(cd "$(dirname "$0")" && pwd)

source "$HERE/../support/xvfb.sh"

fail() {
    echo "FAIL: $*"
    if [ -n "${QORIN_E2E_SHOT:-}" ] && command -v xwd >/dev/null; then
        xwd -root -silent > "$WORK/shot.xwd" && python3 "$HERE/xwd_to_png.py" "$WORK/shot.xwd" "$QORIN_E2E_SHOT"
    fi
    [ -f "$WORK/qorin.log" ] && sed 's/^/qorin: /' "$WORK/qorin.log"
    exit 1
}

xvfb_or_skip 1024x768

# A 16-bit mono file whose every sample holds its frame number.
FRAMES=20000
python3 - "$WORK/e2e.wav" "$FRAMES" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
data = b''.join(struct.pack('<h', i) for i in range(n))
hdr = (b'RIFF' + struct.pack('<I', 50 + len(data)) + b'WAVE' + b'fmt ' +
       struct.pack('<IHHIIHHH', 18, 1, 1, 44100, 88200, 2, 16, 0) +
       b'fact' + struct.pack('<II', 4, n) + b'data' + struct.pack('<I', len(data)))
assert len(hdr) == 58
open(path, 'wb').write(hdr + data)
PY

cd "$WORK"
"$BIN/qorin" > "$WORK/qorin.log" 2>&1 &
QORIN_PID=$!
PIDS+=($QORIN_PID)
wait_for xdotool search --name '^Qorin$' || fail "the main window titled Qorin did not appear"

# A second qorin hands the file to the first one and ends.
timeout 20 "$BIN/qorin" --open e2e.wav || fail "qorin --open did not hand the file over"
wait_for xdotool search --name '^Qorin - e2e.wav$' || fail "the file's window did not open"
[ "$(xdotool search --name '^Qorin' | wc -l)" -ge 1 ] || fail "no main window"

# No window manager: the main window sits at 0,0 and the child window at the top left of its
# client area: the waveform begins near x 150 and covers y 80..320. A left click makes a 10-frame
# selection, a right-button drag moves its Right marker 150 columns on (1 frame per column at
# zoom 1), so 150 frames go.
# Under a loaded machine the new window may not take the first click yet (a press on an
# inactive view only activates it); when nothing was deleted the sequence is tried again.
select_and_delete() {
    xdotool mousemove 200 200 click 1
    sleep 0.3
    xdotool mousemove 200 200 mousedown 3 mousemove 260 200 mousemove 320 200 mousemove 350 200 mouseup 3
    sleep 0.3
    xdotool key Delete
}

# The delete may move either side of the selection: the samples are found by walking the chunks,
# as any reader does (a padding chunk may come before the data).
check_file() {
    python3 - "$WORK/e2e.wav" "$FRAMES" "$WORK/offset" <<'PY'
import struct, sys, time
path, n, offset_file = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def chunks(data):
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', 'not a wave file'
    riff, = struct.unpack('<I', data[4:8])
    assert riff == len(data) - 8, (riff, len(data))
    found, pos = {}, 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        assert pos + 8 + size <= len(data), ('chunk past the end', cid, pos)
        found.setdefault(cid, (pos + 8, size))
        pos += 8 + size + (size & 1)
    assert pos >= len(data), ('bytes after the last chunk', pos)
    return found
for _ in range(50):
    data = open(path, 'rb').read()
    try:
        found = chunks(data)
        if found[b'data'][1] < 2 * n:
            break
    except (AssertionError, KeyError, struct.error):
        pass  # read while the header was being rewritten
    time.sleep(0.1)
else:
    found = chunks(data)  # a file left invalid fails here
    sys.exit(3)  # nothing deleted yet
at, size = found[b'data']
frames, = struct.unpack('<I', data[found[b'fact'][0]:found[b'fact'][0] + 4])
assert list(found)[:2] == [b'fmt ', b'fact'], list(found)
assert set(found) <= {b'fmt ', b'fact', b'JUNK', b'data'}, list(found)
samples = struct.unpack('<%dh' % (size // 2), data[at:at + size])
assert frames == len(samples), (frames, len(samples))
left = next(i for i, s in enumerate(samples) if s != i)
right = samples[left]
gone = right - left
assert gone == 150, (left, right)
assert list(samples[left:]) == list(range(right, n)), 'tail is not the old tail'
open(offset_file, 'w').write('%d\n' % at)
print('deleted frames %d..%d (%d frames), %d left, samples at %d' % (left, right, gone, len(samples), at))
PY
}

for attempt in 1 2 3; do
    select_and_delete
    check_file
    rc=$?
    [ $rc -eq 0 ] && break
    [ $rc -eq 3 ] || fail "the file on disk is not the ramp with one stretch deleted"
    [ $attempt -lt 3 ] || fail "Delete did not change the file"
    echo "nothing deleted on attempt $attempt; trying again"
done

if [ -n "${QORIN_E2E_SHOT:-}" ] && command -v xwd >/dev/null; then
    xwd -root -silent > "$WORK/shot.xwd" && python3 "$HERE/xwd_to_png.py" "$WORK/shot.xwd" "$QORIN_E2E_SHOT"
fi

# While the window holds the file, qorin-edit info reads it past the lock and says so; a writing
# command is still refused.
"$BIN/qorin-edit" info "$WORK/e2e.wav" > "$WORK/held.txt" || fail "qorin-edit info of the held file failed"
grep -qx 'held: yes' "$WORK/held.txt" || fail "qorin-edit info: $(tr '\n' ' ' < "$WORK/held.txt")"
grep -qx 'frames: 19850' "$WORK/held.txt" || fail "qorin-edit info: $(tr '\n' ' ' < "$WORK/held.txt")"
grep -qx "data_offset: $(cat "$WORK/offset")" "$WORK/held.txt" || fail "qorin-edit info: $(tr '\n' ' ' < "$WORK/held.txt")"
if "$BIN/qorin-edit" delete "$WORK/e2e.wav" 0 1 2>/dev/null; then fail "delete of a held file ran"; fi

# The editor holds its files unshared; once it has gone, qorin-edit reads the same header.
kill "$QORIN_PID" && wait "$QORIN_PID" 2>/dev/null
"$BIN/qorin-edit" info "$WORK/e2e.wav" > "$WORK/info.txt" || fail "qorin-edit info failed"
grep -qx 'frames: 19850' "$WORK/info.txt" || fail "qorin-edit info: $(tr '\n' ' ' < "$WORK/info.txt")"
echo "PASS"
