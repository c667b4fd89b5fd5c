#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an installation puts on a machine, from `cmake --install` into a DESTDIR and from the
# Debian package unpacked into a fresh root: stripped programs that run, both man pages, valid
# desktop entry and AppStream metainfo, the shortcut-key list, bash completion and the licence;
# the package's dependencies resolve with apt.
set -uo pipefail
BUILD=$(cd "${QORIN_BIN:?}/.." && pwd)
for tool in cpack dpkg-deb desktop-file-validate appstreamcli man readelf apt-get; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done
. "$(dirname "$0")/../support/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")

check_root() { # ROOT LABEL
    local r=$1/usr l=$2 f
    for f in bin/qorin bin/qorin-edit share/man/man1/qorin.1.gz share/man/man1/qorin-edit.1.gz \
        share/applications/qorin.desktop share/icons/hicolor/scalable/apps/qorin.svg \
        share/metainfo/org.qorin.Qorin.metainfo.xml share/bash-completion/completions/qorin-edit \
        share/qorin/sk.txt share/doc/qorin/copyright; do
        check "$l: $f installed" [ -s "$r/$f" ]
    done
    for f in qorin qorin-edit; do
        check "$l: $f stripped" eval "! readelf -S '$r/bin/$f' | grep -q '\.symtab'"
    done
    check "$l: desktop entry" desktop-file-validate "$r/share/applications/qorin.desktop"
    check "$l: metainfo" appstreamcli validate --no-net "$r/share/metainfo/org.qorin.Qorin.metainfo.xml"
    for f in qorin qorin-edit; do
        MANWIDTH=100 man --warnings -E UTF-8 -l "$r/share/man/man1/$f.1.gz" >"$T/man.txt" 2>"$T/man.err"
        check "$l: man -l $f" grep -q "^NAME" "$T/man.txt"
        check "$l: man page $f names it" grep -q "^ *$f - " "$T/man.txt"
        check "$l: man page $f without warnings" [ ! -s "$T/man.err" ]
    done
    check "$l: installed qorin-edit --version" [ "$("$r/bin/qorin-edit" --version)" = "qorin-edit $version" ]
    # The completion, as bash loads it, answers from the installed program's help.
    local got
    got=$(PATH="$r/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(qorin-edit new x.wav --ra);
        COMP_CWORD=3; _qorin_edit; echo "${COMPREPLY[*]}"; COMP_WORDS=(qorin-edit co); COMP_CWORD=1;
        _qorin_edit; echo "${COMPREPLY[*]}"' _ "$r/share/bash-completion/completions/qorin-edit")
    check "$l: bash completion" [ "$got" = $'--rate\ncopy-to copy' ]
}

DESTDIR=$T/dest cmake --install "$BUILD" --prefix /usr >"$T/install.log" 2>&1
check "cmake --install" [ $? -eq 0 ]
check_root "$T/dest" install

cpack -G DEB -B "$T/pkg" --config "$BUILD/CPackConfig.cmake" >"$T/cpack.log" 2>&1
check "cpack" [ $? -eq 0 ]
deb=$(ls "$T"/pkg/qorin_"$version"_*.deb 2>/dev/null | head -n 1)
check "package file qorin_${version}_ARCH.deb" [ -n "$deb" ]
if [ -n "$deb" ]; then
    mkdir "$T/fresh"
    dpkg-deb -x "$deb" "$T/fresh"
    check_root "$T/fresh" package
    depends=$(dpkg-deb -f "$deb" Depends)
    for p in libqt6widgets6 libasound2 fonts-ipafont-gothic qt6-translations-l10n; do
        check "package depends on $p" grep -q "\b$p\b" <<<"$depends"
    done
    for p in libportaudio libjack libdb5; do
        check "package does not depend on $p" bash -c '! grep -q "\b$1" <<<"$2"' _ "$p" "$depends"
    done
    check "apt resolves the package" apt-get install -s -q "$deb" >"$T/apt.log" 2>&1
fi
[ $fail -eq 0 ] || cat "$T/cpack.log" "$T/install.log"
exit $fail
