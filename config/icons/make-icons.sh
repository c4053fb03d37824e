#!/bin/sh
# Regenerates the committed application icons from one vector drawing, so every
# size shows the same purple rounded square with a white "T".
# Needs ImageMagick (convert) and python3; run it from anywhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Drawn at 256 px and box-filtered down: at 32 px this gives a ~5 px corner
# radius and a T covering rows 11-20, columns 13-18, with soft edges.
convert -size 256x256 xc:none \
  -fill '#7B61FF' -draw 'roundrectangle 0,0 255,255 40,40' \
  -fill white -draw 'rectangle 105,91 150.5,108' -draw 'rectangle 119.5,91 136,163' \
  "$tmp/master.png"

png() { convert "$tmp/master.png" -filter box -resize "$1x$1" -strip -depth 8 -define png:color-type=6 -define png:bit-depth=8 "$2"; }
png 32 "$here/32x32.png"
png 128 "$here/128x128.png"
png 256 "$here/128x128@2x.png"
png 16 "$tmp/16.png"
png 48 "$tmp/48.png"
png 64 "$tmp/64.png"
png 512 "$tmp/512.png"

convert "$tmp/16.png" "$here/32x32.png" "$tmp/48.png" "$tmp/64.png" "$here/128x128@2x.png" "$here/icon.ico"

# Apple icon container: a header and one PNG entry per size (ic07 = 128 px,
# ic08 = 256 px, ic09 = 512 px).
python3 - "$here/icon.icns" "$here/128x128.png" "$here/128x128@2x.png" "$tmp/512.png" <<'PY'
import struct, sys
out, *pngs = sys.argv[1:]
entries = b''
for kind, path in zip((b'ic07', b'ic08', b'ic09'), pngs):
    data = open(path, 'rb').read()
    entries += kind + struct.pack('>I', len(data) + 8) + data
open(out, 'wb').write(b'icns' + struct.pack('>I', len(entries) + 8) + entries)
PY
