#!/usr/bin/env bash
# A file past 32 bits (4 GiB + 4 KiB: zeros, then 4 KiB of random bytes, so
# that a size or an offset cut to 32 bits shows) goes through twpack build,
# list and verify and is written whole by the launcher under Wine. The file
# is sparse and packed at quality 1, so the test costs about what reading,
# hashing and writing 4 GiB three times costs. Needs a Wine session.
#
# Usage: large_file_test.sh HOST_TWPACK PORTABLE_BARE_EXE
set -uo pipefail
twpack=$1
stub=$2
work=$(mktemp -d)
local_app_data="${WINEPREFIX:-$HOME/.wine}/drive_c/users/$(id -un)/AppData/Local"
cleanup() {
  rm -rf "$work"
  rm -rf "$local_app_data"/meadowlarkbridge_large_file_*
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

size=$(((1 << 32) + 4096))
mkdir -p "$work/App"
cp "$stub" "$work/App/App.exe"  # a Windows program, as build asks; not started: only the files matter
truncate -s $((1 << 32)) "$work/App/big.bin"
head -c 4096 /dev/urandom >"$work/tail.bin"
cat "$work/tail.bin" >>"$work/App/big.bin"

"$twpack" build "$work/App" --exe App.exe -o "$work/Large File.exe" --stub "$stub" --quality 1 --quiet ||
  fail "twpack build"
"$twpack" list "$work/Large File.exe" >"$work/list" || fail "twpack list"
grep -qP "^\\.\\\\big\\.bin\\t$size\\t" "$work/list" || fail "list: $(cat "$work/list")"
"$twpack" verify "$work/Large File.exe" || fail "twpack verify"

# The launcher writes it.
wine "$work/Large File.exe" --no-splash >"$work/first.out" 2>"$work/first.err" </dev/null
written=$(find "$local_app_data" -path '*meadowlarkbridge_large_file_*' -name big.bin 2>/dev/null | head -1)
if [ -z "$written" ]; then
  fail "the launcher wrote no big.bin: $(cat "$work/first.out" "$work/first.err")"
else
  [ "$(stat -c %s "$written")" = "$size" ] || fail "written size $(stat -c %s "$written"), expected $size"
  tail -c 4096 "$written" | cmp -s - "$work/tail.bin" || fail "the written file's last 4 KiB differ"
fi

[ "$failures" = 0 ] && echo "large file: all checks passed"
exit $((failures > 0))
