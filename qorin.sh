#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Qorin's one entry point: ./qorin.sh run | test | bench | build | package | sanitize | tsan | format
# | changelog | matrix
# Each installs the Debian packages that are missing, configures and builds in build/, then acts
# (run builds only the editor and qorin-edit; package builds a Release tree in build-package/).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    libasound2-dev libasound2-plugins alsa-utils
    libgtest-dev libgmock-dev zlib1g-dev libsoxr-dev
    fonts-ipafont-gothic scdoc librsvg2-bin dpkg-dev
)
TEST_PACKAGES=(xvfb xdotool x11-utils x11-apps pulseaudio pulseaudio-utils sox ffmpeg
    desktop-file-utils appstream man-db bsdutils btrfs-progs lintian file python3)
CI_PACKAGES=(clang-format)
# The matrix's file systems (docs/TESTING.md).
MATRIX_PACKAGES=(e2fsprogs xfsprogs btrfs-progs util-linux)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "qorin.sh: installing ${missing[*]}"
    local apt=(apt-get -o DPkg::Lock::Timeout=600)
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            sudo=(sudo)
        else
            echo "qorin.sh: these packages are missing and neither root nor sudo is available:" >&2
            echo "  apt-get install ${missing[*]}" >&2
            echo "Run that as root, then run ./qorin.sh again." >&2
            exit 1
        fi
    fi
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q "${missing[@]}"; then
        "${sudo[@]}" "${apt[@]}" update -q || true
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q "${missing[@]}" || {
            echo "qorin.sh: could not install: ${missing[*]}" >&2
            echo "Run as root: apt-get update && apt-get install ${missing[*]}" >&2
            exit 1
        }
    fi
}

# Builds and test runs use every core unless QORIN_JOBS says otherwise.
JOBS=${QORIN_JOBS:-$(nproc)}

# build DIR [CMAKE-ARGS...] [-- TARGETS...]
build() {
    local dir=$1; shift
    local args=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=(--target "$@")
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$dir" -G Ninja "${args[@]}"
    fi
    cmake --build "$dir" --parallel "$JOBS" "${targets[@]}"
}

cmd=${1:-run}
shift || true
case "$cmd" in
    run)
        install_missing "${PACKAGES[@]}"
        build build -- qorin qorin-edit
        exec build/bin/qorin "$@"
        ;;
    test)
        install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        build build
        cd build && ctest --output-on-failure --parallel "$JOBS" --timeout 300 "$@"
        ;;
    matrix)
        # The suite in one setting (2 cores, tmpfs, ext4, xfs, btrfs, a CPU hog), runs in a row.
        install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${MATRIX_PACKAGES[@]}"
        exec bash tests/support/matrix.sh "$@"
        ;;
    sanitize)
        # The whole suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
        install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        build build-sanitize -DQORIN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DQORIN_BENCH=OFF
        cd build-sanitize
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1 \
            ctest --output-on-failure --parallel "$JOBS" --timeout 600 "$@"
        ;;
    tsan)
        # The audio engine's, the wave device layer's and the store's tests under ThreadSanitizer;
        # only their executables are built.
        install_missing "${PACKAGES[@]}"
        build build-tsan -DQORIN_TSAN=ON -DQORIN_BENCH=OFF -- test_audio test_wavefile test_platform
        export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/.ci/tsan.supp"
        for t in test_platform test_wavefile test_audio; do
            echo "qorin.sh tsan: $t"
            QORIN_BIN="$ROOT/build-tsan/bin" "build-tsan/bin/$t" --gtest_brief=1 "$@"
        done
        ;;
    format)
        install_missing "${CI_PACKAGES[@]}"
        .ci/format-check
        ;;
    bench)
        install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        # A folder of its own: ./build keeps the type it was first configured with.
        build build-release -DCMAKE_BUILD_TYPE=Release
        QORIN_BIN="$ROOT/build-release/bin" bash bench/run.sh "$@"
        ;;
    build)
        install_missing "${PACKAGES[@]}"
        build build
        ;;
    package)
        # qorin_<version>_<arch>.deb, which `apt install ./qorin_*.deb` installs with its
        # dependencies on Debian 12.
        install_missing "${PACKAGES[@]}"
        build build-package -DCMAKE_BUILD_TYPE=Release
        (cd build-package && cpack -G DEB)
        ls build-package/qorin_*.deb
        ;;
    changelog)
        # The release's entry in dist/changelog for the version of CMakeLists.txt's project(),
        # one item per argument, dated now; the newest entry takes them when it is that version.
        [ $# -gt 0 ] || { echo "usage: ./qorin.sh changelog 'what changed' ..." >&2; exit 2; }
        version=$(sed -n 's/^project(Qorin VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
        maintainer=$(sed -n 's/^set(QORIN_MAINTAINER "\(.*\)")$/\1/p' CMakeLists.txt)
        items=$(for note in "$@"; do
            printf '%s\n' "$note" | fold -s -w 74 | sed 's/ *$//; 1s/^/  * /; 2,$s/^/    /'
        done)
        trailer=" -- $maintainer  $(LC_ALL=C date -u -R)"
        if head -n 1 dist/changelog | grep -q "^qorin ($version) "; then
            awk -v items="$items" -v trailer="$trailer" '
                !done && /^ -- / { print items; print ""; print trailer; done = 1; next }
                !done && /^$/ && NR > 2 { next }
                { print }' dist/changelog >dist/changelog.new
        else
            { printf 'qorin (%s) unstable; urgency=medium\n\n%s\n\n%s\n\n' "$version" "$items" "$trailer"
              cat dist/changelog; } >dist/changelog.new
        fi
        mv dist/changelog.new dist/changelog
        head -n 20 dist/changelog
        ;;
    *)
        echo "usage: ./qorin.sh run|test|bench|build|package|sanitize|tsan|format|changelog|matrix" >&2
        exit 2
        ;;
esac
