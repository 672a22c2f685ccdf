#!/bin/sh
# Runs kitcore_probe on a fresh root and checks what it reports.
set -eu
probe="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
printf '[CORE]\nshowLeaksOnExit=true\nstringPoolStatisticsLevel=2\nsearchFilePath=data,.\ndefaultReportLevel=kNotice\n[GFX]\nsearchFilePath=ignored\n' > "$root/zoredoz.ini"
out="$root/probe.out"
"$probe" --root "$root" > "$out"
cat "$out"
fail() { echo "kitcore_probe check failed: $1" >&2; exit 1; }
grep -qx '  searchFilePath=data,\.' "$out" || fail "CORE value missing"
grep -q 'ignored' "$out" && fail "a value of another section was printed"
grep -qx 'showLeaksOnExit: true' "$out" || fail "showLeaksOnExit"
grep -qx 'stringPoolStatisticsLevel: 2' "$out" || fail "stringPoolStatisticsLevel"
grep -qx 'report level: 3' "$out" || fail "report level"
grep -qx 'search path: data,\.' "$out" || fail "search path"
grep -Eqx 'registered classes: [1-9][0-9]*' "$out" || fail "class count"
[ "$(grep -c 'kit core started' "$out")" -eq 1 ] || fail "the banner must appear exactly once"
"$probe" > /dev/null 2>&1 && fail "a missing --root must be refused"
echo "kitcore_probe check passed"
