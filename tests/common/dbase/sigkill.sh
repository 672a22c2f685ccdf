#!/usr/bin/env bash
# Crash test with real process deaths: "diskcache stress" sends itself SIGKILL
# at a random file operation (after tearing that write half the time), round
# after round on one cache directory. Each round starts by recovering what the
# previous one left and running the checks of "diskcache fsck" on it (the file
# consistent, every entry read back exactly or absent); "diskcache fsck" itself
# runs every tenth round and at the end. One process a round keeps the test
# short under the sanitizers.
# Usage: sigkill.sh DISKCACHE-TOOL SCRATCH-DIRECTORY [ROUNDS]
set -u
tool=$1
directory=$2
rounds=${3:-60}
rm -rf "$directory"
mkdir -p "$directory"
trap 'rm -rf "$directory"' EXIT

fsck() {
    local output
    if ! output=$("$tool" fsck "$directory" 2>/dev/null) || [[ "$(head -n 1 <<<"$output")" != "OK" ]]; then
        echo "$1: fsck failed:"
        echo "$output"
        "$tool" fsck "$directory" 2>&1 >/dev/null | tail -n 5
        exit 1
    fi
}

"$tool" stress "$directory" --ops 300 --seed 1 >/dev/null 2>&1 || { echo "initial stress run failed"; exit 1; }
RANDOM=12345
for ((round = 1; round <= rounds; ++round)); do
    at=$((RANDOM % 250 + 1))
    tear=""
    ((RANDOM % 2)) && tear=--tear
    "$tool" stress "$directory" --check --seed "$round" --ops 4000 --kill-at-write "$at" $tear >/dev/null 2>&1
    status=$?
    if [[ $status -ne 137 && $status -ne 0 ]]; then
        echo "round $round: the check after the previous kill, or the stress run, failed with $status (kill at $at $tear)"
        exit 1
    fi
    ((round % 10 == 0)) && fsck "round $round"
done
fsck "end"
echo "$rounds rounds: OK"
