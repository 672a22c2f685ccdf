#!/bin/sh
# gif_dump on the bundle's activity animation and on a cut copy of it: every
# frame reported and written, the cut stream reported as such.
set -eu
tool=$1 gif=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$gif" "$work/activity" > "$work/out"
grep -q '^screen 32x32, background 0, 8 frames$' "$work/out"
test "$(grep -c '^frame [0-7]: 32x32 at 0,0, 4 bits, 4 colours, transparent index 0, delay 10, disposal 2 -> ' "$work/out")" = 8
for i in 0 1 2 3 4 5 6 7; do test -s "$work/activity-$i.png"; done
size=$(wc -c < "$gif")
head -c $((size - 40)) "$gif" > "$work/cut.gif"
status=0
"$tool" "$work/cut.gif" > "$work/cut" || status=$?
test "$status" = 1
grep -q '(stream refused or cut)' "$work/cut"
grep -q 'incomplete' "$work/cut"
