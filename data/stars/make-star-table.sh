#!/usr/bin/env bash
# Makes bright-stars.inc, the star table of the sky sphere: the 2,989
# brightest stars of the Bright Star Catalogue (5th revised edition, public
# domain) as xplanet ships it in Debian, one C initialiser per star:
# { right ascension in hours, declination in degrees, visual magnitude }.
# Ties in magnitude keep the catalogue's order. Run once; the output is
# committed.
#
#   data/stars/make-star-table.sh [catalogue]   (default /usr/share/xplanet/stars/BSC)
set -euo pipefail

catalogue=${1:-/usr/share/xplanet/stars/BSC}
count=2989
out="$(dirname "$0")/bright-stars.inc"

[[ -r $catalogue ]] || { echo "no catalogue at $catalogue (apt-get install xplanet)" >&2; exit 1; }

{
  echo "// The $count brightest stars of the Bright Star Catalogue (5th revised"
  echo "// edition) as Debian's xplanet ships it; made by make-star-table.sh."
  echo "// { right ascension (hours), declination (degrees), visual magnitude }"
  # Columns: Dec RA Mag "Name" ...; comment and blank lines skipped.
  LC_ALL=C awk '!/^[[:space:]]*#/ && NF >= 3 { printf "%d %s %s %s\n", NR, $2, $1, $3 }' "$catalogue" |
    LC_ALL=C sort -s -k4,4g -k1,1n | awk -v n="$count" 'NR <= n' |
    LC_ALL=C awk '{ printf "{ %s, %s, %s },\n", $2, $3, $4 }'
} >"$out.tmp"
lines=$(grep -c '^{' "$out.tmp")
[[ $lines -eq $count ]] || { echo "only $lines stars in $catalogue" >&2; rm -f "$out.tmp"; exit 1; }
mv "$out.tmp" "$out"
