#!/usr/bin/env bash
# Renders the Kovesta image assets from the SVG drawings beside this script:
#   web/logo.jpg      the company logo, 1408 x 768
#   web/kovesta.ico   the mark at 16, 24, 32, 48, 64, 128 and 256 pixels (256 as PNG)
# The outputs are committed; this is needed only to change them. Tools: rsvg-convert
# (librsvg2-bin) and ImageMagick's convert (imagemagick), plus the DejaVu fonts for the wordmark.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
web="$here/../../web"
convert=/usr/bin/convert
command -v rsvg-convert >/dev/null || { echo "assets: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
"$convert" -version 2>/dev/null | grep -q ImageMagick || { echo "assets: ImageMagick is missing (apt-get install imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Logo: full chroma resolution keeps the edges of the wordmark clean; no metadata, so the same
# drawing gives the same file.
rsvg-convert -w 1408 -h 768 "$here/kovesta-logo.svg" -o "$work/logo.png"
"$convert" "$work/logo.png" -strip -background '#0f2f3a' -flatten -sampling-factor 4:4:4 \
  -quality 92 "$web/logo.jpg"

# Icon: the strokes grow heavier as the picture gets smaller, or the letter would fade out at
# 16 pixels.
entries=()
for size in 16 24 32 48 64 128 256; do
  if [ "$size" -le 32 ]; then stroke=16; elif [ "$size" -le 48 ]; then stroke=14; else stroke=12; fi
  sed "s/STROKE/$stroke/" "$here/kovesta-mark.svg" | rsvg-convert -w "$size" -h "$size" -o "$work/$size.png"
  entries+=("$work/$size.png")
done
"$convert" "${entries[@]}" -define png:exclude-chunks=date,time "$web/kovesta.ico"
echo "assets: $web/logo.jpg, $web/kovesta.ico"
