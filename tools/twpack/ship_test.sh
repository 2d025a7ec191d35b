#!/usr/bin/env bash
# The vendor's route, run as the README tells it: install the tools, build a
# branded launcher from a folder, sign it, verify it; then check that the
# signed file starts and reads, that embedding a signed file says that the
# signature goes, and that a project of the vendor's own builds a launcher
# against the install prefix. Needs a Wine session (scripts/test makes one).
#
# Usage: ship_test.sh SOURCE_DIR BUILD_DIR (the Windows build)
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The vendor's folder and icon, and a throw-away certificate: the README
# leaves where a certificate comes from to the vendor.
app="$build_dir/apps/meadowlark/app"
mkdir -p "$work/MyApp/data"
cp "$app/MeadowlarkBridge.exe" "$work/MyApp/MyApp.exe"
cp "$app/meadowlark_core.dll" "$work/MyApp/"
printf 'my data' >"$work/MyApp/data/settings.txt"
python3 - "$work/MyApp.ico" <<'PY'
import struct, sys
images = []
for size, colour in ((16, 0xFF0000), (32, 0x00FF00), (256, 0x0000FF)):
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = struct.pack("<I", 0xFF000000 | colour) * (size * size)
    mask = bytes((size + 31) // 32 * 4 * size)
    images.append((size, header + pixels + mask))
out = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in images:
    out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
open(sys.argv[1], "wb").write(out + b"".join(image for _, image in images))
PY
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/vendor.key" -out "$work/vendor.crt" -days 2 \
  -subj "/CN=My App test signer" >/dev/null 2>&1 || fail "openssl could not make a certificate"

# The README's commands, exactly, from the repository's folder layout.
commands=$(awk '/^## Ship your application/ {in_section = 1; next}
                in_section && /^## / {exit}
                in_section && /^```sh$/ {in_block = 1; next}
                in_block && /^```$/ {exit}
                in_block {print}' "$source_dir/README.md")
[ -n "$commands" ] || fail "README has no commands under \"Ship your application\""
ln -s "$(dirname "$build_dir")" "$work/build"
(cd "$work" && HOME="$work" bash -euo pipefail -c "$commands") >"$work/readme.log" 2>&1 ||
  { fail "the README's commands"; cat "$work/readme.log"; }

signed="$work/MyApp-signed.exe"
prefix="$work/tarnwick"
twpack="$prefix/bin/twpack"
for file in twpack twpack.exe portable.exe portable_bare.exe; do
  [ -f "$prefix/bin/$file" ] || fail "the install prefix has no bin/$file"
done
[ -f "$prefix/lib/cmake/PortableLauncher/PortableLauncherConfig.cmake" ] || fail "the install has no package config"

# The signed file: its signature verifies, its package reads, and it starts
# the vendor's program.
osslsigncode verify -CAfile "$work/vendor.crt" -in "$signed" >/dev/null 2>&1 || fail "osslsigncode verify"
"$twpack" list "$signed" >"$work/list" 2>&1 || fail "twpack list of the signed file"
grep -q '^executable: .\\MyApp.exe$' "$work/list" || fail "list names no MyApp.exe: $(cat "$work/list")"
if grep -q 'greeting.txt' "$work/list"; then fail "the demo's files are in the vendor's launcher"; fi
"$twpack" verify "$signed" >/dev/null 2>&1 || fail "twpack verify of the signed file"
report="$work/report.txt"
MEADOWLARK_NO_WINDOW=1 MEADOWLARK_REPORT="$(winepath -w "$report")" wine "$signed" x >"$work/run.out" 2>&1 ||
  fail "the signed file did not start: $(cat "$work/run.out")"
for _ in $(seq 300); do [ -f "$report" ] && break; sleep 0.1; done
grep -q 'MyApp.exe' "$report" 2>/dev/null || fail "the signed file did not start MyApp.exe"

# Embedding into a signed file: one line says the signature is removed.
"$twpack" create "$work/MyApp" --exe MyApp.exe -o "$work/app.twpkg" --quiet || fail "create"
"$twpack" embed "$signed" "$work/app.twpkg" -o "$work/again.exe" >"$work/embed.out" 2>"$work/embed.err" ||
  fail "embed into a signed file: $(cat "$work/embed.err")"
[ "$(grep -c 'signature is removed' "$work/embed.err")" = 1 ] || fail "no note of the removed signature: $(cat "$work/embed.err")"
if osslsigncode verify -CAfile "$work/vendor.crt" -in "$work/again.exe" >/dev/null 2>&1; then
  fail "the embedded copy still claims a signature"
fi
"$twpack" verify "$work/again.exe" >/dev/null 2>&1 || fail "verify of the copy made from a signed file"

# A project of the vendor's own, against the install prefix.
cmake -S "$source_dir/tools/twpack/consumer_test" -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/PortableLauncher/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DPortableLauncher_DIR="$prefix/lib/cmake/PortableLauncher" -DAPP_DIR="$work/MyApp" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { fail "the consumer project does not build"; cat "$work/consumer.log"; }
"$twpack" list "$work/consumer/MyAppLauncher.exe" >"$work/list" 2>&1 || fail "list of the consumer's launcher"
grep -q '^package: compiled-in$' "$work/list" && grep -q 'data\\settings.txt' "$work/list" ||
  fail "the consumer's launcher does not carry the folder: $(cat "$work/list")"
rm -f "$report"
MEADOWLARK_NO_WINDOW=1 MEADOWLARK_REPORT="$(winepath -w "$report")" wine "$work/consumer/MyAppLauncher.exe" x \
  >"$work/run.out" 2>&1 || fail "the consumer's launcher did not start: $(cat "$work/run.out")"
for _ in $(seq 300); do [ -f "$report" ] && break; sleep 0.1; done
grep -q 'MyApp.exe' "$report" 2>/dev/null || fail "the consumer's launcher did not start MyApp.exe"

[ "$failures" = 0 ] && echo "ship: all checks passed"
exit $((failures > 0))
