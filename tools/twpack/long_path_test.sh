#!/usr/bin/env bash
# twpack.exe past 260 characters: create and build of a folder whose files'
# paths pass 300 characters, into an output folder that deep too; list,
# verify and extract into a deep folder; a compression cache that deep
# (--cache, cache prune); relative paths with "." and "..".
# Wine accepts plain paths that Windows refuses, so every run is traced
# (WINEDEBUG=trace+file) and fails when the system was handed a path of 260
# characters or more that is not in the extended-length form ("\\?\"); a
# plain long path handed over on purpose shows that the check sees one.
# Messages name the paths as given, never in the extended form. Needs a
# Wine session.
#
# Usage: long_path_test.sh TWPACK_EXE PORTABLE_BARE_EXE
set -uo pipefail
twpack=$(realpath "$1")
stub=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# The Windows path of a Linux path through Wine's drive Z: (winepath cuts
# paths at 260 characters).
w() { printf 'Z:%s' "${1//\//\\}"; }

# Each path the system was handed (the paths Wine turns into NT paths) that
# has 260 characters or more without the "\\?\" prefix, one a line. Wine
# escapes the path ("\\" for "\", "\" and four hexadecimal digits for a
# character past ASCII) and cuts long ones short, ending them with "...".
plain_long_paths() {
  python3 - "$1" <<'PY'
import re, sys
call = re.compile(r'RtlDosPathNameToNtPathName_U_WithStatus \(L"((?:[^"\\]|\\.)*)"(\.\.\.)?')
escape = re.compile(r'\\([0-9a-fA-F]{4}|.)')
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    found = call.search(line)
    if not found:
        continue
    path = escape.sub(lambda m: "?" if len(m.group(1)) > 1 else m.group(1), found.group(1))
    if (len(path) >= 260 or found.group(2)) and not path.startswith("\\\\?\\"):
        print(path)
PY
}

# Runs twpack.exe traced; fails when a long plain path reached the system.
# The trace and twpack's own lines share standard error: traced runs are
# checked by their exit status and results, untraced runs by their lines.
traced() {
  local label=$1
  shift
  WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}trace+file" wine "$twpack" "$@" </dev/null >"$work/stdout" 2>"$work/trace"
  local status=$?
  [ "$status" = 0 ] || fail "$label: exit status $status: $(grep -a '^twpack' "$work/trace")"
  local plain
  plain=$(plain_long_paths "$work/trace")
  [ -z "$plain" ] || fail "$label: plain paths of 260 characters or more: $(head -c 2000 <<<"$plain")"
  ! grep -aqE '(err|warn):heap:' "$work/trace" || fail "$label: Wine's heap checks: $(grep -aE '(err|warn):heap:' "$work/trace" | head -5)"
  return "$status"
}

# Folder names of 60 characters: five of them pass 300.
segment() {
  local text=""
  while [ "${#text}" -lt 60 ]; do text+=$1; done
  printf '%s' "${text:0:60}"
}
deep="$(segment level1)/$(segment level2)/$(segment level3)/$(segment level4)/$(segment lëvel5)"
mkdir -p "$work/App/$deep" "$work/out/$deep" "$work/extracted/$deep"
# A Windows program: build refuses a program that is none.
cp "$stub" "$work/App/App.exe"
printf 'deep data' >"$work/App/$deep/data.txt"
head -c 300000 /dev/urandom >"$work/App/$deep/random.bin"
app=$(w "$work/App")
long_file=$(w "$work/App/$deep/random.bin")
[ "${#long_file}" -gt 300 ] || fail "the fixture's paths are too short: ${#long_file} characters"

# The check sees a long plain path: one handed to the system on purpose.
WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}trace+file" wine cmd /c "type \"$long_file\"" </dev/null >/dev/null 2>"$work/trace"
[ -n "$(plain_long_paths "$work/trace")" ] || fail "the trace check finds no plain long path in a plain call"

out=$(w "$work/out/$deep")
traced "create" create "$app" --exe App.exe -o "$out\\app.twpkg" --quiet
traced "build" build "$app" --exe App.exe -o "$out\\App.exe" --stub "$(w "$stub")" --quiet
traced "list" list "$out\\App.exe" && { grep -q 'random\.bin' "$work/stdout" || fail "list names no random.bin: $(cat "$work/stdout")"; }
traced "verify" verify "$out\\App.exe"
into=$(w "$work/extracted/$deep")\\into
traced "extract" extract "$out\\App.exe" "$into"
for file in App.exe "$deep/data.txt" "$deep/random.bin"; do
  cmp -s "$work/App/$file" "$work/extracted/$deep/into/$file" || fail "extract: $file differs or is missing"
done
# An existing output is replaced; its temporaries go.
traced "build again" build "$app" --exe App.exe -o "$out\\App.exe" --stub "$(w "$stub")" --quiet
[ -z "$(find "$work/out" -name '.twpack-*')" ] || fail "temporary files left: $(find "$work/out" -name '.twpack-*')"

# The compression cache that deep: made and marked, stored into, fetched
# from (an entry's time set when used), and pruned (its folders listed, its
# entries' times and sizes read, every entry removed).
cache=$(w "$work/cache/$deep")\\cache
traced "create into a cache" create "$app" --exe App.exe -o "$out\\cached.twpkg" --cache "$cache" --quiet
[ -n "$(find "$work/cache" -name '*.twc')" ] || fail "the cache holds no entry: $(find "$work/cache" -type f)"
find "$work/cache" -name '*.twc' -exec touch -d '2001-01-01 00:00:00' {} +
traced "create from the cache" create "$app" --exe App.exe -o "$out\\cached-again.twpkg" --cache "$cache" --quiet
[ -z "$(find "$work/cache" -name '*.twc' ! -newermt '2002-01-01')" ] ||
  fail "an entry fetched from the cache was not marked as used: $(find "$work/cache" -name '*.twc' ! -newermt '2002-01-01')"
for package in cached cached-again; do
  cmp -s "$work/out/$deep/app.twpkg" "$work/out/$deep/$package.twpkg" ||
    fail "$package.twpkg differs from a package made without the cache"
done
traced "cache prune" cache prune "$cache" --max-size 0
grep -q '^removed [1-9]' "$work/stdout" || fail "cache prune removed nothing: $(cat "$work/stdout")"
[ -z "$(find "$work/cache" -name '*.twc')" ] || fail "cache prune left entries: $(find "$work/cache" -name '*.twc')"

# Relative paths, "." and ".." and '/' included, are resolved before the
# prefix goes on.
cd "$work" || exit 1
traced "relative create" create "./App/$(segment level1)/../" --exe App.exe \
  -o "out/$deep/../$(basename "$deep")/relative.twpkg" --quiet
cd - >/dev/null || exit 1
cmp -s "$work/out/$deep/app.twpkg" "$work/out/$deep/relative.twpkg" ||
  fail "a relative create wrote other bytes than an absolute one"

# Messages name the paths as given.
wine "$twpack" create "$app" --exe "$deep/missing.exe" -o "$out\\x.twpkg" </dev/null >/dev/null 2>"$work/err"
grep -qF "missing.exe" "$work/err" || fail "no message names the missing program: $(cat "$work/err")"
ln -s "$work/App" "$work/App/$deep/back"
wine "$twpack" create "$app" --exe App.exe -o "$out\\x.twpkg" </dev/null >/dev/null 2>"$work/err"
grep -qF "back is a link to a folder" "$work/err" || fail "a link to a folder deep down is not refused: $(cat "$work/err")"
! grep -qF '\\?\' "$work/err" || fail "a message shows an extended-length path: $(cat "$work/err")"
rm "$work/App/$deep/back"

[ "$failures" = 0 ] && echo "long paths: all checks passed"
exit $((failures > 0))
