#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The sample formats side by side: files of 16-bit, 24-bit, float32 and float64 stereo samples of
# the same byte length, and on each the same byte ranges (whole frames of every format) deleted
# near the end and near the start, pasted in (a copy of the file's own frames) and copied to a new
# file, by qorin-edit --no-undo; then the column-cache refill and the summary's build per byte
# (bench/formats_draw). Prints each figure, its ratio to the 16-bit file's and the peak memory.
# Median of RUNS runs, the formats taking turns within a run; warm page cache.
# Env: QORIN_BENCH_MB (file size, default 256), QORIN_BENCH_RUNS (default 5), QORIN_BENCH_DIR.
set -uo pipefail
BIN=${QORIN_BIN:?set QORIN_BIN to the folder of qorin-edit}
EDIT=$BIN/qorin-edit
MB=${QORIN_BENCH_MB:-256}
RUNS=${QORIN_BENCH_RUNS:-5}
. "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
bench_start formats_bench qorin-formats qorin-edit formats_draw peak_rss
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

FORMATS="pcm16 pcm24 float32 float64"
declare -A FB=([pcm16]=4 [pcm24]=6 [float32]=8 [float64]=16)
DATA=$((MB * 1024 * 1024 / 48 * 48)) # whole frames of every format
for f in $FORMATS; do
    "$BIN/formats_draw" make "$W/$f.wav" "$f" "$MB" || { echo "cannot write $f" >&2; exit 1; }
done
# Byte ranges, multiples of 48: [a, b) of the data as frames of format f.
frames() { echo $(($1 / 48 * 48 / FB[$2])); }
at() { frames $((DATA * $1 / 100)) "$2"; }

# cpu NAME: adds the processor time of the run just done (from peak_rss) to C_NAME.
cpu() { eval "C_$1+=\" \$(awk '/^cpu_us/ { print \$2 }' \"\$W/err\")\""; }
edit() { # op format: one timed run on a fresh copy
    local op=$1 f=$2 file=$W/w-$2.wav
    cp "$W/$f.wav" "$file"
    sync
    case $op in
    delete_end) bench_run "${op}_$f" "$EDIT" delete "$file" "$(at 90 "$f")" "$(at 95 "$f")" --no-undo ;;
    delete_start) bench_run "${op}_$f" "$EDIT" delete "$file" "$(at 1 "$f")" "$(at 6 "$f")" --no-undo ;;
    paste)
        "$EDIT" copy "$file" "$(at 10 "$f")" "$(at 14 "$f")" >/dev/null
        bench_run "${op}_$f" "$EDIT" paste "$file" "$(at 50 "$f")" "$(at 50 "$f")" --no-undo
        ;;
    copy_to)
        rm -f "$W/c.wav"
        bench_run "${op}_$f" "$EDIT" copy-to "$file" "$(at 20 "$f")" "$(at 60 "$f")" "$W/c.wav"
        ;;
    esac
    cpu "${op}_$f"
    rm -f "$file"
}

OPS="delete_end delete_start paste copy_to"
for ((r = 0; r < RUNS; ++r)); do
    for op in $OPS; do
        for f in $FORMATS; do
            edit "$op" "$f"
        done
    done
done

echo "files: $((DATA / 1048576)) MiB of stereo samples in each format, $RUNS runs, median"
echo "edits (the same bytes in every format; elapsed and processor time, ratio to pcm16, aim"
echo "<= 1.10):"
for op in $OPS; do
    eval "base=\$(median <<<\"\$T_${op}_pcm16\")"
    eval "cbase=\$(median <<<\"\$C_${op}_pcm16\")"
    for f in $FORMATS; do
        eval "t=\$(median <<<\"\$T_${op}_$f\")"
        eval "c=\$(median <<<\"\$C_${op}_$f\")"
        eval "k=\${K_${op}_$f:-0}"
        printf '  %-13s %-8s %9.1f ms %s  cpu %8.1f ms %s  peak %6d KiB\n' "$op" "$f" \
            "$(awk -v u="$t" 'BEGIN { print u / 1000 }')" "$(ratio "$t" "$base")" \
            "$(awk -v u="$c" 'BEGIN { print u / 1000 }')" "$(ratio "$c" "$cbase")" "$k"
    done
done

echo "drawing, per MiB of samples (ratio to pcm16, aim <= 1.30):"
declare -A D
KEYS="refill_500_ms_per_mib refill_500_cpu_ms_per_mib refill_50_ms_per_mib
      refill_50_cpu_ms_per_mib summary_ms_per_mib summary_cpu_ms_per_mib"
for ((r = 0; r < RUNS; ++r)); do
    for f in $FORMATS; do
        out=$("$BIN/formats_draw" draw "$W/$f.wav" 2>&1)
        for key in $KEYS peak_rss_kib; do
            D[$key,$f]+=" $(awk -v k="$key:" '$1 == k { print $2 }' <<<"$out")"
        done
    done
done
for key in $KEYS; do
    base=$(median <<<"${D[$key,pcm16]}")
    for f in $FORMATS; do
        v=$(median <<<"${D[$key,$f]}")
        printf '  %-26s %-8s %8s ms  %s\n' "$key" "$f" "$v" "$(ratio "$v" "$base")"
    done
done
for f in $FORMATS; do
    printf '  peak memory of the drawing run, %-8s %6s KiB\n' "$f" \
        "$(tr ' ' '\n' <<<"${D[peak_rss_kib,$f]}" | sort -n | tail -1)"
done
