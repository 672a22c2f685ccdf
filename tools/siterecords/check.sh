#!/bin/sh
# Writes a reply of two site records and a refused one and checks what
# siterecords prints of them, and that a missing file fails.
set -eu
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '<mwSite> [Caf\303\251 Bleu] {\n[minLevel] 12\n[pos] { 0.25 -0.125 }\n[size] { 0.001 0.002 }\n[phone]  555 1234\n}\n<mwSite> [Off] {\n[pos] { nan 0 }\n}\n<mwSite> [Route] {\n[pt] :2 { 0.1 0.2 }\n[pt] { 0.2 0.3 }\n}\n' >"$dir/reply.txt"
out=$("$tool" "$dir/reply.txt" 2>"$dir/errors")
echo "$out"
echo "$out" | grep -q "^site 1: Caf$(printf '\303\251') Bleu$"
echo "$out" | grep -q '^  level: 12$'
echo "$out" | grep -q '^  pos: 0.25 -0.125 (longitude 45 latitude -22.5)$'
echo "$out" | grep -q '^  phone: "  555 1234"$'
echo "$out" | grep -q '^site 2: Route$'
echo "$out" | grep -q '^    0.2 0.3$'
echo "$out" | grep -q '^2 sites$'
grep -q 'off the globe: Off' "$dir/errors"
if "$tool" "$dir/missing.txt" >/dev/null 2>&1; then
  echo "a missing file was read" >&2
  exit 1
fi
