# SPDX-License-Identifier: MIT
# Sourced by the script tests: a work folder T (removed at exit), the verdict `fail` that
# `check` sets, `running`, and little-endian byte writers for wave headers.
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail=0
check() { # description, then a command that must succeed
    local what=$1
    shift
    if ! "$@"; then
        echo "FAIL: $what"
        fail=1
    fi
}

# running PID: PID is a background job of this shell that has not ended. Only such a job may be
# signalled: once a job has ended its number is free, and on a busy machine another process,
# maybe another test's, soon has it.
running() { jobs -pr | grep -qx "$1"; }

byte() { printf "\\$(printf '%03o' "$1")"; }
le16() { byte $(($1 & 255)); byte $((($1 >> 8) & 255)); }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
