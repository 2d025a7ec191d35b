#!/usr/bin/env bash
# twpack on Linux and twpack.exe (under Wine) write byte-identical launchers
# from the same inputs: an icon, every version option, non-ASCII texts and
# output name, PNG icons scaled on each side; the Linux one under LANG=C.
# Needs a Wine session.
#
# Usage: same_bytes_test.sh HOST_TWPACK TWPACK_EXE PORTABLE_BARE_EXE
set -uo pipefail
host_twpack=$1
windows_twpack=$2
stub=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir -p "$work/App/data" "$work/linux" "$work/windows"
cp "$stub" "$work/App/MyApp.exe"  # a Windows program: build takes no other
printf 'data' >"$work/App/data/x.txt"
python3 - "$work/app.ico" <<'PY'
import struct, sys
images = []
for size, colour in ((16, 0xFF0000), (32, 0x00FF00), (48, 0x0000FF)):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    images.append(header + struct.pack("<I", 0xFF000000 | colour) * (size * size) + bytes((size + 31) // 32 * 4 * size))
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in zip((16, 32, 48), images):
    out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open(sys.argv[1], "wb").write(out + b"".join(images))
PY

name='Vöndor App.exe'
branding=(--product-name 'Pröduct ✓' --company 'Mäker' --description 'The app' --file-version 1.2.3.4
  --product-version 5.6.7.8 --copyright '© 2025 Mäker')
LANG=C LC_ALL=C "$host_twpack" build "$work/App" --exe MyApp.exe -o "$work/linux/$name" --quiet \
  --stub "$stub" --icon "$work/app.ico" "${branding[@]}" || fail "twpack build on Linux"
# Wine hands the arguments over as UTF-16 converted by the locale's character
# set, so its side runs in a UTF-8 locale; twpack.exe itself reads none.
w() { winepath -w "$1"; }
LC_ALL=C.UTF-8 wine "$windows_twpack" build "$(w "$work/App")" --exe MyApp.exe -o "$(w "$work/windows")\\$name" \
  --quiet --stub "$(w "$stub")" --icon "$(w "$work/app.ico")" "${branding[@]}" </dev/null ||
  fail "twpack.exe build under Wine"
cmp "$work/linux/$name" "$work/windows/$name" || fail "build: Linux and Windows outputs differ"

# embed, from one package, both ways.
LANG=C LC_ALL=C "$host_twpack" create "$work/App" --exe MyApp.exe -o "$work/app.twpkg" --quiet || fail "create"
LANG=C LC_ALL=C "$host_twpack" embed "$stub" "$work/app.twpkg" -o "$work/linux/embedded.exe" || fail "embed on Linux"
LC_ALL=C.UTF-8 wine "$windows_twpack" embed "$(w "$stub")" "$(w "$work/app.twpkg")" \
  -o "$(w "$work/windows")\\embedded.exe" </dev/null || fail "twpack.exe embed under Wine"
cmp "$work/linux/embedded.exe" "$work/windows/embedded.exe" || fail "embed: Linux and Windows outputs differ"

# PNG icons, whose smaller images are decoded (libspng) and scaled on each
# side: a palette with transparency, and interlaced red, green, blue and
# alpha.
python3 - "$work" <<'PY'
import os, struct, sys, zlib
def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
def png(width, height, depth, colour, rows, extra=b"", interlace=0):
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)) +
            extra + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND"))
palette = b"".join(bytes((i * 16, 255 - i * 16, i * 8)) for i in range(16))
rows = b"".join(b"\0" + bytes(((x // 8 + y // 8) % 16) << 4 | ((x // 8 + y // 8 + 1) % 16) for x in range(0, 64, 2))
                for y in range(64))
open(os.path.join(sys.argv[1], "palette.png"), "wb").write(
    png(64, 64, 4, 3, rows, chunk(b"PLTE", palette) + chunk(b"tRNS", bytes(range(0, 256, 16)))))
passes = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
data = b""
for x0, y0, dx, dy in passes:
    for y in range(y0, 40, dy):
        data += b"\0" + b"".join(bytes((x * 6, y * 6, 128, 255 - x - y)) for x in range(x0, 40, dx))
open(os.path.join(sys.argv[1], "interlaced.png"), "wb").write(png(40, 40, 8, 6, data, interlace=1))
# Larger than an icon: scaled down to 256 pixels too.
large = b"".join(b"\0" + b"".join(bytes((x % 256, y % 256, (x + y) % 256, 255)) for x in range(300)) for y in range(200))
open(os.path.join(sys.argv[1], "large.png"), "wb").write(png(300, 200, 8, 6, large))
PY
for icon in palette.png interlaced.png large.png; do
  LANG=C LC_ALL=C "$host_twpack" build "$work/App" --exe MyApp.exe -o "$work/linux/$icon.exe" --quiet \
    --stub "$stub" --icon "$work/$icon" || fail "twpack build --icon $icon on Linux"
  LC_ALL=C.UTF-8 wine "$windows_twpack" build "$(w "$work/App")" --exe MyApp.exe -o "$(w "$work/windows")\\$icon.exe" \
    --quiet --stub "$(w "$stub")" --icon "$(w "$work/$icon")" </dev/null || fail "twpack.exe build --icon $icon under Wine"
  cmp "$work/linux/$icon.exe" "$work/windows/$icon.exe" || fail "build --icon $icon: Linux and Windows outputs differ"
done

# A project file nested 250,000 levels deep is refused in one line by
# twpack.exe too (its stack is not the sanitizers', nor Linux's).
python3 -c 'import sys; open(sys.argv[1], "w").write("a." * 250000 + "a = 1\n")' "$work/deep.toml"
deep=$(wine "$windows_twpack" build --config "$(w "$work/deep.toml")" 2>&1 </dev/null | tr -d '\r' | head -1)
case $deep in
  *"deep.toml:1:130: it nests deeper than 64 levels of dotted keys, tables and arrays"*) ;;
  *) fail "twpack.exe on a project file 250,000 levels deep: $deep" ;;
esac

[ "$failures" = 0 ] && echo "same bytes: all checks passed"
exit $((failures > 0))
