#!/bin/sh
# The two tools as a user runs them: globe-pack refuses bad arguments with
# status 2, packs a small folder of the xplanet picture (every file named as
# the fetcher asks for it), and packet-dump prints each kind, writes a tile's
# bytes with --raw and fails on what is not there.
set -eu
pack=$1
dump=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
expect_status() {
  want=$1
  shift
  set +e
  "$@" >"$dir/log" 2>&1
  got=$?
  set -e
  if [ "$got" -ne "$want" ]; then
    echo "exit $got, not $want: $*" >&2
    cat "$dir/log" >&2
    exit 1
  fi
}
expect_status 2 "$pack"
expect_status 2 "$pack" --out "$dir/x" --bogus
expect_status 2 "$pack" --out "$dir/x" --terrain-levels many
expect_status 2 "$pack" --out "$dir/x" --mesh-cells 19
expect_status 2 "$pack" --out "$dir/x" --window 1/2/3
expect_status 1 "$pack" --out "$dir/x" --image "$dir/none.jpg"
[ ! -e "$dir/x/dbRoot.v4" ]

"$pack" --out "$dir/globe" --image /usr/share/xplanet/images/earth.jpg --image-levels 1 --terrain-levels 0 \
  --vector-level 1 --window 0/10/0/10 --seed 7 2>"$dir/progress"
grep -q '^globe-pack: imagery tiles ' "$dir/progress"
for name in dbRoot.v4 q2-0 f1-0-i.1 f1-02-i.1 f1c-0-t.1 f1c-02-d.1.1 f1c-02-d.5.1; do
  [ -f "$dir/globe/$name" ] || { echo "no $name in the folder" >&2; ls "$dir/globe" >&2; exit 1; }
done
"$dump" "$dir/globe" dbRoot.v4 | grep -q '^database root: .*quadtree version 1, database version 1$'
"$dump" "$dir/globe" q2-0 | grep -q '^  node 02 level 1 flags '
"$dump" "$dir/globe" f1c-0-t.1 | grep -q '^  slot  6: level 2 origin -0.500000000 -0.500000000 '
"$dump" "$dir/globe" f1c-02-d.5.1 | grep -q '"Cairo"'
"$dump" "$dir/globe" f1-02-i.1 | grep -q '^imagery tile: JPEG 256 x 256'
"$dump" "$dir/globe" f1-02-i.1 --raw | head -c 3 | od -An -tx1 | grep -q 'ff d8 ff'
expect_status 1 "$dump" "$dir/globe" q2-03
expect_status 1 "$dump" "$dir/globe" notes.txt
expect_status 2 "$dump" "$dir/globe"

# The same seed makes the same folder.
"$pack" --out "$dir/again" --image /usr/share/xplanet/images/earth.jpg --image-levels 1 --terrain-levels 0 \
  --vector-level 1 --window 0/10/0/10 --seed 7 --quiet
diff -r "$dir/globe" "$dir/again"
echo "globe-pack and packet-dump behave"
