#!/usr/bin/env bash
# A DLL planted beside the launcher or twpack.exe under the name of each DLL
# they load never runs: a probe DLL whose DllMain writes "{its path}.ran",
# copied beside them as bcrypt.dll, user32.dll and the rest, with Wine told
# (WINEDLLOVERRIDES=NAME=n,b) to look for each as Windows looks for a DLL
# that is not a known one, the executable's folder first. Wine takes
# WINEDLLOVERRIDES only from the environment of wine itself, hence a script.
# Tried for a cold start with a splash, a warm start, a failure's box, a
# console launcher and twpack.exe build.
#
#   planted_dll_run_test.sh BIN_DIR
set -uo pipefail
bin=$1
work=$(mktemp -d /tmp/planted-dll.XXXXXX)
trap 'rm -rf "$work"' EXIT
dlls=(bcrypt comctl32 gdi32 ole32 shell32 shlwapi user32 version windowscodecs)
overrides=$(printf '%s=n,b;' "${dlls[@]}")
failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# Each case gets a folder of its own with the probes beside its executable.
plant() {
  local folder=$1
  mkdir -p "$folder"
  for dll in "${dlls[@]}"; do cp "$bin/planted_dll.dll" "$folder/$dll.dll"; done
}
check_none_ran() {
  local label=$1 folder=$2
  for dll in "${dlls[@]}"; do
    if [ -e "$folder/$dll.dll.ran" ]; then fail "$label: a planted $dll.dll ran"; fi
  done
}
# A fresh local application-data folder per launcher case, so that the
# first start is a cold one.
run_wine() {
  local timeout=$1
  shift
  WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-};$overrides" timeout "$timeout" wine "$@"
}

# The probe runs when a program looks for it by name in its own folder:
# else the cases below would prove nothing.
plant "$work/probe"
cp "$bin/load_by_name.exe" "$work/probe/"
for dll in bcrypt version; do
  run_wine 60 "$work/probe/load_by_name.exe" "$dll.dll" >/dev/null 2>&1 </dev/null
  [ -e "$work/probe/$dll.dll.ran" ] || fail "the probe did not run when loaded by name as $dll.dll"
done

# A cold start with the splash (no arguments), then a warm start.
plant "$work/windowed"
cp "$bin/portable.exe" "$work/windowed/App.exe"
run_wine 120 "$work/windowed/App.exe" >"$work/cold.out" 2>"$work/cold.err" </dev/null
status=$?
[ $status -eq 0 ] || fail "cold start: exit $status: $(cat "$work/cold.err")"
check_none_ran "cold start with a splash" "$work/windowed"
run_wine 120 "$work/windowed/App.exe" >"$work/warm.out" 2>"$work/warm.err" </dev/null
status=$?
[ $status -eq 0 ] || fail "warm start: exit $status: $(cat "$work/warm.err")"
grep -q '^skip ' "$work/warm.out" || fail "the second start was not a warm one: $(head -3 "$work/warm.out")"
check_none_ran "warm start" "$work/windowed"

# A failure's box: a launcher whose package is damaged, started without
# standard handles as a double-click starts it; the box waits for a click
# that never comes, so the start is cut off once it had time to show it.
plant "$work/box"
cp "$bin/portable_damaged.exe" "$work/box/Damaged.exe"
run_wine 20 "$work/box/Damaged.exe" <&- >&- 2>&-
check_none_ran "failure box" "$work/box"

# A console launcher.
plant "$work/console"
cp "$bin/portable_console.exe" "$work/console/Tool.exe"
run_wine 120 "$work/console/Tool.exe" >"$work/console.out" 2>"$work/console.err" </dev/null
check_none_ran "console launcher" "$work/console"

# twpack.exe build.
plant "$work/twpack"
cp "$bin/twpack.exe" "$work/twpack/"
mkdir -p "$work/app"
cp "$bin/console_probe.exe" "$work/app/probe.exe"
run_wine 120 "$work/twpack/twpack.exe" build "$work/app" --exe probe.exe --stub "$bin/portable_bare.exe" \
  -o "$work/built.exe" --quiet >"$work/twpack.out" 2>"$work/twpack.err" </dev/null
status=$?
[ $status -eq 0 ] || fail "twpack.exe build: exit $status: $(cat "$work/twpack.err")"
check_none_ran "twpack.exe build" "$work/twpack"

if [ $failures -eq 0 ]; then echo "planted DLLs: none ran"; fi
exit $((failures > 0))
