#!/usr/bin/env bash
# The vendor's route, run as the README tells it: from the release kit,
# unpacked into an empty folder, with no wine on PATH and an empty HOME,
# build a branded launcher from a folder, sign it, verify it. Wine only
# afterwards: the signed file starts and reads; embedding a signed file says
# that the signature goes; a project of the vendor's own builds a launcher
# against the kit's CMake package; the install carries the release twpack.
# Needs a Wine session (scripts/test makes one) and the release preset built.
#
# Usage: ship_test.sh SOURCE_DIR BUILD_DIR (the Windows build)
set -uo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# The kit, made from this build as scripts/kit makes it.
bash "$source_dir/scripts/lib/make-kit.sh" "$work/kit" >"$work/kit.log" 2>&1 ||
  { fail "the kit could not be made"; cat "$work/kit.log"; exit 1; }

# The vendor's folder and icon, and a throw-away certificate: the README
# leaves where a certificate comes from to the vendor.
app="$build_dir/apps/meadowlark/app"
ship="$work/ship"
mkdir -p "$ship/MyApp/data" "$work/home"
cp "$app/MeadowlarkBridge.exe" "$ship/MyApp/MyApp.exe"
cp "$app/meadowlark_core.dll" "$ship/MyApp/"
printf 'my data' >"$ship/MyApp/data/settings.txt"
python3 - "$ship/MyApp.ico" <<'PY'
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
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ship/vendor.key" -out "$ship/vendor.crt" -days 2 \
  -subj "/CN=My App test signer" >/dev/null 2>&1 || fail "openssl could not make a certificate"

# Only the tools the README's commands name: no wine.
mkdir -p "$work/tools"
for tool in tar gzip osslsigncode; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done
cp "$work"/kit/twpack-*-linux-x86_64.tar.gz "$ship/"

# The README's commands, exactly.
commands=$(awk '/^## Ship your application/ {in_section = 1; next}
                in_section && /^## / {exit}
                in_section && /^```sh$/ {in_block = 1; next}
                in_block && /^```$/ {exit}
                in_block {print}' "$source_dir/README.md")
[ -n "$commands" ] || fail "README has no commands under \"Ship your application\""
(cd "$ship" && env -i HOME="$work/home" PATH="$work/tools" LANG=C "$BASH" -euo pipefail -c "$commands") \
  >"$work/readme.log" 2>&1 || { fail "the README's commands"; cat "$work/readme.log"; }
[ -z "$(ls -A "$work/home")" ] || fail "the README's commands wrote into HOME: $(ls -A "$work/home")"
if grep -Eiq 'wine|^twpack' "$work/readme.log"; then fail "the README's commands printed: $(cat "$work/readme.log")"; fi

signed="$ship/MyApp-signed.exe"
twpack="$ship/twpack/bin/twpack"
for file in bin/twpack bin/portable_bare.exe lib/cmake/PortableLauncher/PortableLauncherConfig.cmake README.md; do
  [ -f "$ship/twpack/$file" ] || fail "the kit has no $file"
done
if ldd "$twpack" | grep -Eq 'libasan|libubsan'; then fail "the kit's twpack links a sanitizer"; fi
unzip -l "$work"/kit/twpack-*-windows-x64.zip >"$work/zip.list" 2>&1 || fail "the Windows kit does not list"
for file in twpack/twpack.exe twpack/portable_bare.exe twpack/README.md; do
  grep -q " $file\$" "$work/zip.list" || fail "the Windows kit has no $file"
done

# The signed file: its signature verifies, its package reads, and it starts
# the vendor's program.
osslsigncode verify -CAfile "$ship/vendor.crt" -in "$signed" >/dev/null 2>&1 || fail "osslsigncode verify"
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
"$twpack" create "$ship/MyApp" --exe MyApp.exe -o "$work/app.twpkg" --quiet || fail "create"
env -i HOME="$work/home" PATH="$work/tools" "$twpack" embed "$signed" "$work/app.twpkg" -o "$work/again.exe" \
  >"$work/embed.out" 2>"$work/embed.err" ||
  fail "embed into a signed file: $(cat "$work/embed.err")"
[ "$(grep -c 'signature is removed' "$work/embed.err")" = 1 ] || fail "no note of the removed signature: $(cat "$work/embed.err")"
if osslsigncode verify -CAfile "$ship/vendor.crt" -in "$work/again.exe" >/dev/null 2>&1; then
  fail "the embedded copy still claims a signature"
fi
"$twpack" verify "$work/again.exe" >/dev/null 2>&1 || fail "verify of the copy made from a signed file"

# A project of the vendor's own, against the kit's CMake package.
package_dir="$ship/twpack/lib/cmake/PortableLauncher"
cmake -S "$source_dir/tools/twpack/consumer_test" -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$package_dir/mingw-w64.cmake" \
  -DPortableLauncher_DIR="$package_dir" -DAPP_DIR="$ship/MyApp" -DAPP_ICON="$ship/MyApp.ico" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 ||
  { fail "the consumer project does not build"; cat "$work/consumer.log"; }
"$twpack" list "$work/consumer/MyAppLauncher.exe" >"$work/list" 2>&1 || fail "list of the consumer's launcher"
grep -q '^package: compiled-in$' "$work/list" && grep -q 'data\\settings.txt' "$work/list" ||
  fail "the consumer's launcher does not carry the folder: $(cat "$work/list")"
grep -q '^extract folder: My Company/MyApp$' "$work/list" ||
  fail "the consumer's launcher does not name its extract folder: $(cat "$work/list")"
# Its icon and version record, read by an independent parser; the default
# build (no CMAKE_BUILD_TYPE) keeps no symbols or debug information.
/usr/bin/python3 - "$work/consumer/MyAppLauncher.exe" >"$work/pefile.log" 2>&1 <<'PY' || fail "the consumer's launcher: $(cat "$work/pefile.log")"
import sys
import pefile
RT_ICON, RT_GROUP_ICON = 3, 14
pe = pefile.PE(sys.argv[1])
types = {entry.id: entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries}
icons = types[RT_ICON].directory.entries
assert len(icons) == 3, f"{len(icons)} icon images, not the icon's 3"
assert len(types[RT_GROUP_ICON].directory.entries) == 1, "not one icon group"
strings = {}
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
assert strings.get("FileVersion") == "1.2.3.4", strings
assert strings.get("CompanyName") == "My Company", strings
assert strings.get("OriginalFilename") == "MyAppLauncher.exe", strings
fixed = pe.VS_FIXEDFILEINFO[0]
assert (fixed.FileVersionMS, fixed.FileVersionLS) == (0x00010002, 0x00030004), hex(fixed.FileVersionMS)
assert pe.OPTIONAL_HEADER.Subsystem == 2, pe.OPTIONAL_HEADER.Subsystem
assert pe.FILE_HEADER.PointerToSymbolTable == 0 and pe.FILE_HEADER.NumberOfSymbols == 0, "symbols kept"
debug = [s.Name.rstrip(b"\0") for s in pe.sections if s.Name.startswith(b"/") or s.Name.startswith(b".debug")]
assert not debug, f"debug sections {debug}"
assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "stale checksum"
PY
rm -f "$report"
MEADOWLARK_NO_WINDOW=1 MEADOWLARK_REPORT="$(winepath -w "$report")" wine "$work/consumer/MyAppLauncher.exe" x \
  >"$work/run.out" 2>&1 || fail "the consumer's launcher did not start: $(cat "$work/run.out")"
for _ in $(seq 300); do [ -f "$report" ] && break; sleep 0.1; done
grep -q 'MyApp.exe' "$report" 2>/dev/null || fail "the consumer's launcher did not start MyApp.exe"
grep -qF 'My Company\\MyApp\\' "$report" 2>/dev/null || fail "MyApp.exe did not start from the vendor's folder: $(cat "$report")"
# ARGS: the vendor's arguments before the customer's, {folder} the folder.
grep -qxF "$(printf 'arg1\t--vendor')" "$report" && grep "^$(printf 'arg2\t')" "$report" | grep -qF 'My Company\\MyApp\\' &&
  grep -qxF "$(printf 'arg3\tx')" "$report" || fail "MyApp.exe did not get ARGS first: $(cat "$report")"

# The documentation's CMake project, verbatim: a C++ program of its own,
# console, and its data, packed by add_portable_package, its launcher
# installed. Beside the kit, as docs/cmake.md has it.
section() {
  awk -v want="$1" -v after="${2:-}" '/^## A project of your own/ {in_section = 1; next}
    in_section && /^## / {exit}
    in_section && after != "" && $0 == "```" after {passed = 1}
    in_section && (after == "" || passed) && $0 == "```" want {in_block = 1; next}
    in_block && /^```$/ {exit}
    in_block {print}' "$source_dir/docs/cmake.md"
}
hello="$work/hello"
mkdir -p "$hello"
tar -xzf "$work"/kit/twpack-*-linux-x86_64.tar.gz -C "$hello"
section cmake >"$hello/CMakeLists.txt"
grep -q add_portable_package "$hello/CMakeLists.txt" || fail "docs/cmake.md has no CMake project under \"A project of your own\""
cat >"$hello/hello.cc" <<'CC'
#include <iostream>
int main(int argc, char** argv) {
  std::cout << "hello: " << argc - 1 << " arguments, the last " << argv[argc - 1] << "\n";
  return 3;
}
CC
mkdir -p "$hello/data"
printf 'kept' >"$hello/data/kept.txt"
printf 'removed' >"$hello/data/removed.txt"
hello_commands=$(section sh cmake)
[ -n "$hello_commands" ] || fail "docs/cmake.md has no commands after its CMake project"
(cd "$hello" && "$BASH" -euo pipefail -c "$hello_commands") >"$work/hello.log" 2>&1 ||
  { fail "the documented CMake project"; cat "$work/hello.log"; }
installed="$hello/dist/bin/Hello.exe"
[ -f "$installed" ] || fail "the documented CMake project installed no bin/Hello.exe: $(ls -R "$hello/dist" 2>&1)"
cmp -s "$installed" "$hello/build/Hello.exe" || fail "the installed Hello.exe is not the built one"
# The same package gives the same launcher when it is stamped, linked and
# branded again (the program's own link time is the vendor's).
cp "$hello/build/Hello.exe" "$work/Hello.first.exe"
rm -rf "$hello/build/hello_launcher_data" "$hello/build/Hello.exe"
cmake --build "$hello/build" >>"$work/hello.log" 2>&1 || fail "the documented CMake project, built again"
cmp -s "$work/Hello.first.exe" "$hello/build/Hello.exe" || fail "the same package gave another launcher"
grep -q 'twpack: warning' "$work/hello.log" && fail "the documented CMake project warns: $(grep warning "$work/hello.log")"
# Two clean builds of it, as written, give the same launcher.
rm -rf "$hello/build" "$hello/dist"
(cd "$hello" && "$BASH" -euo pipefail -c "$hello_commands") >>"$work/hello.log" 2>&1 ||
  fail "the documented CMake project, built clean again"
cmp -s "$work/Hello.first.exe" "$hello/build/Hello.exe" ||
  fail "two clean builds of the documented CMake project differ"
# A data file removed is left out at the next build.
"$hello/twpack/bin/twpack" list "$hello/build/Hello.exe" | grep -q 'removed\.txt' ||
  fail "the documented CMake project did not pack data/removed.txt"
rm "$hello/data/removed.txt"
cmake --build "$hello/build" >>"$work/hello.log" 2>&1 || fail "the documented CMake project, built after a file was removed"
"$hello/twpack/bin/twpack" list "$hello/build/Hello.exe" >"$work/hello.list"
grep -q 'removed\.txt' "$work/hello.list" && fail "a file removed from data/ stayed in the package"
grep -q 'kept\.txt' "$work/hello.list" || fail "data/kept.txt is gone from the package: $(cat "$work/hello.list")"
/usr/bin/python3 -c 'import pefile, sys; sys.exit(pefile.PE(sys.argv[1], fast_load=True).OPTIONAL_HEADER.Subsystem != 3)' \
  "$installed" || fail "Hello.exe is no console launcher, though hello.exe is a console program"
wine "$installed" one two >"$work/hello.out" 2>"$work/hello.err"
status=$?
[ "$status" = 3 ] || fail "Hello.exe ended with $status, not hello.exe's 3: $(cat "$work/hello.err")"
grep -q '^hello: 2 arguments, the last two' "$work/hello.out" ||
  fail "Hello.exe did not pass on hello.exe's output: $(cat "$work/hello.out" "$work/hello.err")"

# The install carries the same release twpack and the Windows files.
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { fail "cmake --install"; cat "$work/install.log"; }
for file in twpack twpack.exe portable.exe portable_bare.exe; do
  [ -f "$prefix/bin/$file" ] || fail "the install prefix has no bin/$file"
done
cmp -s "$prefix/bin/twpack" "$twpack" || fail "the install's twpack is not the kit's"
"$prefix/bin/twpack" --version | grep -Eq '^twpack [0-9]+\.[0-9]+\.[0-9]+$' || fail "twpack --version"

[ "$failures" = 0 ] && echo "ship: all checks passed"
exit $((failures > 0))
