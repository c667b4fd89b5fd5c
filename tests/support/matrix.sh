#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole suite in one of the settings it must pass in, RUNS times in a row, each run's verdict
# and time on a line of its own (docs/TESTING.md):
#
#   tests/support/matrix.sh SETTING [RUNS] [CTEST-ARGUMENTS...]
#
#   plain   as ./qorin.sh test runs it
#   2cores  on cores 0 and 1 only (taskset), two tests at a time
#   tmpfs   TMPDIR on a tmpfs of its own, QORIN_MATRIX_TMPFS_SIZE big (default 2G)      [root]
#   ext4    the build tree and TMPDIR on an ext4 loop image of their own                 [root]
#   xfs     the same on XFS                                                               [root]
#   btrfs   the same on btrfs                                                             [root]
#   hog     beside a busy loop on every core
#
# The build tree is ./build (QORIN_MATRIX_BUILD names another), built first; the file-system
# settings build a tree of their own on the image. QORIN_JOBS limits the build and the tests'
# parallelism (every core by default). QORIN_MATRIX_CPUS (a taskset list, 2cores: 0,1) keeps the
# tests and the hog's loops on those cores, as many tests at a time as it names. Logs: <build
# tree>/matrix-<setting>-<run>.log. Status 0 when every run passed.
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
usage() {
    sed -n '3,19p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 1 ] || usage
setting=$1
runs=${2:-5}
shift $(($# >= 2 ? 2 : 1))
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
JOBS=${QORIN_JOBS:-$(nproc)}
BUILD=${QORIN_MATRIX_BUILD:-$ROOT/build}
# Mount points and images of this run alone: other runs (other worktrees) may go on beside it.
WORK=
HOGS=()
MOUNTS=()
cleanup() {
    for pid in "${HOGS[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${HOGS[@]}"; do wait "$pid" 2>/dev/null; done
    # A test killed by its timeout leaves its own loop images mounted inside ours: deepest first.
    if [ -n "$WORK" ]; then
        awk -v w="$WORK/" 'index($2, w) == 1 { print $2 }' /proc/mounts | sort -r |
            while read -r m; do umount "$m" 2>/dev/null; done
    fi
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount "${MOUNTS[$i]}" 2>/dev/null; done
    [ -n "$WORK" ] && rm -rf --one-file-system "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need_root() {
    [ "$(id -u)" -eq 0 ] || { echo "matrix: $setting needs root (mounts)" >&2; exit 2; }
}
make_work() {
    WORK=$(mktemp -d "${QORIN_MATRIX_DIR:-/var/tmp}/qorin-matrix-$setting-XXXXXX")
}
# fs_image TYPE MKFS...: the build tree and TMPDIR on a loop image of TYPE (sparse, 24 GiB).
fs_image() {
    local type=$1
    shift
    need_root
    command -v "$1" >/dev/null || { echo "matrix: $1 is missing (./qorin.sh matrix installs it)" >&2; exit 2; }
    make_work
    truncate -s 24G "$WORK/image" || exit 1
    "$@" "$WORK/image" >/dev/null 2>&1 || { echo "matrix: $* failed" >&2; exit 1; }
    mkdir "$WORK/mnt"
    mount -o loop "$WORK/image" "$WORK/mnt" || exit 1
    MOUNTS+=("$WORK/mnt")
    local got
    got=$(stat -f -c %T "$WORK/mnt")
    [ "$got" = "$type" ] || [ "$type/$got" = ext4/ext2/ext3 ] || echo "matrix: the image mounts as $got" >&2
    BUILD=$WORK/mnt/build
    mkdir -p "$WORK/mnt/tmp"
    chmod 1777 "$WORK/mnt/tmp"
    export TMPDIR=$WORK/mnt/tmp
}

CPUS=${QORIN_MATRIX_CPUS:-}
[ "$setting" = 2cores ] && CPUS=${CPUS:-0,1}
prefix=()
if [ -n "$CPUS" ]; then
    prefix=(taskset -c "$CPUS")
    JOBS=$(taskset -c "$CPUS" nproc) || usage
fi
case "$setting" in
plain | 2cores) ;;
tmpfs)
    need_root
    make_work
    mkdir "$WORK/tmp"
    mount -t tmpfs -o "size=${QORIN_MATRIX_TMPFS_SIZE:-2G},mode=1777" "qorin-matrix-$$" "$WORK/tmp" || exit 1
    MOUNTS+=("$WORK/tmp")
    export TMPDIR=$WORK/tmp
    ;;
ext4) fs_image ext4 mkfs.ext4 -q -F ;;
xfs) fs_image xfs mkfs.xfs -q -f ;;
btrfs) fs_image btrfs mkfs.btrfs -q -f ;;
hog)
    for _ in $(seq "$("${prefix[@]}" nproc)"); do
        "${prefix[@]}" bash -c 'while :; do :; done' &
        HOGS+=($!)
    done
    ;;
*) usage ;;
esac

echo "matrix: $setting, $runs runs, $JOBS at a time${CPUS:+ on cores $CPUS}, build tree $BUILD${TMPDIR:+, TMPDIR $TMPDIR}"
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null || exit 1
fi
cmake --build "$BUILD" --parallel "$JOBS" >"$BUILD/matrix-build.log" 2>&1 ||
    { echo "matrix: the build failed ($BUILD/matrix-build.log)" >&2; exit 1; }

failed=0
total=0
for run in $(seq "$runs"); do
    log=$BUILD/matrix-$setting-$run.log
    start=$(date +%s%N)
    (cd "$BUILD" && "${prefix[@]}" ctest --output-on-failure --parallel "$JOBS" --timeout 300 "$@") \
        >"$log" 2>&1
    rc=$?
    took=$((($(date +%s%N) - start) / 1000000))
    total=$((total + took))
    summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
    if [ $rc -eq 0 ]; then
        printf 'matrix: %s run %d/%d passed in %d.%03d s: %s\n' "$setting" "$run" "$runs" \
            $((took / 1000)) $((took % 1000)) "$summary"
    else
        failed=$((failed + 1))
        printf 'matrix: %s run %d/%d FAILED in %d.%03d s: %s\n' "$setting" "$run" "$runs" \
            $((took / 1000)) $((took % 1000)) "$summary"
        sed -n '/The following tests FAILED:/,/^Errors/p' "$log" | sed 's/^/matrix:   /'
    fi
    # A failed run's log is kept beside the build tree of an image, which goes at the end.
    [ -n "$WORK" ] && [ $rc -ne 0 ] && cp "$log" "${QORIN_MATRIX_LOGS:-/var/tmp}/" 2>/dev/null
done
printf 'matrix: %s: %d of %d runs passed, %d.%03d s in all\n' "$setting" $((runs - failed)) "$runs" \
    $((total / 1000)) $((total % 1000))
[ $failed -eq 0 ]
