#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The undo data of a recording: the save before each buffer, against the buffer's duration.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of the benchmarks}
[ -x "$BIN/record_undo" ] || { echo "record_undo: $BIN/record_undo is missing; build first" >&2; exit 1; }
exec "$BIN/record_undo"
