#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The crash harness's power cuts with torn units (512-byte sectors, 4 KiB pages), many seeds: each
# row of TornPowerCutTest (a paste into the middle of the file, the tail side and the shorter
# side) at each unit, in parallel, SEEDS cuts each (default 2000; the suite runs a few). Prints
# the clean count of each; any cut that left the file neither as before nor as after the edit is
# a failure of the test, with its seed and the op it fell at.
# Usage: QORIN_BIN=build/bin bench/power_cut.sh [SEEDS]
set -uo pipefail
BIN=${QORIN_BIN:-$(dirname "$0")/../build/bin}
SEEDS=${1:-2000}
[ -x "$BIN/test_document" ] || { echo "power_cut: no $BIN/test_document" >&2; exit 1; }
LOG=$(mktemp -d)
trap 'rm -rf "$LOG"' EXIT
pids=()
for row in PasteInTheMiddle_ PasteInTheMiddleShorterSide_; do
    for unit in 512 4096; do
        QORIN_POWER_CUT_SEEDS=$SEEDS "$BIN/test_document" \
            --gtest_filter="Rows/TornPowerCutTest.*/$row$unit" >"$LOG/$row$unit" 2>&1 &
        pids+=($!)
    done
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
grep -h 'power cuts clean' "$LOG"/* | sort
if [ $status -ne 0 ]; then
    grep -h -B3 -A12 'Failure' "$LOG"/* | head -200
fi
exit $status
