#!/bin/sh
# Writes the seed corpus of the imagery_tile fuzz target into corpus/: small
# tiles made with cjpeg (libjpeg-turbo-progs) behind their choice byte, a
# JPEG 2000 tile of the wavelet fixtures, and settings texts.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out="$here/corpus"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A PPM of side x side texels, each a colour from its position.
ppm() {
    side=$1
    python3 -c "
import sys
s = $side
sys.stdout.buffer.write(b'P6 %d %d 255\n' % (s, s) + bytes((x * 16 % 256, y * 16 % 256, (x + y) * 8 % 256)[c] for y in range(s) for x in range(s) for c in range(3)))
" > "$tmp/tile$side.ppm"
}

# choice byte: bit 1 RGBA5551, bit 2 border, bits 3-5 size 16 << n, bit 6 whole level.
seed() {
    printf "$(printf '\\%03o' "$2")" > "$out/$1"
    cat "$3" >> "$out/$1"
}

ppm 16
ppm 32
cjpeg -quality 90 "$tmp/tile16.ppm" > "$tmp/tile16.jpg"
cjpeg -quality 90 "$tmp/tile32.ppm" > "$tmp/tile32.jpg"
seed tile16_rgb.bin 0 "$tmp/tile16.jpg"
seed tile16_rgb_border.bin 4 "$tmp/tile16.jpg"
seed tile16_5551.bin 2 "$tmp/tile16.jpg"
seed tile16_5551_border.bin 6 "$tmp/tile16.jpg"
seed tile16_whole_5551.bin 66 "$tmp/tile16.jpg"
seed tile32_rgb.bin 8 "$tmp/tile32.jpg"
seed tile32_as16_wrong_size.bin 0 "$tmp/tile32.jpg"
seed wavelet5x3.bin 4 "$here/../../tests/common/compress/wavelet/fixtures/rgb_5x3_rct.j2k"

text() {
    printf '\001%s' "$2" > "$out/$1"
}
text settings_small.txt '<mwInt> [tex1.numLevels] 12
<mwInt> [tex1.tileSize] 64
<mwInt> [export.options.tex1.clipSize] 128
'
text settings_5551_border.txt '<mwInt> [tex1.numLevels] 10
<mwInt> [tex1.tileSize] 16
<mwInt> [tex1.borderWidth] 1
<mwInt> [export.options.tex1.intFormat] 8
<mwInt> [export.options.tex1.clipSize] 32
'
text settings_out_of_range.txt '<mwInt> [tex1.numLevels] 77
<mwInt> [tex1.tileSize] 300
<mwFloat> [tex1.orgX] 1e30
<mwInt> [export.options.tex1.intFormat] 7
<mwInt> [export.options.tex1.clipSize] 100000
'
text settings_tiny.txt '<mwInt> [tex1.numLevels] 3
<mwInt> [tex1.tileSize] 16
'
