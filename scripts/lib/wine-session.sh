# Sourced by scripts/test and scripts/demo: a throw-away Wine prefix with an
# Xvfb screen and a persistent wineserver, all removed when the shell exits.
#
#   wine_session_start [win10|win7]
#
# Exports WINEPREFIX, DISPLAY and WINEDEBUG; the caller's EXIT trap must call
# wine_session_stop.

wine_session_start() {
  local version=${1:-win10}
  WINE_SESSION_DIR=$(mktemp -d /tmp/portable-wine.XXXXXX)
  export WINEPREFIX="$WINE_SESSION_DIR/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono or Gecko installer prompts

  # A free X display for this session alone.
  local display=99
  while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_SESSION_XVFB=$!
  export DISPLAY=":$display"
  local waited=0
  until [ -e "/tmp/.X11-unix/X${display}" ]; do
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -gt 100 ]; then
      echo "wine-session: Xvfb did not start" >&2
      return 1
    fi
  done

  # The first start spawns services that inherit the caller's pipes, so it
  # gets none of ours.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine' /v Version /d "$version" /f </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
}

wine_session_stop() {
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  if [ -n "${WINE_SESSION_XVFB:-}" ]; then
    kill "$WINE_SESSION_XVFB" >/dev/null 2>&1 || true
    wait "$WINE_SESSION_XVFB" 2>/dev/null || true
  fi
  if [ -n "${WINE_SESSION_DIR:-}" ]; then
    rm -rf "$WINE_SESSION_DIR"
  fi
}
