#!/bin/sh
# Draws the Kestrium Tool mark (a white K whose upper arm is a swept rufous kestrel wing, on a
# rounded navy square) and writes every icon the program ships:
#   resources/icon.png, web/public/logo.png  38x36, byte for byte the same file
#   resources/icon.ico                       that one 38x36 image
#   resources/icon.icns                      square renditions 16, 32, 128, 256 and 512
#   resources/hicolor/NxN.png                the icon theme's sizes 16 to 512, for the Linux package
# Needs ImageMagick 6 (convert) and icnsutils (png2icns). Output is reproducible: no time stamps.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

navy='#173a5e'
wing='#e8833a'
white='#ffffff'

# The mark in a 100x100 box; draw() scales it into a canvas of any size.
mark() {
  cat <<MVG
fill '$white' roundrectangle 26,18 38,82 2,2
fill '$white' polygon 44,55 55,47 82,82 67,82
fill '$wing' polygon 38,55 64,25 88,13 81,24 89,23 80,33 86,33 58,56 38,66
MVG
}

# draw WIDTH HEIGHT SCALE OUT: a rounded square of WIDTH x HEIGHT at SCALE times its final size,
# the mark centred at the height of the shorter side, then reduced to WIDTH x HEIGHT.
draw() {
  w=$1 h=$2 s=$3 out=$4
  bw=$((w * s)) bh=$((h * s))
  side=$((bw < bh ? bw : bh))
  radius=$((side * 22 / 100))
  ox=$(((bw - side) / 2)) oy=$(((bh - side) / 2))
  {
    echo "fill '$navy' roundrectangle 0,0 $((bw - 1)),$((bh - 1)) $radius,$radius"
    echo "push graphic-context"
    echo "translate $ox,$oy"
    k=$(awk "BEGIN { print $side / 100 }")
    echo "scale $k,$k"
    mark
    echo "pop graphic-context"
  } >"$work/mark.mvg"
  convert -size "${bw}x${bh}" xc:none -draw "$(cat "$work/mark.mvg")" \
    -filter Lanczos -resize "${w}x${h}!" \
    -strip -define png:exclude-chunks=date,time -define png:color-type=6 "PNG32:$out"
}

draw 38 36 16 "$work/icon.png"
cp "$work/icon.png" "$here/icon.png"
cp "$work/icon.png" "$here/../web/public/logo.png"

convert "$work/icon.png" "$here/icon.ico"

mkdir -p "$here/hicolor"
for size in 16 32 48 64 128 256 512; do
  draw "$size" "$size" $((2048 / size)) "$work/icon_$size.png"
  cp "$work/icon_$size.png" "$here/hicolor/${size}x${size}.png"
done
png2icns "$here/icon.icns" "$work"/icon_16.png "$work"/icon_32.png "$work"/icon_128.png \
  "$work"/icon_256.png "$work"/icon_512.png >/dev/null
