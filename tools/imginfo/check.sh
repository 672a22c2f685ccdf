#!/bin/sh
# Makes a 2 x 1 raw kit image and a 1 x 1 24-bit TGA and checks what imginfo
# reports for them, and that a missing file fails.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Raw format 1: magic, size 6, components 3, width 2, height 1, pixels.
printf '\364\137\051\037\006\000\000\000\003\000\000\000\002\000\000\000\001\000\000\000\001\002\003\004\005\006' >"$dir/a.raw"
# TGA true-colour, 24 bits, 1 x 1, blue 1 green 2 red 3.
printf '\000\000\002\000\000\000\000\000\000\000\000\000\001\000\001\000\030\000\001\002\003' >"$dir/b.tga"
out=$("$tool" "$dir/a.raw" "$dir/b.tga")
echo "$out"
echo "$out" | grep -q '^format: RGB_888_24 (5)$'
echo "$out" | grep -q '^size: 2 x 1, components 3$'
echo "$out" | grep -q '^pixels: 01 02 03 04 05 06$'
echo "$out" | grep -q '^pixels: 03 02 01$'
if "$tool" "$dir/missing.png" >/dev/null; then
  echo "a missing file was reported as loaded" >&2
  exit 1
fi
