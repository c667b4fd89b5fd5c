#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks: each bench/*_bench.sh prints its own figures.
set -uo pipefail
cd "$(dirname "$0")/.."
# QORIN_BIN may name another build folder's bin/ (a Release tree of your own); build/bin otherwise.
export QORIN_BIN=${QORIN_BIN:-$PWD/build/bin}
for b in bench/*_bench.sh; do
    [ -e "$b" ] || continue
    echo "== $(basename "$b" .sh)"
    bash "$b" || echo "($b failed)"
done
