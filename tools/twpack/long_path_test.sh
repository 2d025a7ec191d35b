#!/usr/bin/env bash
# twpack.exe below folders whose files' paths pass 300 characters: create,
# build and extract go through, and every file call takes the extended-length
# form (\\?\…) for a path of 260 characters or more, as Windows demands. Wine
# accepts long plain paths, so the check reads Wine's file trace: each path
# the system turns into its own form (RtlDosPathNameToNtPathName) is listed
# there as the caller gave it. Needs a Wine session.
#
# Usage: long_path_test.sh TWPACK_EXE PORTABLE_BARE_EXE
set -uo pipefail
twpack=$1
stub=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
w() { winepath -w "$1"; }

deep="$work/app/$(printf 'a%.0s' $(seq 150))/$(printf 'b%.0s' $(seq 150))"
mkdir -p "$deep" "$work/out"
printf 'MZ program' >"$work/app/App.exe"
printf 'deep data' >"$deep/deep.txt"

# Runs twpack.exe under the file trace; fails when it fails or when a file
# call took a plain path of 260 characters or more.
traced() {  # traced LABEL ARGS...
  local label=$1
  shift
  LC_ALL=C.UTF-8 WINEDEBUG=trace+file wine "$twpack" "$@" </dev/null >"$work/stdout" 2>"$work/trace"
  local status=$?
  [ "$status" = 0 ] || { fail "$label: status $status"; grep -v ':trace:' "$work/trace"; }
  python3 - "$work/trace" "$label" <<'PY' || failures=$((failures + 1))
import re, sys
plain = set()
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    match = re.search(r':trace:file:RtlDosPathNameToNtPathName_U_WithStatus \(L"((?:[^"\\]|\\.)*)"', line)
    if not match:
        continue
    path = match.group(1).replace("\\\\", "\\")
    if len(path) >= 260 and not path.startswith("\\\\?\\"):
        plain.add(path)
for path in sorted(plain)[:3]:
    print(f"FAIL {sys.argv[2]}: a plain path of {len(path)} characters: {path[:80]}...")
sys.exit(1 if plain else 0)
PY
}

traced "create" create "$(w "$work/app")" --exe App.exe -o "$(w "$work/out")\\app.twpkg" --quiet
traced "build" build "$(w "$work/app")" --exe App.exe -o "$(w "$work/out")\\App Launcher.exe" --quiet \
  --stub "$(w "$stub")"
traced "extract" extract "$(w "$work/out/app.twpkg")" "$(w "$work/extracted")"
diff -r "$work/app" "$work/extracted" >/dev/null || fail "extract differs from the folder"
traced "verify" verify "$(w "$work/out/App Launcher.exe")"

[ "$failures" = 0 ] && echo "long paths: all checks passed"
exit $((failures > 0))
