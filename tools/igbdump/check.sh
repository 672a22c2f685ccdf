#!/bin/sh
# Checks what igbdump reports for generated scene files, and that a file
# that is no scene file fails.
set -eu
tool=$1
seeds=$2
out=$("$tool" "$seeds/lists-v4-big.igb")
echo "$out"
echo "$out" | grep -q '^version: 4$'
echo "$out" | grep -q '^byte order: swapped$'
echo "$out" | grep -q '^info list: yes$'
echo "$out" | grep -q '^classes:.* igIntList .*igObjectList'
echo "$out" | grep -q '^\[0\] igMemoryDirEntry "": block of 12 bytes of igIntMetaField$'
echo "$out" | grep -q '^\[1\] igObjectDirEntry "ints": object of igIntList$'
# The big-endian ints 3, 1, 4 as this (little-endian) machine holds them.
echo "$out" | grep -q '^    bytes: 03 00 00 00 01 00 00 00 04 00 00 00$'
out=$("$tool" "$seeds/version1.igb")
echo "$out" | grep -q '^version: 1$'
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'not a scene file' >"$dir/bad.igb"
if "$tool" "$dir/bad.igb" >/dev/null 2>&1; then
  echo "a file that is no scene file was reported as read" >&2
  exit 1
fi
