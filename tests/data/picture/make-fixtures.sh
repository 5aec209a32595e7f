#!/usr/bin/env bash
# Writes the picture fixtures of tests/picture/picture_*_test.cpp with ImageMagick (and
# OpenJPEG's opj_compress for what ImageMagick cannot write), each next to <name>.rgba:
# ImageMagick's own decode of it as 8-bit RGBA, the pixels our decoders must reproduce.
# Usage: tests/data/picture/make-fixtures.sh   (rewrites the fixtures in place)
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Sources: 23 × 17 (odd sides catch row-padding faults) with gradients, edges and flat areas;
# 8 bits per channel, and 16 bits for the 16-bit variants.
convert -size 23x17 gradient:'#ff2000-#0030ff' \
  -fill '#10c040' -draw 'rectangle 3,2 9,12' -fill white -draw 'point 20,1' \
  -fill black -draw 'line 12,15 22,9' "$work/rgb16.png"
convert "$work/rgb16.png" -depth 8 "$work/rgb.png"
convert -size 23x17 gradient:white-'#202020' -rotate 90 -resize 23x17! "$work/alpha.png"
convert "$work/rgb16.png" "$work/alpha.png" -alpha off -compose CopyOpacity -composite "$work/rgba16.png"
convert "$work/rgba16.png" -depth 8 "$work/rgba.png"
convert "$work/rgb.png" \( -size 23x17 xc:white -fill black -draw 'rectangle 0,0 6,5' -draw 'rectangle 15,10 22,16' \) \
  -alpha off -compose CopyOpacity -composite -depth 8 "$work/cutout.png"

# Upright, as the file's orientation field (TGA's origin, TIFF's orientation) says.
reference() { convert "$1[0]" -auto-orient -depth 8 "RGBA:$1.rgba"; }
make() {  # make OUTPUT SOURCE convert-options...
  local out=$1 src=$2
  shift 2
  # -strip: no date or other text chunks after the pixel data
  convert "$work/$src.png" -strip "$@" "$out"
  reference "${out#*:}"
}

rm -f ./*.bmp ./*.tga ./*.jpg ./*.jp2 ./*.j2k ./*.png ./*.tif ./*.ico ./*.rgba ./*.cmyk

# BMP: palette depths, run-length 8 bits, 16-bit bit fields, 24 and 32 bits, header versions.
make BMP3:bmp-1bit.bmp rgb -monochrome
make BMP3:bmp-4bit.bmp rgb -colors 16
make BMP3:bmp-8bit.bmp rgb -colors 200 -compress None
make BMP3:bmp-8bit-rle.bmp rgb -colors 200 -compress RLE
make BMP3:bmp-24bit.bmp rgb -type TrueColor
make BMP:bmp-v5-24bit.bmp rgb -type TrueColor
make BMP:bmp-v5-32bit.bmp rgba
make BMP:bmp-16bit-555.bmp rgb -define bmp:subtype=RGB555
make BMP:bmp-16bit-565.bmp rgb -define bmp:subtype=RGB565
make BMP2:bmp-os2-24bit.bmp rgb -type TrueColor
make BMP2:bmp-os2-8bit.bmp rgb -colors 200

# TGA: 16, 24 and 32 bits, plain and run-length coded, both origins.
make tga-16.tga rgb -type TrueColor -depth 5
make tga-16-rle.tga rgb -type TrueColor -depth 5 -compress RLE
make tga-24.tga rgb -type TrueColor
make tga-24-rle.tga rgb -type TrueColor -compress RLE
make tga-24-top.tga rgb -type TrueColor -orient TopLeft
make tga-32.tga rgba -type TrueColorAlpha
# Colour-mapped (type 1): not a type the picture test accepts.
convert "$work/rgb.png" -colors 64 tga-colormapped.tga
make tga-32-rle-top.tga rgba -type TrueColorAlpha -compress RLE -orient TopLeft

# JPEG: colour, progressive, 4:4:4, greyscale, CMYK (Adobe's inverted form).
make jpeg-ycc.jpg rgb -quality 92
make jpeg-progressive.jpg rgb -quality 92 -interlace Plane
make jpeg-444.jpg rgb -quality 95 -sampling-factor 1x1
make jpeg-grey.jpg rgb -colorspace Gray -quality 92
make jpeg-cmyk.jpg rgb -colorspace CMYK -quality 95
convert jpeg-cmyk.jpg -depth 8 CMYK:jpeg-cmyk.jpg.cmyk  # ImageMagick's CMYK values, 0 = no ink
# Orientation: six 16-pixel blocks, stored turned the way each EXIF orientation undoes.
convert -size 16x16 xc:'#e02020' xc:'#20c020' xc:'#2040e0' +append \
  \( -size 16x16 xc:'#f0f040' xc:'#f040f0' xc:'#40f0f0' +append \) -append "$work/upright.png"
turn=("" "" "-flop" "-rotate 180" "-flip" "-transpose" "-rotate 270" "-transverse" "-rotate 90")
for orientation in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2086  # the options are meant to split
  convert "$work/upright.png" ${turn[$orientation]} -quality 95 -sampling-factor 1x1 "jpeg-turned-$orientation.jpg"
done
# Smaller than 8 pixels a side: decoded at full scale, not at a scale that rounds back up.
convert "$work/rgb.png" -resize 7x6! "$work/tiny.png"
make jpeg-tiny.jpg tiny -quality 92
# Large and smooth, for reduced-scale decoding: 1024 × 768.
convert -size 1024x768 gradient:'#d02040-#2040d0' -fill '#f0e000' -draw 'circle 512,384 512,200' -quality 80 jpeg-large.jpg
# Photo-like (colour clouds with grain, 4:2:0 like a camera's), for shrink-on-load accuracy.
convert -size 480x360 -seed 5 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian \
  -quality 90 -sampling-factor 2x2 jpeg-photo.jpg

# JPEG 2000: JP2 and raw codestream, 3 and 4 components, 16-bit, sub-sampled, and a grey one.
# Smooth, lossy, six resolution levels: for reduced-resolution decoding, whose lower levels
# are close to an area average only where the picture is smooth.
convert -size 240x180 gradient:'#d02040-#2040d0' -fill '#f0e000' -draw 'circle 120,90 120,40' -blur 0x6 \
  -depth 8 "$work/smooth.ppm"
opj_compress -i "$work/smooth.ppm" -o jp2-smooth.jp2 -r 20 >/dev/null
make jp2-rgb.jp2 rgb -depth 8
make j2k:j2k-rgb.j2k rgb -depth 8
make jp2-rgba.jp2 rgba -depth 8
make jp2-16bit.jp2 rgb16 -depth 16
make jp2-grey.jp2 rgb -colorspace Gray -depth 8
# 4:2:0 sub-sampling: Y at full size, Cb and Cr at half, as raw planes for opj_compress.
convert "$work/rgb.png" -resize 24x18! -colorspace YCbCr -depth 8 -separate "$work/plane-%d.gray"
convert -size 24x18 -depth 8 "gray:$work/plane-1.gray" -sample 12x9! "gray:$work/half-1.gray"
convert -size 24x18 -depth 8 "gray:$work/plane-2.gray" -sample 12x9! "gray:$work/half-2.gray"
cat "$work/plane-0.gray" "$work/half-1.gray" "$work/half-2.gray" > "$work/planes.raw"
# As a raw codestream and as JP2, which declares the planes sYCC. ImageMagick shows YCbCr
# values as they are, so the reference decode is OpenJPEG's own tool, which turns them to RGB.
for name in j2k-subsampled.j2k jp2-subsampled.jp2; do
  opj_compress -i "$work/planes.raw" -o "$name" -F 24,18,3,8,u@1x1:2x2:2x2 -n 3 >/dev/null
  opj_decompress -i "$name" -o "$work/$name.png" >/dev/null
  convert "$work/$name.png" -depth 8 "RGBA:$name.rgba"
done
# All three planes sub-sampled alike (2 × 2), with an origin off the sampling grid: colour
# planes as they are, not sYCC. OpenJPEG's tool, the reference, gives the pixels before the
# first samples the value 0.
convert "$work/rgb.png" -resize 12x9! -depth 8 -separate "$work/rgb-%d.gray"
cat "$work/rgb-0.gray" "$work/rgb-1.gray" "$work/rgb-2.gray" > "$work/rgb-planes.raw"
opj_compress -i "$work/rgb-planes.raw" -o j2k-subsampled-alike.j2k -F 24,18,3,8,u@2x2:2x2:2x2 -d 3,1 -n 2 >/dev/null
opj_decompress -upsample -i j2k-subsampled-alike.j2k -o "$work/alike.png" >/dev/null
convert "$work/alike.png" -depth 8 RGBA:j2k-subsampled-alike.j2k.rgba
# sYCC declared without sub-sampling (jp2-rgb.jp2 with its colour space changed to 18): turned
# to RGB as well; the reference is OpenJPEG's tool again.
cp jp2-rgb.jp2 jp2-sycc444.jp2
colr=$(grep -obUa colr jp2-sycc444.jp2 | head -n 1 | cut -d: -f1)
printf '\x00\x00\x00\x12' | dd of=jp2-sycc444.jp2 bs=1 seek=$((colr + 7)) conv=notrunc status=none
opj_decompress -i jp2-sycc444.jp2 -o "$work/sycc444.png" >/dev/null
convert "$work/sycc444.png" -depth 8 RGBA:jp2-sycc444.jp2.rgba
# OpenJPEG's own decodes at a lower resolution level, for the reduced decoding.
opj_decompress -i jp2-smooth.jp2 -o "$work/smooth-2.png" -r 2 >/dev/null
convert "$work/smooth-2.png" -depth 8 RGBA:jp2-smooth.jp2.level2.rgba
opj_decompress -i j2k-subsampled.j2k -o "$work/subsampled-1.png" -r 1 >/dev/null
convert "$work/subsampled-1.png" -depth 8 RGBA:j2k-subsampled.j2k.level1.rgba

# PNG: every colour type, bit depths 1 to 16, palette and grey transparency, interlacing.
make PNG24:png-rgb.png rgb
make PNG32:png-rgba.png rgba
make PNG48:png-rgb16.png rgb16
make PNG64:png-rgba16.png rgba16
make PNG8:png-palette.png rgb
make PNG8:png-palette-trns.png cutout
make PNG24:png-rgb-trns.png cutout
make png-grey1.png rgb -monochrome -define png:bit-depth=1 -define png:color-type=0
make png-grey2.png rgb -colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0
make png-grey4.png rgb -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0
make png-grey8.png rgb -colorspace Gray -define png:bit-depth=8 -define png:color-type=0
make png-grey16.png rgb16 -colorspace Gray -depth 16 -define png:bit-depth=16 -define png:color-type=0
make png-grey-trns.png cutout -colorspace Gray -define png:bit-depth=8 -define png:color-type=0
make png-grey-alpha.png rgba16 -colorspace Gray -define png:color-type=4
make png-interlaced.png rgba -interlace PNG

# TIFF: compressions, tiles, planes, depths, palette, grey, byte order, alpha, two pages.
make tiff-none.tif rgb -type TrueColor -compress None
make tiff-lzw.tif rgb -type TrueColor -compress LZW
make tiff-zip.tif rgb -type TrueColor -compress Zip
make tiff-packbits.tif rgb -type TrueColor -compress RLE
make tiff-jpeg.tif rgb -compress JPEG -quality 95
make tiff-tiled.tif rgb -type TrueColor -compress LZW -define tiff:tile-geometry=16x16
make tiff-planar.tif rgb -type TrueColor -interlace Plane
make tiff-16bit.tif rgb16 -depth 16
make tiff-palette.tif rgb -type Palette -colors 64
make tiff-grey.tif rgb -colorspace Gray
make tiff-big-endian.tif rgb -type TrueColor -endian MSB
make tiff-cutout.tif cutout
make tiff-bottom-right.tif rgb -type TrueColor -orient BottomRight
convert "$work/rgb.png" -type TrueColor "$work/alpha.png" -compress LZW tiff-two-pages.tif
reference tiff-two-pages.tif

# Icon: 16 and 32 pixels with alpha; the decoder must take the 16-pixel first entry.
for side in 16 32; do convert "$work/rgba.png" -resize "${side}x${side}!" "$work/icon-$side.png"; done
convert "$work/icon-16.png" "$work/icon-32.png" ico-sizes.ico
reference ico-sizes.ico
