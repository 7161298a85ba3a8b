#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# nocturo-cli.exe recover under wine: a mask search finds a known password,
# and a session kept in %LOCALAPPDATA% goes on where it stood: a password
# among the chunks it had done is not tried again, one after them is found,
# and the whole mask is counted once; and two shares of --node try the
# whole mask between them, the password found in one.
#   windows_recover.sh EMULATOR NOCTURO-CLI.EXE SCRATCH
set -uo pipefail
emulator=$1 cli=$2 scratch=$3
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { "$emulator" "$cli" "$@"; }
hex() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }

for i in $(seq 1 80); do echo "Minutes of meeting $i: the budget was agreed."; done >notes.txt
cp notes.txt early.txt
cp notes.txt late.txt
printf 'kq7z\n' >pw && run encrypt -q --password-file pw --keep-original notes.txt
# ?l?l?d?l: aa0b is number 1, in the first chunk; zz9z the last.
printf 'aa0b\n' >pw && run encrypt -q --password-file pw --keep-original early.txt
printf 'zz9z\n' >pw && run encrypt -q --password-file pw --keep-original late.txt

out=$(run recover --mask '?l?l?d?l' notes.txt.noc 2>err)
status=$?
[ "$status" = 0 ] || fail "recover exits $status: $(cat err)"
[ "$out" = "notes.txt.noc: password kq7z (looks right)" ] || fail "recover prints '$out'"

# The session where a search stopped after its first five chunks.
local_app=$("$emulator" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
sessions=$(winepath -u "$local_app" 2>/dev/null)/nocturo/sessions
mkdir -p "$sessions"
{
    echo "nocturo-recover-session 1"
    echo "container $(hex "$(winepath -w "$PWD/early.txt.noc" 2>/dev/null)")"
    echo "container $(hex "$(winepath -w "$PWD/late.txt.noc" 2>/dev/null)")"
    echo "codepage 1252"
    echo "mask $(hex '?l?l?d?l')"
    echo "chunk 1000"
    echo "first-open 5"
    echo "tried 5000"
} >"$sessions/card"
out=$(run recover --restore card 2>err)
status=$?
[ "$status" = 1 ] || fail "recover --restore exits $status, expected 1: $(cat err)"
grep -q 'early.txt.noc: not found' <<<"$out" || fail "a done chunk was tried again: '$out'"
grep -q 'late.txt.noc: password zz9z (looks right)' <<<"$out" || fail "resumed: '$out'"
grep -q '175760 of 175760 tried' err || fail "resumed counts '$(cat err)'"
[ ! -e "$sessions/card" ] || fail "a finished search left its session"

# Two machines' shares, as a scheduler gives them: kqz3a is number 1872338
# of ?l?l?l?d?l, in chunk 7 of 2^18 numbers, share 2 of 2's. aa0b is in no
# such mask, so both shares run to their end and their counts add up.
cp notes.txt shared.txt
printf 'kqz3a\n' >pw && run encrypt -q --password-file pw --keep-original shared.txt
finds=0 tried=0
for node in 1/2 2/2; do
    out=$(run recover --node "$node" --mask '?l?l?l?d?l' shared.txt.noc early.txt.noc 2>err)
    grep -q 'shared.txt.noc: password kqz3a (looks right)' <<<"$out" && finds=$((finds + 1))
    count=$(sed -n 's/^nocturo-cli: \([0-9]*\) of .*/\1/p' err | tr -d '\r')
    tried=$((tried + ${count:-0}))
done
[ "$finds" = 1 ] || fail "--node 1/2 and 2/2 found kqz3a $finds times"
[ "$tried" = 4569760 ] || fail "--node 1/2 and 2/2 tried $tried of 4569760"

[ "$failures" = 0 ] && echo "windows recover: all passed"
exit $((failures > 0))
