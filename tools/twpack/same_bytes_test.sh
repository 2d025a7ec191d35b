#!/usr/bin/env bash
# twpack on Linux and twpack.exe (under Wine) write byte-identical launchers
# from the same inputs: an icon, every version option, non-ASCII texts and
# output name; the Linux one under LANG=C. Needs a Wine session.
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

[ "$failures" = 0 ] && echo "same bytes: all checks passed"
exit $((failures > 0))
