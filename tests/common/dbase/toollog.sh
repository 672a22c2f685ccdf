#!/usr/bin/env bash
# "diskcache" shows the engine's log lines on standard error and keeps its
# standard output for its own report: a damaged file is reported by the
# engine ("disk cache: ...") and fsck's report still starts the output.
# Usage: toollog.sh DISKCACHE-TOOL SCRATCH-DIRECTORY
set -u
tool=$1
directory=$2
rm -rf "$directory"
mkdir -p "$directory"
trap 'rm -rf "$directory"' EXIT

head -c 2000000 /dev/zero | tr '\0' 'x' >"$directory/cache.dat"
"$tool" fsck "$directory" >"$directory/out" 2>"$directory/err"
if ! grep -q "disk cache: invalid file header in cache file" "$directory/err"; then
    echo "the engine's error line is missing from standard error:"
    cat "$directory/err"
    exit 1
fi
if ! grep -q "disk cache: error loading cache file, file cleared" "$directory/err"; then
    echo "the engine's notice line is missing from standard error:"
    cat "$directory/err"
    exit 1
fi
if [[ "$(head -n 1 "$directory/out")" != FAILED* ]] || grep -q "disk cache:\|error file" "$directory/out"; then
    echo "standard output holds more than the report:"
    cat "$directory/out"
    exit 1
fi
# A healthy file now: the report is "OK" alone on its first line.
"$tool" fsck "$directory" >"$directory/out" 2>"$directory/err"
if [[ "$(head -n 1 "$directory/out")" != "OK" ]]; then
    echo "fsck of the rebuilt file did not report OK:"
    cat "$directory/out" "$directory/err"
    exit 1
fi
echo OK
