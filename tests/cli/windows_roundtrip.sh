#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo-cli.exe under wine: round trips with names and passwords beyond
# ASCII and beyond the ANSI code page, the password from a file and from
# standard input, the stored path a native Windows one, the exit codes of
# the Linux program, and --open starting what the file's type does.
#   windows_roundtrip.sh EMULATOR NOCTURO-CLI.EXE SCRATCH
set -uo pipefail
emulator=$1 cli=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { "$emulator" "$cli" "$@"; }

# name | password | the handheld's code page: Latin-1 in 1252, Cyrillic in
# 1251 (converted by the system's tables), an astral name, a long password.
# The files are random bytes, so their names say nothing of a type: under
# one that promises text, decrypt would refuse them as a wrong password's.
cases=(
    $'r\u00e9sum\u00e9.dat|P\u00e4sswort \u00fcber acht|1252'
    $'\u041f\u0440\u0438\u0432\u0435\u0442 \u20ac.dat|\u0441\u0435\u043a\u0440\u0435\u0442|1251'
    $'key \U0001F511.bin|more than eight characters|1252'
    $'plain.dat|p|1252'
)
for row in "${cases[@]}"; do
    IFS='|' read -r name password codepage <<<"$row"
    run() { "$emulator" "$cli" "$1" --codepage "$codepage" "${@:2}"; }
    printf '%s\n' "$password" >pw
    head -c 70001 /dev/urandom >"$name"
    cp "$name" original
    run encrypt --password-file pw --keep-original "$name" || fail "$name: encrypt exits $?"
    # "/..." names a file on the current drive, never an option.
    stored=$("$emulator" "$cli" info "$PWD/$name.noc")
    # The header holds the full native path: the drive that maps / here.
    case "$stored" in
        "$PWD/$name.noc: Z:\\"*"\\$name (70001 bytes)") ;;
        *) fail "$name: info says '$stored'" ;;
    esac
    rm "$name"
    out=$(run decrypt --password-file - --no-open "$name.noc" <pw) || fail "$name: decrypt exits $?"
    cmp -s original "$name" || fail "$name: restored bytes differ"
    case "$out" in *"\\$name") ;; *) fail "$name: decrypt printed '$out'" ;; esac
    # To standard output, byte for byte (no CR LF translation).
    run decrypt --password-file pw -o - "$name.noc" >piped || fail "$name: -o - exits $?"
    cmp -s original piped || fail "$name: standard output differs"
    rm -f "$name" "$name.noc" piped
done
run() { "$emulator" "$cli" "$@"; }

# A folder beyond ASCII, walked: every file below it encrypted.
folder=$'Dossier \u00e9t\u00e9'
mkdir -p "$folder/sous"
printf 'one' >"$folder/a.txt" && printf 'two' >"$folder/sous/b.txt"
printf 'secret\n' >pw
run encrypt -r -q --password-file pw --keep-original "$folder" || fail "encrypt -r exits $?"
for f in "$folder/a.txt.noc" "$folder/sous/b.txt.noc"; do
    [ -f "$f" ] || fail "encrypt -r did not make $f"
done
rm -rf "$folder"

# Standard input ("-"), through a pipe and from a file, makes the container
# of the file itself under the same stored path, and goes on to standard
# output too, byte for byte.
head -c 200003 /dev/urandom >"$folder.bin"
run encrypt -q --password-file pw --keep-original -o file.noc "$folder.bin" || fail "encrypt a file exits $?"
stored=$(run info file.noc) && stored=${stored#file.noc: } && stored=${stored%% -> *}
cat "$folder.bin" | run encrypt -q --password-file pw --stored-path "$stored" -o piped.noc - ||
    fail "encrypt a pipe exits $?"
cmp -s file.noc piped.noc || fail "the container of a pipe differs from the file's"
run encrypt -q --password-file pw --stored-path "$stored" -o - - <"$folder.bin" >through.noc ||
    fail "encrypt standard input to standard output exits $?"
cmp -s file.noc through.noc || fail "standard input to standard output differs from the file's"
rm -f "$folder.bin" file.noc piped.noc through.noc

# A tree restored into -C keeps its folders: two readme.txt stand apart.
mkdir -p tree/a tree/b/c out
printf 'one' >tree/a/readme.txt && printf 'two' >tree/b/readme.txt && printf 'three' >tree/b/c/n.txt
run encrypt -q -r --password-file pw --remove-original tree || fail "encrypt -r tree exits $?"
listed=$(run info -r tree | wc -l)
[ "$listed" = 3 ] || fail "info -r lists $listed containers, not 3"
run decrypt -q -r -C out --password-file pw --no-open --no-check tree || fail "decrypt -r -C exits $?"
[ "$(cat out/a/readme.txt 2>/dev/null)" = one ] && [ "$(cat out/b/readme.txt 2>/dev/null)" = two ] &&
    [ "$(cat out/b/c/n.txt 2>/dev/null)" = three ] || fail "decrypt -r -C did not keep the tree"
rm -rf tree out

# Exit codes: 0 done, 1 an operand failed, 2 a usage error.
printf 'secret\n' >pw
codes=(
    "1|encrypt --password-file pw missing.txt"
    "2|decrypt"
    "2|encrypt --password-file pw -o - a b"
    "2|frobnicate"
    "2|decrpyt x.noc"
    "2|encrypt --password-file pw -o x.noc -"
    "0|--version"
)
for row in "${codes[@]}"; do
    want=${row%%|*}
    read -r -a args <<<"${row#*|}"
    run "${args[@]}" >/dev/null 2>&1
    got=$?
    [ "$got" = "$want" ] || fail "nocturo-cli ${row#*|}: exit $got, expected $want"
done

# A full standard output fails the run, which says why in the system's
# words, as on Linux.
printf 'some bytes' >full.txt
run encrypt -q --password-file pw --keep-original full.txt || fail "encrypt full.txt exits $?"
said=$(run decrypt --password-file pw -o - full.txt.noc 2>&1 >/dev/full)
got=$?
[ "$got" = 1 ] || fail "decrypt to a full standard output: exit $got, expected 1"
case "$said" in
    "full.txt.noc: Unable to write output file: No space left on device. Operation aborted."*) ;;
    *) fail "decrypt to a full standard output says '$said'" ;;
esac

# --open starts the restored file's default action, which need not be
# "open": of the two types here one can only be opened, the other only
# viewed. Either handler leaves a file beside the one it was given.
handler='@="C:\\windows\\system32\\cmd.exe /c echo %1>\"%1.opened\""'
cat >types.reg <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.noccliopened]
@="NocturoTest.CliOpened"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.CliOpened\\shell\\open\\command]
$handler

[HKEY_LOCAL_MACHINE\\Software\\Classes\\.nocclishown]
@="NocturoTest.CliShown"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.CliShown\\shell]
@="view"

[HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.CliShown\\shell\\view\\command]
$handler
EOF
"$emulator" reg import types.reg >/dev/null 2>&1 || fail "the test's file types were not registered"
for name in report.noccliopened picture.nocclishown; do
    printf 'to be seen' >"$name"
    run encrypt -q --password-file pw --remove-original "$name" || fail "$name: encrypt exits $?"
    run decrypt -q --password-file pw --open "$name.noc" >/dev/null ||
        fail "$name: decrypt --open exits $?"
    for _ in $(seq 1 40); do
        [ -f "$name.opened" ] && break
        sleep 0.25
    done
    [ -f "$name.opened" ] || fail "$name: the handler of its type did not start"
done
cat >types.reg <<EOF
Windows Registry Editor Version 5.00

[-HKEY_LOCAL_MACHINE\\Software\\Classes\\.noccliopened]
[-HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.CliOpened]
[-HKEY_LOCAL_MACHINE\\Software\\Classes\\.nocclishown]
[-HKEY_LOCAL_MACHINE\\Software\\Classes\\NocturoTest.CliShown]
EOF
"$emulator" reg import types.reg >/dev/null 2>&1

cd / && rm -rf "$scratch"
[ "$failures" -eq 0 ] && echo "windows round trips: all passed"
exit $((failures > 0))
