# SPDX-License-Identifier: MIT
# bash completion for qorin-edit. The commands, their options and the values an option allows come
# from the program's own --help texts ("  --name=VALUE  ..." for an option with a value), so the
# completion cannot drift from the command table.
_qorin_edit()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local prog=${COMP_WORDS[0]}
    # bash splits "--rate=4" into "--rate" "=" "4"
    if [ "$cur" = "=" ]; then
        cur=
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        local commands
        commands=$("$prog" --help 2>/dev/null | awk '$1 == "qorin-edit" && $2 !~ /^-/ { print $2 }')
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return 0
    fi
    local help
    help=$("$prog" "${COMP_WORDS[1]}" --help 2>/dev/null) || return 0
    local options value
    options=$(awk '$1 ~ /^--/ { sub(/=.*/, "", $1); print $1 } $2 ~ /^--/ { print $2 }' <<<"$help")
    if [[ $prev == --* ]]; then
        value=$(awk -v opt="$prev=" 'index($1, opt) == 1 { print substr($1, length(opt) + 1) }' \
            <<<"$help")
    fi
    if [ -n "$value" ]; then
        if [[ $value == *"|"* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "${value//|/ }" -- "$cur")
        elif [[ $value == *.png ]]; then
            mapfile -t COMPREPLY < <(compgen -f -X '!*.png' -- "$cur"; compgen -d -- "$cur")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options --" -- "$cur")
        return 0
    fi
    # Anything else names a file: wave files and folders.
    mapfile -t COMPREPLY < <(compgen -f -X '!*.@(wav|WAV)' -- "$cur"; compgen -d -- "$cur")
    return 0
}
complete -o filenames -F _qorin_edit qorin-edit
