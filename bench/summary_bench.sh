#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The summary of a 1.9 GiB stereo file (QORIN_SUMMARY_MB to change): build against a sequential
# read, warm and cold; repaints while it builds; a cached open; the whole-file redraw.
set -uo pipefail
BIN=${QORIN_BIN:-$(dirname "$0")/../build/bin}
WORK=$(mktemp -d "${QORIN_BENCH_DIR:-/tmp}/qorin-summary-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$BIN/summary_bench" "$WORK" "${QORIN_SUMMARY_MB:-1900}"
