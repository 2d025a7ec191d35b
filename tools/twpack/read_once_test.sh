#!/usr/bin/env bash
# build reads each input once and writes no package file on the way: traced
# with strace, every open of the launcher, the icon and each file of the
# folder is counted, and every file made and renamed beside the output.
# Usage: read_once_test.sh TWPACK BARE_LAUNCHER; exit 77 (skipped) while
# there is no bare launcher yet (the Windows build makes it) or no strace.
set -uo pipefail
twpack=$1
bare=$2
[ -f "$bare" ] && command -v strace >/dev/null || { echo "skipped: no launcher at $bare, or no strace"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

app="$work/app"
mkdir -p "$app/data" "$work/out"
cp "$bare" "$app/App.exe"
cp "$bare" "$work/launcher.exe"
head -c 200000 /dev/urandom >"$app/data/big.bin"
printf 'small' >"$app/data/small.txt"
python3 - "$work/app.ico" <<'PY'
import struct, sys
header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 32, 0, 0, 0, 0, 0, 0)
image = header + b"\xff" * (16 * 16 * 4) + bytes(4 * 16)
open(sys.argv[1], "wb").write(struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 16, 16, 0, 0, 1, 32, len(image), 22) + image)
PY

# A sanitized twpack's leak check cannot run under ptrace; the rest can.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
  strace -f -qq -e trace=open,openat,creat,rename,renameat,renameat2 -o "$work/trace" \
  "$twpack" build "$app" --exe App.exe -o "$work/out/App.exe" --stub "$work/launcher.exe" --icon "$work/app.ico" \
  --file-version 1.2.3.4 --quiet >"$work/stdout" 2>"$work/stderr" || { fail "build: $(cat "$work/stderr")"; exit 1; }

# Opens of a path that did not fail: strace shows it quoted; a call another
# thread interrupted ends its line in "<unfinished ...>", its result follows.
opens() { grep -E "open(at)?\(.*\"$1\"" "$work/trace" | grep -v " = -1 " | grep -vc O_DIRECTORY; }
for input in "$work/launcher.exe" "$work/app.ico" "$app/data/big.bin" "$app/data/small.txt"; do
  count=$(opens "$input")
  [ "$count" = 1 ] || fail "$input opened $count times"
done
# The program: its headers before anything is packed (a file that is no
# Windows program is refused first), then its content for the package.
count=$(opens "$app/App.exe")
[ "$count" = 2 ] || fail "$app/App.exe opened $count times, not twice (headers, then packing)"

# Beside the output: the payload spool and the partial output, nothing else;
# one rename, the partial file onto the output.
made=$(grep -E "open(at)?\(.*\"$work/out/[^\"]*\".*O_CREAT" "$work/trace" | grep -vc " = -1 ")
[ "$made" = 2 ] || { fail "$made files made beside the output, not 2 (spool and partial output)"; grep "$work/out" "$work/trace"; }
renames=$(grep -E "rename(at2?)?\(" "$work/trace" | grep -v " = -1 ")
[ "$(printf '%s\n' "$renames" | grep -c .)" = 1 ] && printf '%s\n' "$renames" | grep -q "\"$work/out/App.exe\"" ||
  fail "renames other than the output's: $renames"
[ -z "$(ls -A "$work/out" | grep -v '^App.exe$')" ] || fail "left beside the output: $(ls -A "$work/out")"

[ "$failures" = 0 ] && echo "read once: all checks passed ($made files made beside the output)"
exit $((failures > 0))
