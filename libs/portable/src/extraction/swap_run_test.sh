#!/usr/bin/env bash
# A folder swapped for a link mid-run takes no write and no deletion
# outside the launcher's folder: a watcher on the unix side
# (testing/swap_watcher.py, inotify) renames the folder "sub" away and puts a
# link to an outside folder in its place as soon as the launcher writes the
# first file in it (a cold start), or deletes the first file from it (a stale
# folder emptied). The outside folder holds files of the same names; they
# stay as they were, and nothing joins them. Wine's sharing rules do not bind
# the unix side, so the swap succeeds even though the folder is held: what
# is held is the folder itself, wherever it is moved.
#
#   swap_run_test.sh BIN_DIR TWPACK WATCHER
set -uo pipefail
bin=$1
twpack=$2
watcher=$3
work=$(mktemp -d /tmp/swap-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# An application whose folder "sub" holds many files, so that the launcher
# is still writing there when the swap comes.
mkdir -p "$work/app/sub" "$work/outside" "$work/base"
cp "$bin/console_probe.exe" "$work/app/probe.exe"
for i in $(seq -w 1 80); do head -c 20000 /dev/urandom >"$work/app/sub/file$i.bin"; done
"$twpack" build "$work/app" --exe probe.exe --stub "$bin/portable_bare.exe" -o "$work/Swap.exe" --quiet ||
  { echo "FAIL twpack build"; exit 1; }
base="Z:${work//\//\\}\\base"

outside_listing() { (cd "$work/outside" && find . -printf '%p %s\n' | sort && md5sum ./* 2>/dev/null); }
reset_outside() {
  rm -rf "$work/outside"
  mkdir -p "$work/outside"
  for i in 01 02 40 80; do echo "theirs" >"$work/outside/file$i.bin"; done
}
start() {
  TARNWICK_EXTRACT_BASE_DIR="$base" timeout 120 wine "$work/Swap.exe" x >"$work/$1.out" 2>"$work/$1.err" </dev/null
}
# Runs one start with the watcher; `event` is what triggers the swap.
swapped_start() {
  local label=$1 event=$2
  python3 "$watcher" "$work/base" sub "$work/outside" 100 "$event" >"$work/$label.watcher" &
  local watcher_pid=$!
  sleep 0.5
  start "$label"
  local status=$?
  wait "$watcher_pid"
  local watched=$?
  [ $watched -eq 0 ] || fail "$label: the watcher made no swap"
  [ $status -eq 0 ] || fail "$label: exit $status: $(head -5 "$work/$label.err")"
  [ "$(outside_listing)" = "$before" ] ||
    fail "$label: the outside folder changed: $(outside_listing | head -20)"
}

# A cold start: the swap comes with the first file written in sub.
reset_outside
before=$(outside_listing)
swapped_start "cold start" create

# A stale start: the folder of the first start is emptied (its stamp names
# another build) and the swap comes with the first file deleted from sub.
rm -rf "$work/base"
mkdir -p "$work/base"
start "first start" || fail "first start: exit $?"
reset_outside
before=$(outside_listing)
for stamp in "$work"/base/*/meta.toml; do sed -i 's/^timestamp = .*/timestamp = 1/' "$stamp"; done
swapped_start "stale start" delete

if [ $failures -eq 0 ]; then echo "swaps: nothing outside changed"; fi
exit $((failures > 0))
