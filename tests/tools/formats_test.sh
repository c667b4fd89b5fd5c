#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files of every sample format as sox and ffmpeg write them, and as qorin-edit new makes them:
# info's format line; delete, copy-to, undo and redo; pastes into and out of 16 bits. After each
# edit sox (else ffmpeg) reads the result, and its samples are the ones expected, computed here
# from the bytes by the conversion's rules. Python's wave module reads the new files it can.
set -uo pipefail
BIN=${QORIN_BIN:?}/qorin-edit
[ -x "$BIN" ] || exit 77
. "$(dirname "$0")/../support/checks.sh"
export QORIN_STATE_DIR=$T/state
WAVE_CONTENT=${QORIN_BIN}/wave_content
FORMATS="pcm8 pcm16 pcm24 pcm32 float32 float64"
have() { command -v "$1" >/dev/null; }

bytes_of() {
    case $1 in
    pcm8) echo 1 ;; pcm16) echo 2 ;; pcm24) echo 3 ;; pcm32 | float32) echo 4 ;; float64) echo 8 ;;
    esac
}
codec_of() {
    case $1 in
    pcm8) echo pcm_u8 ;; pcm16) echo pcm_s16le ;; pcm24) echo pcm_s24le ;;
    pcm32) echo pcm_s32le ;; float32) echo pcm_f32le ;; float64) echo pcm_f64le ;;
    esac
}
key() { "$BIN" info "$1" | sed -n "s/^$2: //p"; }

# The samples of a file as another program reads them: sox's raw output keeps the file's own
# encoding; ffmpeg's the codec's. Without either, the chunk walk of the test support.
samples() {
    if have sox; then
        sox -V1 "$1" -t raw -
    elif have ffmpeg; then
        ffmpeg -v error -i "$1" -f "$(codec_of "$2" | sed 's/^pcm_//')" -
    else
        "$WAVE_CONTENT" samples "$1"
    fi
}
# bytes FILE FROM COUNT: COUNT bytes of FILE from byte FROM
bytes() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }

# The conversion's rules, plainly: conv SRC SRCCH DST DSTCH < samples > samples
cat >"$T/conv.py" <<'EOF'
import math, struct, sys
src, sch, dst, dch = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
SIZE = {"pcm8": 1, "pcm16": 2, "pcm24": 3, "pcm32": 4, "float32": 4, "float64": 8}
BITS = {"pcm8": 8, "pcm16": 16, "pcm24": 24, "pcm32": 32}
def read(f, b):
    if f == "float32": return struct.unpack("<f", b)[0]
    if f == "float64": return struct.unpack("<d", b)[0]
    if f == "pcm8": return b[0] - 128
    return int.from_bytes(b, "little", signed=True)
def write(f, v):
    if f == "float32": return struct.pack("<f", v)
    if f == "float64": return struct.pack("<d", v)
    if f == "pcm8": return bytes([v + 128])
    return int(v).to_bytes(SIZE[f], "little", signed=True)
def one(v):
    if src in BITS and dst in BITS:
        d = BITS[dst] - BITS[src]
        return v << d if d >= 0 else v >> -d
    if src in BITS:
        return v / 2 ** (BITS[src] - 1)
    if dst not in BITS:
        return v
    if math.isnan(v): return 0
    hi = 2 ** (BITS[dst] - 1)
    y = v * hi
    r = math.floor(abs(y) + 0.5) if math.isfinite(y) else abs(y)
    r = -r if y < 0 else r
    return int(max(-hi, min(hi - 1, r)))
data = sys.stdin.buffer.read()
n, out = SIZE[src], bytearray()
for i in range(0, len(data) - n * sch + 1, n * sch):
    frame = [read(src, data[i + c * n:i + c * n + n]) for c in range(sch)]
    if sch == dch: got = [one(v) for v in frame]
    elif sch == 1: got = [one(frame[0])] * 2
    else: raise SystemExit("stereo to mono is not modelled here")
    for v in got: out += write(dst, v)
sys.stdout.buffer.write(out)
EOF
conv() { python3 "$T/conv.py" "$@"; }

# New files in every format: info names the format; sox, ffprobe and Python's wave read them
# where they can (wave: PCM only, the extensible header from Python 3.12 on).
python_reads_extensible=$(python3 -c 'import sys; print(int(sys.version_info >= (3, 12)))')
for f in $FORMATS; do
    for ch in 1 2; do
        opts=(--format "$f" --rate 96000)
        [ "$ch" = 1 ] && opts+=(--mono)
        "$BIN" new "$T/n.wav" "${opts[@]}" --force >/dev/null
        check "new $f/$ch: format line" [ "$(key "$T/n.wav" format)" = "$f" ]
        if have soxi; then
            check "new $f/$ch: sox reads it" [ "$(soxi -c "$T/n.wav")/$(soxi -r "$T/n.wav")" = "$ch/96000" ]
        fi
        if have ffprobe; then
            got=$(ffprobe -v error -show_entries stream=codec_name,channels,sample_rate -of csv=p=0 "$T/n.wav")
            check "new $f/$ch: ffprobe reads $got" [ "$got" = "$(codec_of "$f"),96000,$ch" ]
        fi
        pcm=0
        case $f in pcm8 | pcm16) pcm=1 ;; pcm24 | pcm32) pcm=$python_reads_extensible ;; esac
        if [ "$pcm" = 1 ]; then
            got=$(python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())' "$T/n.wav")
            check "new $f/$ch: Python's wave reads $got" [ "$got" = "$ch $(bytes_of "$f") 96000 0" ]
        fi
    done
done

# A 16-bit stereo source for the pastes into every format, written by Python's wave.
head -c 4000 /dev/urandom >"$T/src16.raw"
python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(open(sys.argv[2], "rb").read()); w.close()' "$T/src16.wav" "$T/src16.raw"

# render draws a 24-bit file whose low bytes are zero, and a float file of k / 32768, as the
# 16-bit file of their top bytes and of k: the same picture, byte for byte.
python3 -c 'import array, struct, sys, wave
s = array.array("h", open(sys.argv[1], "rb").read())
def put(name, tag, bits, data):
    fmt = struct.pack("<HHIIHH", tag, 2, 48000, 48000 * 2 * bits // 8, 2 * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    open(name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
put(sys.argv[2], 1, 24, b"".join(b"\0" + struct.pack("<h", v) for v in s))
put(sys.argv[3], 3, 32, b"".join(struct.pack("<f", v / 32768) for v in s))' \
    "$T/src16.raw" "$T/top24.wav" "$T/k32768.wav"
for z in 1 -3 -100; do
    "$BIN" render "$T/src16.wav" --out "$T/r16.png" --zoom "$z" --width 300 --height 120
    for w in top24 k32768; do
        "$BIN" render "$T/$w.wav" --out "$T/r.png" --zoom "$z" --width 300 --height 120
        check "render of $w at zoom $z" cmp -s "$T/r.png" "$T/r16.png"
    done
done

# Files of every format made by sox and by ffmpeg.
made=()
for f in $FORMATS; do
    case $f in
    pcm8) enc=(-b 8 -e unsigned-integer) ;; pcm16) enc=(-b 16 -e signed-integer) ;;
    pcm24) enc=(-b 24 -e signed-integer) ;; pcm32) enc=(-b 32 -e signed-integer) ;;
    float32) enc=(-b 32 -e floating-point) ;; float64) enc=(-b 64 -e floating-point) ;;
    esac
    if have sox; then
        sox -n -r 48000 -c 2 "${enc[@]}" "$T/sox-$f.wav" synth 0.3 sine 300 sine 500 vol 0.9 2>/dev/null \
            && made+=("sox-$f:$f")
    fi
    if have ffmpeg; then
        ffmpeg -v error -f lavfi -i "sine=frequency=300:duration=0.3:sample_rate=48000" -ac 2 \
            -c:a "$(codec_of "$f")" "$T/ffmpeg-$f.wav" && made+=("ffmpeg-$f:$f")
    fi
done
[ ${#made[@]} -gt 0 ] || { echo "neither sox nor ffmpeg: nothing to read"; exit 77; }

for m in "${made[@]}"; do
    name=${m%%:*} f=${m##*:}
    B=$((2 * $(bytes_of "$f")))
    a=$T/a-$name.wav d16=$T/d16-$name.wav
    cp "$T/$name.wav" "$a"
    samples "$a" "$f" >"$T/orig.raw"
    n=$(($(stat -c %s "$T/orig.raw") / B))
    check "$name: format line" [ "$(key "$a" format)" = "$f" ]
    check "$name: frames" [ "$(key "$a" frames)" = "$n" ]

    # Delete near the start (the head moves) and undo, redo.
    "$BIN" delete "$a" 100 2000 >/dev/null
    { bytes "$T/orig.raw" 0 $((100 * B)); bytes "$T/orig.raw" $((2000 * B)) $(((n - 2000) * B)); } >"$T/want"
    check "$name: delete" cmp -s <(samples "$a" "$f") "$T/want"
    "$BIN" undo "$a" >/dev/null
    check "$name: undo" cmp -s <(samples "$a" "$f") "$T/orig.raw"
    "$BIN" redo "$a" >/dev/null
    check "$name: redo" cmp -s <(samples "$a" "$f") "$T/want"
    "$BIN" undo "$a" >/dev/null

    # Copy to a new file of the format.
    "$BIN" copy-to "$a" 50 3000 "$T/c.wav" >/dev/null
    check "$name: copy-to format" [ "$(key "$T/c.wav" format)" = "$f" ]
    check "$name: copy-to" cmp -s <(samples "$T/c.wav" "$f") <(bytes "$T/orig.raw" $((50 * B)) $((2950 * B)))

    # 16-bit frames pasted into the file, and its frames pasted into a 16-bit file.
    "$BIN" copy "$T/src16.wav" 0 300 >/dev/null
    "$BIN" paste "$a" 500 500 >/dev/null
    { bytes "$T/orig.raw" 0 $((500 * B)); bytes "$T/src16.raw" 0 1200 | conv pcm16 2 "$f" 2
      bytes "$T/orig.raw" $((500 * B)) $(((n - 500) * B)); } >"$T/want"
    check "$name: paste from 16 bits" cmp -s <(samples "$a" "$f") "$T/want"
    "$BIN" undo "$a" >/dev/null
    check "$name: paste undone" cmp -s <(samples "$a" "$f") "$T/orig.raw"
    cp "$T/src16.wav" "$d16"
    "$BIN" copy "$a" 1000 1300 >/dev/null
    "$BIN" paste "$d16" 10 10 >/dev/null
    { bytes "$T/src16.raw" 0 40; bytes "$T/orig.raw" $((1000 * B)) $((300 * B)) | conv "$f" 2 pcm16 2
      bytes "$T/src16.raw" 40 $((4000 - 40)); } >"$T/want"
    check "$name: paste into 16 bits" cmp -s <(samples "$d16" pcm16) "$T/want"
    if have ffprobe; then
        got=$(ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$a")
        check "$name: ffprobe reads the edited file ($got)" [ "$got" = "$(codec_of "$f")" ]
    fi
done
exit $fail
