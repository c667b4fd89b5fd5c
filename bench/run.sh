#!/usr/bin/env bash
# Benchmarks: each bench/*_bench.sh prints its own figures.
set -uo pipefail
cd "$(dirname "$0")/.."
export QORIN_BIN=$PWD/build/bin
for b in bench/*_bench.sh; do
    [ -e "$b" ] || continue
    echo "== $(basename "$b" .sh)"
    bash "$b" || echo "($b failed)"
done
