#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One search over several machines, as a scheduler or mpirun spreads it:
# two shares (--node 1/2, 2/2) together try every candidate once and the
# password is found in one of them; and, given mpirun, three ranks whose
# last finds the password while the others could not end on their own
# for hours: it is printed once and every rank stops within the timeout.
#   spread_test.sh NOCTURO-CLI [MPIRUN]
set -uo pipefail
program=$1 mpirun=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME=$scratch/state # the sessions, kept apart
# CI runs as root, which Open MPI refuses unless told.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
# A container's ranks on one machine: shared memory without ptrace's help.
export OMPI_MCA_btl_vader_single_copy_mechanism=none

fail=0
same() { # description, expected, actual
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        echo "  expected: $2"
        echo "  got:      $3"
        fail=1
    fi
}

# A text container under a password of digits; its stored name says text.
container() { # name, password
    head -c 6000 /usr/share/common-licenses/GPL-3 >"$scratch/$1"
    printf '%s\n' "$2" >"$scratch/pw"
    "$program" encrypt -q --password-file "$scratch/pw" --keep-original \
        -o "$scratch/$1.noc" "$scratch/$1" || { echo "FAILED: encrypt $1"; exit 1; }
}
# Counts of the summary line "nocturo-cli: T of C tried, ...".
tried() { sed -n 's/^nocturo-cli: \([0-9]*\) of \([0-9]*\) tried.*/\1 \2/p' "$1"; }

# A mask's numbers run as counting does, the last position fastest, and
# go to the shares in chunks of 2^18. 300000 lies in chunk 1: share 2 of 2.
container found.txt 300000
container lost.txt abc # no mask of digits holds it
for k in 1 2; do
    "$program" recover -j 2 --node "$k/2" --mask '?d?d?d?d?d?d' \
        "$scratch/found.txt.noc" "$scratch/lost.txt.noc" >"$scratch/out$k" 2>"$scratch/err$k"
done
read -r tried1 count1 < <(tried "$scratch/err1")
read -r tried2 count2 < <(tried "$scratch/err2")
same "each share tried all its own" "$count1 $count2" "$tried1 $tried2"
same "the two shares are the whole mask" 1000000 $((tried1 + tried2))
same "share 1 of 2 found nothing" 0 "$(grep -c ': password ' "$scratch/out1")"
same "share 2 of 2 found the password" "found.txt.noc: password 300000 (looks right)" \
    "$(grep ': password ' "$scratch/out2" | sed 's|.*/||')"
same "each share says lost.txt is not found" 2 "$(cat "$scratch/out1" "$scratch/out2" | grep -c 'lost.txt.noc: not found')"

if [ -z "$mpirun" ]; then
    [ $fail -eq 0 ] && echo "all passed"
    exit $fail
fi

ranks=(-np 3 --oversubscribe)
# 000000525288 lies in chunk 2, the first of rank 2 of 3 (share 3 of 3).
# Ranks 0 and 1 hold 3.3e11 candidates each: only the find stops them.
container far.txt 000000525288
start=$(date +%s)
timeout 60 "$mpirun" "${ranks[@]}" "$program" recover -j 1 --mask '?d?d?d?d?d?d?d?d?d?d?d?d' \
    "$scratch/far.txt.noc" >"$scratch/mpi-out" 2>"$scratch/mpi-err"
status=$?
took=$(($(date +%s) - start))
echo "--- mpirun -np 3, the password in rank 2's share (${took} s, status $status):"
cat "$scratch/mpi-out" "$scratch/mpi-err"
same "every rank ended, with success" 0 "$status"
same "the password printed once" "far.txt.noc: password 000000525288 (looks right)" \
    "$(grep ': password ' "$scratch/mpi-out" | sed 's|.*/||')"
same "rank 0 reports the ranks' sum" 1 "$(grep -c '^nocturo-cli: [0-9]* of 1000000000000 tried' "$scratch/mpi-err")"
same "no rank left a session" "" "$(ls "$scratch/state/nocturo" 2>/dev/null)"

# The ranks of one node take exactly the node's share: under mpirun, node 2
# of 2 tries what --node 2/2 tried alone, and says what the other found.
timeout 60 "$mpirun" "${ranks[@]}" "$program" recover -j 1 --node 2/2 --mask '?d?d?d?d?d?d' \
    "$scratch/found.txt.noc" "$scratch/lost.txt.noc" >"$scratch/mpi-out2" 2>"$scratch/mpi-err2"
same "node 2 of 2 over three ranks ends" 1 "$?"
same "node 2 of 2 over three ranks tries its share" "$tried2 $count2" "$(tried "$scratch/mpi-err2")"
same "its password printed once" 1 "$(grep -c 'found.txt.noc: password 300000 ' "$scratch/mpi-out2")"
same "lost.txt not found, said once" 1 "$(grep -c 'lost.txt.noc: not found' "$scratch/mpi-out2")"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
