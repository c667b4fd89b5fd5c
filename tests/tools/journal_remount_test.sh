#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A disk that comes back under another device number: an ext4 image holding a file whose delete
# was stopped part way is attached to another loop device, at the same mount point or at another.
# recover FILE and recover without FILE find the journal by the file's path or inode and finish
# the delete. Root only (loop devices and mounts).
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
[ "$(id -u)" -eq 0 ] || exit 77
for tool in python3 mkfs.ext4 losetup mount umount; do
    command -v $tool >/dev/null || exit 77
done
. "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state
WC=${QORIN_BIN}/wave_content
IMG=$T/disk.img
LOOPS=()
cleanup() {
    for m in "$T/mnt" "$T/mnt2"; do mountpoint -q "$m" 2>/dev/null && umount "$m"; done
    for l in "${LOOPS[@]}"; do losetup -d "$l" 2>/dev/null; done
    rm -rf "$T"
}
trap cleanup EXIT
truncate -s 160M "$IMG" && mkfs.ext4 -q -F "$IMG" || exit 77
mkdir -p "$T/mnt" "$T/mnt2"
# attach MOUNTPOINT: the image on a loop device it is not on yet, mounted there
attach() {
    local l
    l=$(losetup -f --show "$IMG") || return 1
    LOOPS+=("$l")
    mount "$l" "$1"
}
detach() { # MOUNTPOINT: unmounted, its loop device let go
    local l
    l=$(findmnt -n -o SOURCE "$1")
    umount "$1" && losetup -d "$l"
}

python3 - "$T/orig.wav" 96 <<'PY'
import os, struct, sys
n = int(sys.argv[2]) * 1048576
h = (b"RIFF" + struct.pack("<I", 50 + n) + b"WAVEfmt "
     + struct.pack("<IHHIIHHH", 18, 1, 2, 44100, 176400, 4, 16, 0)
     + b"fact" + struct.pack("<II", 4, n // 4) + b"data" + struct.pack("<I", n))
with open(sys.argv[1], "wb") as f:
    f.write(h + os.urandom(n))
PY
L=$((12582912 - 22050)) R=$((12582912 + 22050))
cp "$T/orig.wav" "$T/del.wav" && "$BIN" delete --no-undo "$T/del.wav" $L $R >/dev/null || fail=1

# stopped FILE: a delete of FILE stopped by Ctrl+C once it has moved its first block; the move
# stops at its next checkpoint, the journal left for the next open.
stopped() {
    cp "$T/orig.wav" "$1"
    coproc EDIT { exec "$BIN" delete --no-undo --messages "$1" $L $R; }
    local pid=$EDIT_PID line
    while IFS= read -r line <&"${EDIT[0]}"; do
        case $line in *...1MB) kill -INT "$pid"; break ;; esac
    done
    wait "$pid"
    local rc=$?
    [ $rc -eq 130 ] && "$BIN" info "$1" | grep -q '^interrupted: delete'
}

# recover_finishes DESCRIPTION FILE [recover's arguments...]
recover_finishes() {
    local what=$1 file=$2 out rc
    shift 2
    out=$("$BIN" recover "$@" 2>&1)
    rc=$?
    check "$what: status 0 (got $rc: $out)" [ $rc -eq 0 ]
    check "$what: says the delete is finished" grep -q '続きを行って完了しました' <<<"$out"
    check "$what: the file is as the delete leaves it" "$WC" same "$file" "$T/del.wav"
    check "$what: no journal left" [ -z "$(ls "$T/state" | grep journal)" ]
}

for how in file all elsewhere; do
    rm -f "$T/state"/edit-*
    attach "$T/mnt" || exit 77
    if ! stopped "$T/mnt/x.wav"; then
        echo "FAIL: $how: the delete did not stop part way"
        fail=1
        detach "$T/mnt"
        continue
    fi
    # The same image on another loop device while the first one is still attached: another
    # device number for certain.
    umount "$T/mnt"
    if [ $how = elsewhere ]; then
        attach "$T/mnt2" || exit 1
        recover_finishes "mounted elsewhere" "$T/mnt2/x.wav" "$T/mnt2/x.wav"
        detach "$T/mnt2"
    else
        attach "$T/mnt" || exit 1
        if [ $how = file ]; then
            recover_finishes "recover FILE" "$T/mnt/x.wav" "$T/mnt/x.wav"
        else
            recover_finishes "recover" "$T/mnt/x.wav"
        fi
        detach "$T/mnt"
    fi
    for l in "${LOOPS[@]}"; do losetup -d "$l" 2>/dev/null; done
    LOOPS=()
done
exit $fail
