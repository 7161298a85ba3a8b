#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo-cli's shell completion: in a bash with bash-completion loaded, what
# a Tab offers at a few places of a command line; in zsh, that compinit
# finds the function and what it hands _arguments. Both are held to the
# program's own --help, so an option added to the program and not to the
# completion fails here.
#   completion_test.sh BASH-SCRIPT ZSH-SCRIPT NOCTURO-CLI
set -uo pipefail
bash_script=$1 zsh_script=$2 program=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail=0
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}
same() { # description, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        echo "  expected: $2"
        echo "  offered:  $3"
        fail=1
    fi
}

# The options and subcommands the program itself lists, sorted, one line.
help_section() { # section, program arguments...
    local section=$1
    shift
    "$program" "$@" --help | sed -n "/^$section:/,/^\$/p" | grep -E '^  [-a-z]' | awk '{print $1}' |
        tr ',' '\n' | sort | paste -sd ' '
}

mkdir -p "$scratch/files/sub dir"
touch "$scratch/files/report.odt" "$scratch/files/report.odt.noc" "$scratch/files/old.NOC"

# Completes LINE (the cursor at its end) as bash would on Tab; prints the
# candidates sorted on one line.
bash_complete() {
    (cd "$scratch/files" && bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _nocturo_cli nocturo-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$bash_script" "$1" 2>&1)
}

check "bash: complete -p names the function" \
    bash --norc --noprofile -c 'source /usr/share/bash-completion/bash_completion; source "$1";
        complete -p nocturo-cli | grep -qx "complete -F _nocturo_cli nocturo-cli"' _ "$bash_script"

# line typed | what Tab offers ("help:ARGS" for the options `nocturo-cli ARGS --help` lists)
cases=(
    'nocturo-cli |decrypt encrypt info recover verify'
    'nocturo-cli de|decrypt'
    'nocturo-cli -|help:'
    'nocturo-cli --v|--version'
    'nocturo-cli encrypt -|help:encrypt'
    'nocturo-cli decrypt -|help:decrypt'
    'nocturo-cli info -|help:info'
    'nocturo-cli verify -|help:verify'
    'nocturo-cli decrypt --codepage 125|1250 1251 1252 1253 1254 1255 1256 1257 1258'
    'nocturo-cli verify --codepage=93|932 936'
    'nocturo-cli verify |old.NOC report.odt.noc sub dir'
    'nocturo-cli decrypt -C |sub dir'
    'nocturo-cli encrypt -j |'
    'nocturo-cli decrypt --no|--no-check --no-open'
    'nocturo-cli encrypt --no|'
    'nocturo-cli encrypt |old.NOC report.odt report.odt.noc sub dir'
    'nocturo-cli decrypt |old.NOC report.odt.noc sub dir'
    'nocturo-cli info rep|report.odt.noc'
    'nocturo-cli decrypt --password-file rep|report.odt report.odt.noc'
    'nocturo-cli decrypt --password-file=rep|report.odt report.odt.noc'
    'nocturo-cli decrypt --password-fd |'
    'nocturo-cli encrypt -o rep|report.odt report.odt.noc'
    'nocturo-cli encrypt -- -|'
)
for entry in "${cases[@]}"; do
    line=${entry%%|*}
    expected=${entry#*|}
    if [[ $expected == help:* ]]; then
        args=${expected#help:}
        # shellcheck disable=SC2086 # the subcommand, or nothing
        expected=$(help_section Options $args)
    fi
    same "bash: '$line'" "$expected" "$(bash_complete "$line")"
done
same "bash: the subcommands are the program's" "$(help_section Subcommands)" \
    "$(bash_complete 'nocturo-cli ')"

# zsh: compinit finds the function in fpath and binds it to the command.
mkdir "$scratch/fpath"
cp "$zsh_script" "$scratch/fpath/_nocturo-cli"
zsh_run() { # script, run after compinit with the completion in fpath
    HOME=$scratch zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$2/zcompdump"
        '"$1" _ "$scratch/fpath" "$scratch" 2>&1
}
same "zsh: compinit binds nocturo-cli to _nocturo-cli" "_nocturo-cli" \
    "$(zsh_run 'print -r -- $_comps[nocturo-cli]')"
check "zsh: the function loads" zsh_run 'autoload +X _nocturo-cli && (( $+functions[_nocturo-cli] ))'
zsh_rules() { zsh_run "source \"\$1/_nocturo-cli\"; _nocturo_cli_rules $1"; }
for scope in - encrypt decrypt info; do
    args=$scope
    [ "$scope" = - ] && args=
    # shellcheck disable=SC2086
    same "zsh: the options of '$scope' are the program's" "$(help_section Options $args)" \
        "$(zsh_rules "$scope" | sed -n 's/^([^)]*)\([^=[]*\).*/\1/p' | sort | paste -sd ' ')"
done
decrypt_rules=$(zsh_rules decrypt)
check "zsh: decrypt's operands are .noc files" grep -qxF '*:noc:_files -g "*.noc(-.)"' <<<"$decrypt_rules"
check "zsh: --password-file takes a file, also after =" \
    grep -qxF '(--password-file)--password-file=[Read the password from the first line of this file]:file:_files' \
    <<<"$decrypt_rules"
check "zsh: -o and --output exclude each other" grep -q '^(-o --output)-o\[' <<<"$decrypt_rules"
check "zsh: --codepage offers the code pages" grep -q \
    '^(--codepage)--codepage=\[[^]]*\]:codepage:(874 932 936 949 950 1250 1251 1252 1253 1254 1255 1256 1257 1258)$' \
    <<<"$decrypt_rules"
check "zsh: encrypt's operands are any file" grep -qxF '*:file:_files' <<<"$(zsh_rules encrypt)"

exit "$fail"
