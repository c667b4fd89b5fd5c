#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Store benchmarks: the cost of opening (the same for 1 MiB and 2 GiB) and of the header rewrite
# after every WriteData.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of the benchmarks}
[ -x "$BIN/store_bench" ] || { echo "store_bench: $BIN/store_bench is missing; build first" >&2; exit 1; }
exec "$BIN/store_bench"
