#!/usr/bin/env bash
# twpack as a user runs it: create, list (text and JSON), verify, extract, and
# the errors and exit statuses of each; outputs that are inputs; long names.
# Usage: twpack_cli_test.sh TWPACK [WINDOWS_BIN] (the Windows build's bin folder)
set -uo pipefail
twpack=$1
windows_bin=${2:-}
launcher=${windows_bin:+$windows_bin/portable.exe}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check LABEL EXPECTED_STATUS COMMAND...
  local label=$1 expected=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL $label: status $status, expected $expected"; cat "$work/err"; failures=$((failures + 1))
  fi
}

app="$work/My App é"
mkdir -p "$app/data/deep dir" "$app/plugins"
printf 'MZ program' >"$app/App.exe"
head -c 300000 /dev/urandom >"$app/plugins/big.bin"
printf 'asset' >"$app/data/deep dir/asset.txt"
: >"$app/empty.cfg"

# --exe forgotten: the folder's program is named.
check "create without --exe" 2 "$twpack" create "$app" -o "$work/app.twpkg" --quiet
[ "$(head -n 1 "$work/err")" = "twpack: --exe is missing; the folder's only program is App.exe: --exe App.exe" ] ||
  { echo "FAIL create without --exe: $(cat "$work/err")"; failures=$((failures + 1)); }

check "create" 0 "$twpack" create "$app" --exe App.exe -o "$work/app.twpkg" --quiet
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || { echo "FAIL create --quiet printed something"; cat "$work/err"; failures=$((failures + 1)); }
check "create again, same bytes" 0 "$twpack" create "$app" --exe ./App.exe -o "$work/again.twpkg" --jobs 1
cmp -s "$work/app.twpkg" "$work/again.twpkg" || { echo "FAIL create is not deterministic"; failures=$((failures + 1)); }

check "list" 0 "$twpack" list "$work/app.twpkg"
grep -q '^executable: .\\App.exe$' "$work/out" || { echo "FAIL list shows no executable"; failures=$((failures + 1)); }
grep -qP '^\.\\plugins\\big\.bin\t300000\t\d+\t[0-9a-f]{32}$' "$work/out" || { echo "FAIL list line"; cat "$work/out"; failures=$((failures + 1)); }
# A header naming the file, then the totals: 300015 bytes that do not compress.
[ "$(head -n 1 "$work/out")" = "$work/app.twpkg: package file" ] &&
  tail -n 1 "$work/out" | grep -qE '^total: 4 files, 300\.0 kB packed to 30[0-9]\.[0-9] kB \(the payloads alone: 10[0-9]%\)$' ||
  { echo "FAIL list header or totals"; cat "$work/out"; failures=$((failures + 1)); }

check "list --json" 0 "$twpack" list "$work/app.twpkg" --json
python3 -c '
import json, sys
data = json.load(open(sys.argv[1]))
entries = data["packages"][0]["entries"]
assert data["packages"][0]["executable"] == ".\\App.exe"
assert {e["name"] for e in entries} == {".\\App.exe", ".\\data\\deep dir\\asset.txt", ".\\empty.cfg", ".\\plugins\\big.bin"}, entries
assert all(len(e["digest"]) == 32 for e in entries)
assert data["file"].endswith("app.twpkg") and data["kind"] == "package file", data
totals = data["totals"]
assert totals["files"] == 4 and totals["raw_size"] == 300015, totals
assert totals["compressed_size"] == sum(e["compressed_size"] for e in entries), totals
' "$work/out" || { echo "FAIL list --json does not parse as expected"; failures=$((failures + 1)); }

check "verify" 0 "$twpack" verify "$work/app.twpkg"
[ "$(cat "$work/out")" = "$work/app.twpkg: sound: 4 files (each unpacks to its digest), program .\App.exe" ] ||
  { echo "FAIL verify of a sound package says: $(cat "$work/out")"; failures=$((failures + 1)); }
check "extract" 0 "$twpack" extract "$work/app.twpkg" "$work/out dir"
diff -r "$app" "$work/out dir" >/dev/null || { echo "FAIL extract differs from the source"; failures=$((failures + 1)); }

# A damaged payload: verify names the entry and fails.
python3 - "$work/app.twpkg" "$work/damaged.twpkg" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b".\\plugins\\big.bin") + len(".\\plugins\\big.bin") + 4 + 100
data[at] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
check "verify damaged" 1 "$twpack" verify "$work/damaged.twpkg"
grep -q 'plugins\\big.bin' "$work/out" || { echo "FAIL verify does not name the damaged entry"; failures=$((failures + 1)); }

# Names one folder cannot hold together: a valid package, noted by list on
# standard error; verify fails on it, since the launcher cannot write it whole.
python3 - "$work/app.twpkg" "$work/clash.twpkg" <<'PY'
import sys
data = open(sys.argv[1], "rb").read().replace(b".\\empty.cfg", b".\\app.exe\\x")
open(sys.argv[2], "wb").write(data)
PY
check "list names one folder cannot hold" 0 "$twpack" list "$work/clash.twpkg"
grep -qF "twpack: note: $work/clash.twpkg: package: .\\App.exe is a file where .\\app.exe\\x needs a folder (the launcher cannot write it)" "$work/err" ||
  { echo "FAIL list notes no names one folder cannot hold"; cat "$work/err"; failures=$((failures + 1)); }
check "verify names one folder cannot hold" 1 "$twpack" verify "$work/clash.twpkg"
grep -qxF "$work/clash.twpkg: its files cannot stand together in one folder: .\\App.exe is a file where .\\app.exe\\x needs a folder (the launcher cannot write it)" "$work/out" ||
  { echo "FAIL verify does not name the names one folder cannot hold"; cat "$work/out"; failures=$((failures + 1)); }
check "list" 0 "$twpack" list "$work/app.twpkg"
[ ! -s "$work/err" ] || { echo "FAIL list notes a package without such names"; cat "$work/err"; failures=$((failures + 1)); }

check "not a package" 1 "$twpack" list "$app/App.exe"
check "missing file" 1 "$twpack" verify "$work/nothing"
# Without --quiet, one line on standard output says what was made.
check "create, summary" 0 "$twpack" create "$app" --exe App.exe -o "$work/summary.twpkg"
grep -Eqx "$work/summary.twpkg: 4 files, 300\.0 kB → 30[0-9]\.[0-9] kB \(the whole file: 10[0-9]%\), [0-9]+\.[0-9] s" "$work/out" &&
  [ "$(wc -l <"$work/out")" = 1 ] && [ ! -s "$work/err" ] ||
  { echo "FAIL create's summary line: $(cat "$work/out" "$work/err")"; failures=$((failures + 1)); }
# --exe given absolute: inside the folder it is the path below it; outside,
# refused in one line.
check "create, absolute --exe" 0 "$twpack" create "$app" --exe "$app/App.exe" -o "$work/absolute.twpkg" --quiet
cmp -s "$work/app.twpkg" "$work/absolute.twpkg" || { echo "FAIL an absolute --exe packs otherwise"; failures=$((failures + 1)); }
cp "$app/App.exe" "$work/Outside.exe"
check "create, absolute --exe outside" 1 "$twpack" create "$app" --exe "$work/Outside.exe" -o "$work/outside.twpkg"
[ "$(cat "$work/err")" = "twpack: error: --exe must be a path inside the folder: $work/Outside.exe" ] &&
  [ ! -e "$work/outside.twpkg" ] || { echo "FAIL absolute --exe outside: $(cat "$work/err")"; failures=$((failures + 1)); }
check "unknown command" 2 "$twpack" frobnicate
check "unknown option" 2 "$twpack" list "$work/app.twpkg" --frob
for command in build create embed list verify extract cache; do
  check "$command --help" 0 "$twpack" "$command" --help
done
check "embed without output" 2 "$twpack" embed a b
check "brand with nothing to change" 2 "$twpack" brand a.exe -o b.exe

# build refuses bad input before it writes anything.
printf 'not an icon' >"$work/broken.ico"
check "build: five-part version" 2 "$twpack" build "$app" --exe App.exe -o "$work/b.exe" --file-version 1.2.3.4.5
check "build: empty product name" 2 "$twpack" build "$app" --exe App.exe -o "$work/b.exe" --product-name ""
check "build: missing icon" 1 "$twpack" build "$app" --exe App.exe -o "$work/b.exe" --icon "$work/none.ico"
check "build: malformed icon" 1 "$twpack" build "$app" --exe App.exe -o "$work/b.exe" --icon "$work/broken.ico"
grep -q 'is not an icon or PNG file' "$work/err" || { echo "FAIL malformed icon message"; cat "$work/err"; failures=$((failures + 1)); }
[ "$(wc -l <"$work/err")" = 1 ] || { echo "FAIL malformed icon: more than one line"; failures=$((failures + 1)); }
check "build: missing stub" 1 "$twpack" build "$app" --exe App.exe -o "$work/b.exe" --stub "$work/none.exe"
check "build: no executable" 1 "$twpack" build "$app" --exe Other.exe -o "$work/b.exe" --stub "$app/App.exe"
[ ! -e "$work/b.exe" ] && [ -z "$(ls -A "$work" | grep twpack-)" ] ||
  { echo "FAIL build left an output behind"; ls "$work"; failures=$((failures + 1)); }

check "--version" 0 "$twpack" --version
grep -Eq '^twpack [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" || { echo "FAIL --version: $(cat "$work/out")"; failures=$((failures + 1)); }
check "an option twice" 2 "$twpack" create "$app" --exe App.exe -o "$work/x.twpkg" --jobs 1 --jobs 2
check "quality out of range" 2 "$twpack" create "$app" --exe App.exe -o "$work/x.twpkg" --quality 12

# The compression cache: the same bytes with it, empty or full; a folder that
# cannot be used is one warning line; prune empties it.
check "create, empty cache" 0 "$twpack" create "$app" --exe App.exe -o "$work/cached.twpkg" --cache "$work/cache" --quiet
cmp -s "$work/app.twpkg" "$work/cached.twpkg" || { echo "FAIL create with an empty cache differs"; failures=$((failures + 1)); }
[ "$(find "$work/cache" -name '*.twc' | wc -l)" = 4 ] || { echo "FAIL the cache holds no entry per file"; failures=$((failures + 1)); }
check "create, full cache" 0 "$twpack" create "$app" --exe App.exe -o "$work/cached.twpkg" --cache "$work/cache" --quiet
cmp -s "$work/app.twpkg" "$work/cached.twpkg" || { echo "FAIL create from the cache differs"; failures=$((failures + 1)); }
check "create, cache folder unusable" 0 "$twpack" create "$app" --exe App.exe -o "$work/cached.twpkg" \
  --cache "$app/App.exe/cache" --quiet
[ "$(wc -l <"$work/err")" = 1 ] && grep -q "^twpack: warning: cache folder $app/App.exe/cache cannot be used: " "$work/err" ||
  { echo "FAIL unusable cache folder: $(cat "$work/err")"; failures=$((failures + 1)); }
cmp -s "$work/app.twpkg" "$work/cached.twpkg" || { echo "FAIL create without a usable cache differs"; failures=$((failures + 1)); }
check "cache prune" 0 "$twpack" cache prune "$work/cache" --max-size 0
grep -q '^removed 4 files ' "$work/out" && [ "$(find "$work/cache" -name '*.twc' | wc -l)" = 0 ] ||
  { echo "FAIL cache prune: $(cat "$work/out")"; failures=$((failures + 1)); }
check "cache prune, sizes" 0 "$twpack" cache prune "$work/cache" --max-size 10M
check "cache prune, missing folder" 1 "$twpack" cache prune "$work/no cache"
check "cache: unknown action" 2 "$twpack" cache frob "$work/cache"
check "cache prune: no folder" 2 "$twpack" cache prune
check "cache prune: bad size" 2 "$twpack" cache prune "$work/cache" --max-size 10X

# A broken package: the file and the reason, on one line.
head -c 40 "$work/app.twpkg" >"$work/cut.twpkg"
for command in list verify; do
  check "$command of a cut package" 1 "$twpack" "$command" "$work/cut.twpkg"
  grep -qx "twpack: error: $work/cut.twpkg: entry [0-9]* runs past the end of the package" "$work/err" ||
    { echo "FAIL $command of a cut package: $(cat "$work/err")"; failures=$((failures + 1)); }
done

# Outputs are never inputs: one line naming both, status 1, nothing written.
one_line() {  # one_line LABEL TEXT: the error is one line holding TEXT
  [ "$(wc -l <"$work/err")" = 1 ] && grep -qF -- "$2" "$work/err" ||
    { echo "FAIL $1: $(cat "$work/err")"; failures=$((failures + 1)); }
}
cp "$app/App.exe" "$work/App.before"
printf 'icon' >"$work/MyApp.ico"
ln -s "$work/MyApp.ico" "$work/icon-link.ico"
ln "$work/app.twpkg" "$work/hard.twpkg"
ln -s "$app" "$work/link dir"
check "create into the folder" 1 "$twpack" create "$app" --exe App.exe -o "$app/app.twpkg"
one_line "create into the folder" "lies inside the folder being packed"
[ ! -e "$app/app.twpkg" ] || { echo "FAIL create wrote into the folder"; failures=$((failures + 1)); }
check "build over the program" 1 "$twpack" build "$app" --exe App.exe -o "$app/App.exe" --stub "$work/App.before"
one_line "build over the program" "$app/App.exe"
check "build through a link to the folder" 1 "$twpack" build "$work/link dir/." --exe App.exe -o "$app/../My App é/x.exe" \
  --stub "$work/App.before"
check "build over the icon" 1 "$twpack" build "$app" --exe App.exe -o "$work/icon-link.ico" --icon "$work/MyApp.ico" \
  --stub "$work/App.before"
one_line "build over the icon" "is the icon $work/MyApp.ico"
check "build over the stub" 1 "$twpack" build "$app" --exe App.exe -o "$work/./App.before" --stub "$work/App.before"
one_line "build over the stub" "is the launcher"
check "embed over the package" 1 "$twpack" embed "$work/App.before" "$work/app.twpkg" -o "$work/hard.twpkg"
one_line "embed over the package" "is the package $work/app.twpkg"
check "embed over the launcher" 1 "$twpack" embed "$work/App.before" "$work/app.twpkg" -o "$work/App.before"
cmp -s "$work/App.before" "$app/App.exe" && [ "$(printf icon)" = "$(cat "$work/MyApp.ico")" ] ||
  { echo "FAIL an input changed"; failures=$((failures + 1)); }
cmp -s "$work/app.twpkg" "$work/again.twpkg" || { echo "FAIL the package changed"; failures=$((failures + 1)); }

# Mistakes caught before anything is written: the status, one line (a usage
# error: then the line pointing to the command's help), no output.
refused() {  # refused LABEL STATUS OUTPUT ERROR_TEXT COMMAND...
  local label=$1 expected=$2 output=$3 text=$4
  shift 4
  check "$label" "$expected" "$@"
  local lines=1 hint=
  if [ "$expected" = 2 ]; then
    lines=2
    hint=$(sed -n 2p "$work/err")
    [ "$hint" = "see 'twpack --help'" ] || [ "$hint" = "see 'twpack $2 --help'" ] ||
      { echo "FAIL $label: no pointer to the help: $hint"; failures=$((failures + 1)); }
  fi
  [ "$(wc -l <"$work/err")" = "$lines" ] && [ "$(head -n 1 "$work/err")" = "$text" ] && [ ! -e "$output" ] &&
    [ ! -s "$work/out" ] || { echo "FAIL $label: $(cat "$work/err")"; failures=$((failures + 1)); }
}
mkdir -p "$work/stamped/data"
printf 'MZ program' >"$work/stamped/App.exe"
printf 'mine' >"$work/stamped/meta.toml"
refused "unknown option, with the nearest" 2 "$work/u.twpkg" "twpack: unknown option --qualty; did you mean --quality?" \
  "$twpack" create "$app" --exe App.exe -o "$work/u.twpkg" --qualty 5
[ "$(sed -n 2p "$work/err")" = "see 'twpack create --help'" ] || { echo "FAIL the create help is not named"; failures=$((failures + 1)); }
refused "unknown option, none near" 2 "$work/u.twpkg" "twpack: unknown option --frob" \
  "$twpack" create "$app" --exe App.exe -o "$work/u.twpkg" --frob
refused "unknown command, with the nearest" 2 "$work/u.twpkg" "twpack: unknown command craete; did you mean create?" \
  "$twpack" craete "$app" --exe App.exe -o "$work/u.twpkg"
[ "$(sed -n 2p "$work/err")" = "see 'twpack --help'" ] || { echo "FAIL the overview is not named"; failures=$((failures + 1)); }
refused "a value out of range" 2 "$work/u.twpkg" "twpack: --quality must be between 0 and 11: 12" \
  "$twpack" create "$app" --exe App.exe -o "$work/u.twpkg" --quality 12
refused "an output folder not there" 1 "$work/nosuchdir/a.twpkg" "twpack: error: $work/nosuchdir/: no such folder" \
  "$twpack" create "$app" --exe App.exe -o "$work/nosuchdir/a.twpkg"
refused "a file where the output folder goes" 1 "$work/app.twpkg/a.twpkg" "twpack: error: $work/app.twpkg/: not a folder" \
  "$twpack" create "$app" --exe App.exe -o "$work/app.twpkg/a.twpkg"
refused "the launcher's own file in the folder" 1 "$work/stamped.twpkg" \
  "twpack: error: \`meta.toml\` is the launcher's own file name; rename it in the folder" \
  "$twpack" create "$work/stamped" --exe App.exe -o "$work/stamped.twpkg"

# Long output names: up to what the file system keeps they work; past it,
# one line says the name is too long.
long=$(printf 'n%.0s' $(seq 249))
check "a 255-character output name" 0 "$twpack" create "$app" --exe App.exe -o "$work/$long.twpkg" --quiet
check "a 256-character output name" 1 "$twpack" create "$app" --exe App.exe -o "$work/${long}1234567" --quiet
one_line "a 256-character output name" "name too long: $work/${long}1234567"
[ -z "$(ls -A "$work" | grep twpack-)" ] || { echo "FAIL a temporary file was left"; ls -A "$work"; failures=$((failures + 1)); }

if [ -n "$launcher" ] && [ -f "$launcher" ]; then
  check "list a launcher" 0 "$twpack" list "$launcher"
  grep -q '^package: compiled-in$' "$work/out" && grep -q 'MeadowlarkBridge.exe' "$work/out" ||
    { echo "FAIL list of a launcher"; cat "$work/out"; failures=$((failures + 1)); }
  [ "$(head -n 1 "$work/out")" = "$launcher: launcher" ] && grep -q '^total: [0-9]* files, ' "$work/out" ||
    { echo "FAIL list of a launcher: header or totals"; cat "$work/out"; failures=$((failures + 1)); }
  # The bare launcher carries nothing built in: no empty package is listed.
  check "list the bare launcher" 0 "$twpack" list "$windows_bin/portable_bare.exe"
  if grep -q '^package: \|^executable:' "$work/out"; then
    echo "FAIL list of the bare launcher lists its empty package"; cat "$work/out"; failures=$((failures + 1))
  fi
  check "verify a launcher" 0 "$twpack" verify "$launcher"
  # brand refuses a bad icon in one line and writes nothing; its output keeps the packages.
  check "brand: malformed icon" 1 "$twpack" brand "$launcher" --icon "$work/broken.ico" -o "$work/branded.exe"
  one_line "brand: malformed icon" "is not an icon or PNG file"
  [ ! -e "$work/branded.exe" ] || { echo "FAIL brand left an output behind"; failures=$((failures + 1)); }
  check "brand" 0 "$twpack" brand "$launcher" --company "My Company" --subsystem console -o "$work/branded.exe"
  "$twpack" list "$launcher" | tail -n +3 >"$work/before.list"
  "$twpack" list "$work/branded.exe" | tail -n +3 >"$work/after.list"
  cmp -s "$work/before.list" "$work/after.list" && "$twpack" list "$work/branded.exe" | grep -qx 'subsystem: console' ||
    { echo "FAIL brand changed the packages or kept the subsystem"; failures=$((failures + 1)); }
  # --subsystem program: that of the program the launcher starts, from its
  # compiled-in package (a windowed program) or its resource (twpack.exe, a
  # console one).
  check "brand: the program's subsystem, compiled in" 0 "$twpack" brand "$work/branded.exe" --subsystem program \
    -o "$work/program-subsystem.exe"
  "$twpack" list "$work/program-subsystem.exe" | grep -qx 'subsystem: windows' ||
    { echo "FAIL brand --subsystem program kept the console"; failures=$((failures + 1)); }
  mkdir -p "$work/console-program"
  cp "$windows_bin/twpack.exe" "$work/console-program/"
  "$twpack" build "$work/console-program" --exe twpack.exe -o "$work/console.exe" --quiet --subsystem windows
  check "subsystem: the program's, from the resource" 0 "$twpack" subsystem "$work/console.exe" --subsystem program \
    -o "$work/console-again.exe"
  "$twpack" list "$work/console-again.exe" | grep -qx 'subsystem: console' ||
    { echo "FAIL subsystem --subsystem program missed the console program"; failures=$((failures + 1)); }
  # The bare launcher starts nothing of its own: it keeps its subsystem.
  check "brand: the program's subsystem, no program" 0 "$twpack" brand "$windows_bin/portable_bare.exe" \
    --subsystem program -o "$work/bare-again.exe"
  "$twpack" list "$work/bare-again.exe" | grep -qx 'subsystem: windows' ||
    { echo "FAIL brand --subsystem program changed the bare launcher"; failures=$((failures + 1)); }
  # A version record past its 16-bit lengths: one line, nothing written.
  long=$(head -c 40000 /dev/zero | tr '\0' x)
  check "build: version record past 64 KiB" 1 "$twpack" build "$app" --exe App.exe -o "$work/long.exe" \
    --stub "$launcher" --company "$long"
  grep -q 'more than the 65535' "$work/err" && [ "$(wc -l <"$work/err")" = 1 ] ||
    { echo "FAIL long branding message"; cat "$work/err"; failures=$((failures + 1)); }
  [ ! -e "$work/long.exe" ] || { echo "FAIL long branding left an output"; failures=$((failures + 1)); }
fi

# verify passes only a launcher that can start its application; build and
# embed warn of an output Windows would not run by double-click.
bare=${windows_bin:+$windows_bin/portable_bare.exe}
if [ -n "$bare" ] && [ -f "$bare" ]; then
  check "verify the bare launcher" 1 "$twpack" verify "$bare"
  grep -qxF "$bare: the launcher would refuse it (\"TWPKG resource is missing\"): it carries no application, neither files nor a program path" "$work/out" ||
    { echo "FAIL verify of the bare launcher: $(cat "$work/out")"; failures=$((failures + 1)); }
  mkdir -p "$work/program"
  cp "$bare" "$work/program/App.exe"
  check "build a launcher" 0 "$twpack" build "$work/program" --exe App.exe -o "$work/ok.exe" --quiet
  check "verify it" 0 "$twpack" verify "$work/ok.exe"
  [ "$(cat "$work/out")" = "$(printf 'subsystem: windows\nsigned: no')" ] && [ ! -s "$work/err" ] ||
    { echo "FAIL verify of a sound launcher: $(cat "$work/out" "$work/err")"; failures=$((failures + 1)); }
  head -c 100000 "$work/ok.exe" >"$work/cut.exe"
  check "verify a cut launcher" 1 "$twpack" verify "$work/cut.exe"
  [ "$(wc -l <"$work/err")" = 1 ] && grep -q "^twpack: error: $work/cut.exe is cut short: its image takes [0-9]* bytes, the file has 100000$" "$work/err" ||
    { echo "FAIL verify of a cut launcher: $(cat "$work/err")"; failures=$((failures + 1)); }
  # A byte of the package changed after the build, here in a file's name
  # (the payloads still decode): the check twpack recorded says so.
  python3 - "$work/ok.exe" "$work/renamed.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
name = data.rfind(b"App.exe", 0, data.rfind(b"tarnwick"))
data[name] ^= 0x20  # app.exe: a sound package, but not the one twpack wrote
open(sys.argv[2], "wb").write(data)
PY
  check "verify a launcher damaged after its build" 1 "$twpack" verify "$work/renamed.exe"
  grep -qxF "$work/renamed.exe: TWPKG resource package: does not match the check twpack recorded (the file is damaged)" \
    "$work/out" || { echo "FAIL verify of a damaged byte: $(cat "$work/out")"; failures=$((failures + 1)); }
  { cat "$work/ok.exe"; printf 'junk'; } >"$work/junk.exe"
  check "verify a launcher with data after it" 1 "$twpack" verify "$work/junk.exe"
  grep -qxF "$work/junk.exe has 4 bytes after its image that are not a signature" "$work/out" ||
    { echo "FAIL verify of data after the image: $(cat "$work/out")"; failures=$((failures + 1)); }
  "$twpack" create "$work/program" --exe App.exe -o "$work/program.twpkg" --quiet
  check "embed without .exe" 0 "$twpack" embed "$bare" "$work/program.twpkg" -o "$work/MyApp"
  [ "$(cat "$work/err")" = "twpack: warning: $work/MyApp has no .exe ending; Windows will not run it by double-click" ] ||
    { echo "FAIL embed without .exe: $(cat "$work/err")"; failures=$((failures + 1)); }
  check "build without .exe" 0 "$twpack" build "$work/program" --exe App.exe -o "$work/MyApp" --quiet
  grep -qxF "twpack: warning: $work/MyApp has no .exe ending; Windows will not run it by double-click" "$work/err" ||
    { echo "FAIL build without .exe: $(cat "$work/err")"; failures=$((failures + 1)); }
  refused "build into a folder not there" 1 "$work/none/b.exe" "twpack: error: $work/none/: no such folder" \
    "$twpack" build "$work/program" --exe App.exe -o "$work/none/b.exe"

  # A project file: twpack.toml in the current folder builds the same bytes
  # as the same options typed; read through --config from elsewhere, its
  # paths are still its folder's. init writes one that builds.
  mkdir -p "$work/project" "$work/typed" "$work/elsewhere" "$work/init"
  cat >"$work/project/twpack.toml" <<'EOF'
# The probe, packed.
folder = "../program"
exe = "App.exe"
output = "Probe.exe"
product-name = "Probe é"
file-version = "1.2.3.4"
extract-folder = "Company/Probe"
quality = 5
subsystem = "console"
EOF
  here=$PWD
  cd "$work/project" || exit 1
  check "build from twpack.toml" 0 "$twpack" build --quiet
  cd "$work/elsewhere" || exit 1
  check "build from --config, output typed" 0 "$twpack" build --config ../project/twpack.toml -o Probe.exe --quiet
  cd "$here" || exit 1
  check "build from the same options" 0 "$twpack" build "$work/program" --exe App.exe -o "$work/typed/Probe.exe" \
    --product-name "Probe é" --file-version 1.2.3.4 --extract-folder Company/Probe --quality 5 --subsystem console --quiet
  cmp "$work/project/Probe.exe" "$work/typed/Probe.exe" && cmp "$work/elsewhere/Probe.exe" "$work/typed/Probe.exe" ||
    { echo "FAIL a build from twpack.toml differs from the same options typed"; failures=$((failures + 1)); }
  check "init" 0 "$twpack" init "$work/program" -o "$work/init/twpack.toml"
  check "init over a project file" 1 "$twpack" init "$work/program" -o "$work/init/twpack.toml"
  cd "$work/init" || exit 1
  check "build from init's twpack.toml" 0 "$twpack" build --quiet
  cd "$here" || exit 1
  check "verify it" 0 "$twpack" verify "$work/init/program.exe"

  # The program's arguments and folder, typed and from a project file: the
  # same bytes; list names them, and nothing for a launcher without them.
  check "build with program arguments" 0 "$twpack" build "$work/program" --exe App.exe -o "$work/typed/Args.exe" \
    --arg '{folder}\app\main.js' --arg --color --working-folder program --quiet
  cat >"$work/project/args.toml" <<'EOF'
folder = "../program"
exe = "App.exe"
output = "Args.exe"
args = ['{folder}\app\main.js', "--color"]
working-folder = "program"
EOF
  check "build with args from a project file" 0 "$twpack" build --config "$work/project/args.toml" --quiet
  cmp "$work/project/Args.exe" "$work/typed/Args.exe" ||
    { echo "FAIL a build with args from a project file differs from the same options typed"; failures=$((failures + 1)); }
  check "list the program arguments" 0 "$twpack" list "$work/typed/Args.exe"
  grep -qxF 'program arguments: "{folder}\app\main.js" "--color"' "$work/out" &&
    grep -qxF "working folder: the program's" "$work/out" ||
    { echo "FAIL list shows no program arguments: $(cat "$work/out")"; failures=$((failures + 1)); }
  check "list a launcher without them" 0 "$twpack" list "$work/typed/Probe.exe"
  ! grep -q '^program arguments\|^working folder' "$work/out" ||
    { echo "FAIL list shows program arguments never given"; failures=$((failures + 1)); }
  check "brand program arguments" 0 "$twpack" brand "$work/typed/Probe.exe" --arg x -o "$work/typed/Branded.exe"
  check "list them" 0 "$twpack" list "$work/typed/Branded.exe" --json
  grep -qF '"program_arguments": ["x"], "working_folder": "caller", "name_rules": true, ' "$work/out" ||
    { echo "FAIL brand --arg: $(cat "$work/out")"; failures=$((failures + 1)); }
  check "brand the name rules off" 0 "$twpack" brand "$work/typed/Probe.exe" --no-name-rules -o "$work/typed/NoRules.exe"
  check "list that" 0 "$twpack" list "$work/typed/NoRules.exe"
  grep -qxF 'name rules: off' "$work/out" && ! grep -q '^program arguments' "$work/out" ||
    { echo "FAIL brand --no-name-rules: $(cat "$work/out")"; failures=$((failures + 1)); }
fi

# A mistake in a project file is a wrong command line: the file, line and
# column, and the key.
printf 'folder = "app"\nquality = 12\n' >"$work/bad.toml"
refused "a value out of range in a project file" 2 "$work/bad.exe" \
  "twpack: $work/bad.toml:2:11: quality must be between 0 and 11: 12" "$twpack" build --config "$work/bad.toml"

# A project file naming no program gets the hint a command line without
# --exe gets: the folder's programs, then where the help is.
"$twpack" create "$app" -o "$work/x.twpkg" 2>"$work/err"
typed_hint=$(head -n 1 "$work/err")
typed_hint=${typed_hint#"twpack: --exe is missing"}
mkdir -p "$work/no-exe"
printf 'folder = "../My App é"\noutput = "out.exe"\n' >"$work/no-exe/twpack.toml"
(cd "$work/no-exe" && "$twpack" build --quiet >"$work/out" 2>"$work/err")
status=$?
[ "$status" = 2 ] && [ -n "$typed_hint" ] &&
  [ "$(cat "$work/err")" = "twpack: twpack.toml: exe is missing (or give --exe)$typed_hint
see 'twpack build --help'" ] ||
  { echo "FAIL a project file without exe: status $status, $(cat "$work/err")"; failures=$((failures + 1)); }

# A C++ program linked as MinGW-w64 links it by default imports its runtime
# DLLs: create names each one missing from the folder; linked statically,
# nothing.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  mkdir -p "$work/cpp/dynamic" "$work/cpp/static"
  printf '#include <iostream>\nint main() { std::cout << "hi\\n"; }\n' >"$work/cpp/main.cc"
  x86_64-w64-mingw32-g++-posix "$work/cpp/main.cc" -o "$work/cpp/dynamic/Tool.exe"
  x86_64-w64-mingw32-g++-posix -static "$work/cpp/main.cc" -o "$work/cpp/static/Tool.exe"
  check "create a program without its runtime" 0 "$twpack" create "$work/cpp/dynamic" --exe Tool.exe -o "$work/cpp/d.twpkg" --quality 1
  grep -q '^twpack: warning: Tool.exe imports libstdc++-6.dll, which is neither in the folder nor a DLL Windows ships: .*link the program with -static' "$work/err" ||
    { echo "FAIL a missing libstdc++-6.dll is not named: $(cat "$work/err")"; failures=$((failures + 1)); }
  check "create a static program" 0 "$twpack" create "$work/cpp/static" --exe Tool.exe -o "$work/cpp/s.twpkg" --quality 1
  ! grep -q 'warning' "$work/err" || { echo "FAIL a static program is warned of: $(cat "$work/err")"; failures=$((failures + 1)); }
fi

[ "$failures" = 0 ] && echo "twpack cli: all checks passed"
exit $((failures > 0))
