#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The waveform view: one column cache refill of a 1 GiB stereo file at zoom -500 in a 1920-column
# view against a plain pread of the same bytes, and a repaint that needs no refill.
set -uo pipefail
BIN=${QORIN_BIN:-$(dirname "$0")/../build/bin}
WORK=$(mktemp -d "${QORIN_BENCH_DIR:-/tmp}/qorin-view-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$BIN/view_bench" "$WORK"
