#!/bin/sh
# Runs vc_smoke on the X display and checks the picture it writes: the PPM
# header and one pixel of every part of the test frame, then its failures.
set -eu
smoke="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "vc_smoke check failed: $1" >&2; exit 1; }

out="$dir/frame.ppm"
"$smoke" "$out" || fail "no picture on display ${DISPLAY:-(none)}"
width=256
height=192
header="P6
$width $height
255
"
header_bytes=${#header}
[ "$(head -c "$header_bytes" "$out")" = "$(printf '%s' "$header")" ] || fail "header: $(head -c "$header_bytes" "$out" | od -c | head -2)"
[ "$(wc -c < "$out")" -eq $((header_bytes + width * height * 3)) ] || fail "file size $(wc -c < "$out")"

# x y (origin bottom left, as drawn) and the colour expected there. The rows of
# the file run top down, so the green corner square finds a flipped picture.
probes="
4 4 64 80 112 background
22 54 0 255 0 green corner square of the checkerboard
34 54 0 0 255 blue square right of it
34 66 255 255 0 yellow square diagonal to it
22 138 0 0 255 blue square at the top left of the checkerboard
106 138 255 255 0 yellow square at the top right of the checkerboard
168 136 255 0 0 red square of the triangle list
220 128 0 255 0 green triangle of the triangle list
196 120 64 80 112 gap between the square and the triangle
192 76 0 255 255 cyan strip
160 36 255 0 255 first half of the magenta strip
230 30 255 0 255 second half of the magenta strip
192 56 64 80 112 gap between the two strips
"
echo "$probes" | while read -r x y r g b what; do
  [ -n "$x" ] || continue
  offset=$((header_bytes + ((height - 1 - y) * width + x) * 3))
  got=$(od -A n -t u1 -j "$offset" -N 3 "$out" | tr -s ' ' | sed 's/^ //;s/ $//')
  [ "$got" = "$r $g $b" ] || fail "$what at $x,$y is $got, expected $r $g $b"
done

# Failures answer with one line and a non-zero status.
expect_failure() {
  what="$1"
  shift
  if "$@" > /dev/null 2> "$dir/err"; then fail "$what was reported as success"; fi
  [ "$(grep -c 'vc_smoke' "$dir/err")" -eq 1 ] || fail "$what: $(cat "$dir/err")"
}
expect_failure "a missing argument" "$smoke"
expect_failure "no display" env -u DISPLAY "$smoke" "$dir/none.ppm"
[ ! -e "$dir/none.ppm" ] || fail "a picture was written without a display"
expect_failure "an unwritable file" "$smoke" "$dir/missing/frame.ppm"
echo "vc_smoke check passed"
