#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What an installation puts on a machine, from `cmake --install` into a DESTDIR and from the
# Debian package unpacked into a fresh root: stripped programs that run, both man pages, the
# desktop entry named after the AppStream id with its keys, the icons at every size, AppStream
# metainfo that validates pedantically with its shipped screenshot, the shortcut-key list, bash
# completion, changelog and copyright; the package passes lintian without a tag and its
# dependencies resolve with apt.
set -uo pipefail
BUILD=$(cd "${QORIN_BIN:?}/.." && pwd)
for tool in cpack dpkg-deb file desktop-file-validate appstreamcli man readelf apt-get lintian; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done
. "$(dirname "$0")/../support/checks.sh"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
id=org.qorin.qorin
sizes="16 22 24 32 48 64 128 256"

# png_size FILE: "WIDTHxHEIGHT" from the PNG's header chunk.
png_size() {
    local w h
    read -r w h < <(od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    echo "${w}x${h}"
}

# desktop_key FILE KEY: the key's value in the [Desktop Entry] group.
desktop_key() { sed -n "s/^$2=//p" "$1"; }

check_root() { # ROOT LABEL
    local r=$1/usr l=$2 f s
    local icons=share/icons/hicolor
    for f in bin/qorin bin/qorin-edit share/man/man1/qorin.1.gz share/man/man1/qorin-edit.1.gz \
        share/applications/$id.desktop $icons/scalable/apps/qorin.svg \
        share/metainfo/$id.metainfo.xml share/bash-completion/completions/qorin-edit \
        share/qorin/sk.txt share/qorin/screenshots/qorin-main.png share/doc/qorin/copyright \
        share/doc/qorin/changelog.gz; do
        check "$l: $f installed" [ -s "$r/$f" ]
    done
    for s in $sizes; do
        check "$l: icon ${s}x${s}" [ "$(png_size "$r/$icons/${s}x${s}/apps/qorin.png")" = "${s}x${s}" ]
    done
    for f in qorin qorin-edit; do
        check "$l: $f stripped" eval "! readelf -S '$r/bin/$f' | grep -qE '\.symtab|\.comment'"
    done

    local desktop=$r/share/applications/$id.desktop meta=$r/share/metainfo/$id.metainfo.xml
    check "$l: desktop entry" desktop-file-validate "$desktop"
    check "$l: desktop keywords" grep -qx 'Keywords=wave;WAV;audio;.*recording;.*' "$desktop"
    check "$l: desktop keywords in Japanese" grep -qx 'Keywords\[ja\]=録音;波形;.*' "$desktop"
    check "$l: desktop media types" [ "$(desktop_key "$desktop" MimeType)" = "audio/wav;audio/x-wav;audio/vnd.wave;" ]
    check "$l: desktop categories" grep -qx 'Categories=AudioVideo;Audio;.*Recorder;' "$desktop"
    check "$l: desktop Exec" [ "$(desktop_key "$desktop" Exec)" = "qorin --open %F" ]
    check "$l: launchable is the desktop entry" grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta"
    appstreamcli validate --pedantic --no-net "$meta" >"$T/validate.txt" 2>&1
    check "$l: metainfo validates" [ $? -eq 0 ]
    check "$l: metainfo without hints" eval "! grep -E '^[EWIP]: ' '$T/validate.txt'"
    [ $fail -eq 0 ] || cat "$T/validate.txt"
    # The screenshot the metainfo names at the homepage is the one the package ships, of its size.
    local shot
    shot=$(png_size "$r/share/qorin/screenshots/qorin-main.png")
    check "$l: screenshot named at the homepage" grep -qE "<image type=\"source\" width=\"${shot%x*}\" height=\"${shot#*x}\">https://[^<]*/screenshots/qorin-main.png</image>" "$meta"
    check "$l: newest release is this version" grep -qE "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\">" "$meta"
    check "$l: changelog's newest entry is this version" eval "zcat '$r/share/doc/qorin/changelog.gz' | head -n 1 | grep -q '^qorin ($version) '"

    for f in qorin qorin-edit; do
        MANWIDTH=100 man --warnings -E UTF-8 -l "$r/share/man/man1/$f.1.gz" >"$T/man.txt" 2>"$T/man.err"
        check "$l: man -l $f" grep -q "^NAME" "$T/man.txt"
        check "$l: man page $f names it" grep -q "^ *$f - " "$T/man.txt"
        check "$l: man page $f without warnings" [ ! -s "$T/man.err" ]
    done
    check "$l: installed qorin-edit --version" [ "$("$r/bin/qorin-edit" --version)" = "qorin-edit $version" ]
    check "$l: installed qorin --version without a display" [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$r/bin/qorin" --version)" = "qorin $version" ]
    # The completion, as bash loads it, answers from the installed program's help.
    local got
    got=$(PATH="$r/bin:$PATH" bash -c 'source "$1"; COMP_WORDS=(qorin-edit new x.wav --ra);
        COMP_CWORD=3; _qorin_edit; echo "${COMPREPLY[*]}"; COMP_WORDS=(qorin-edit new x.wav --forc);
        _qorin_edit; echo "${COMPREPLY[*]}"; COMP_WORDS=(qorin-edit co); COMP_CWORD=1;
        _qorin_edit; echo "${COMPREPLY[*]}"' _ "$r/share/bash-completion/completions/qorin-edit")
    check "$l: bash completion" [ "$got" = $'--rate\n--force\ncopy-to copy' ]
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
    for p in libqt6widgets6 libasound2 libsoxr0 fonts-ipafont-gothic qt6-translations-l10n; do
        check "package depends on $p" grep -q "\b$p\b" <<<"$depends"
    done
    check "package homepage" [ "$(dpkg-deb -f "$deb" Homepage)" = "$(sed -n 's|.*<url type="homepage">\(.*\)</url>.*|\1|p' "$T/fresh/usr/share/metainfo/$id.metainfo.xml")" ]
    for p in libportaudio libjack libdb5; do
        check "package does not depend on $p" bash -c '! grep -q "\b$1" <<<"$2"' _ "$p" "$depends"
    done
    check "apt resolves the package" apt-get install -s -q "$deb" >"$T/apt.log" 2>&1
    # Every tag lintian shows at its most thorough counts, informational and pedantic ones too;
    # overrides in the package are the reasoned exceptions. A sanitizer's or a debug build
    # packages what no release ships: only its missing hardening is no fault.
    unhardened=()
    grep -q '^QORIN_HARDENED:INTERNAL=ON$' "$BUILD/CMakeCache.txt" \
        || unhardened=(--suppress-tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro)
    lintian -EvIL +pedantic --tag-display-limit 0 "${unhardened[@]}" "$deb" >"$T/lintian.txt" 2>&1
    check "lintian ran" [ $? -ne 2 ]
    check "lintian without tags" eval "! grep -E '^[EWIPX]: ' '$T/lintian.txt'"
    grep -E "^[EWIPX]: " "$T/lintian.txt"
fi
[ $fail -eq 0 ] || cat "$T/cpack.log" "$T/install.log"
exit $fail
