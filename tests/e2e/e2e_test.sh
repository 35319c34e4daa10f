#!/usr/bin/env bash
# The real editor in a real X server: opens the sample layout from the command
# line, shows the title, survives a screenshot, closes. Also the message shown
# where there is no display.
# Usage: e2e_test.sh RAVELIN LAYOUT OUTDIR
set -u
if [ "${1:-}" = "--inside-x" ]; then
  shift
  INSIDE=1
fi
APP=$1
LAYOUT=$2
OUT=$3
mkdir -p "$OUT"
passed=0
failed=0
ok() { passed=$((passed + 1)); }
bad() { failed=$((failed + 1)); echo "FAIL $*"; }

if [ -z "${INSIDE:-}" ]; then
# Without a display: an explanation and the command-line alternative.
msg=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$APP" "$LAYOUT" 2>&1)
[ $? -ne 0 ] && ok || bad "no-display exit code"
grep -q "ravelin-cli check" <<<"$msg" && ok || bad "no-display message: $msg"

  # Start the search for a free display away from :99, so that test runs side
  # by side (several builds on one machine) do not race for the same one.
  if ! xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x800x24" \
    bash "$0" --inside-x "$APP" "$LAYOUT" "$OUT"; then
    failed=$((failed + 1))
  else
    passed=$((passed + 3))
  fi
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# Inside the X server.
  export HOME=$OUT  # history file location may fall back to the config folder
  "$APP" "$LAYOUT" &
  pid=$!
  # The window shows first with the bare caption and takes the layout's name
  # once the file is read: wait for that, not just for a window.
  for _ in $(seq 1 50); do
    title=$(xdotool search --name "Editor de Lay-Out de Arquivo" getwindowname 2>/dev/null | head -1)
    [ "$title" = "$LAYOUT - Editor de Lay-Out de Arquivo" ] && break
    sleep 0.2
  done
  echo "title: $title"
  [ "$title" = "$LAYOUT - Editor de Lay-Out de Arquivo" ] && ok || bad "window title '$title'"
  sleep 0.5
  xwd -root -silent >"$OUT/editor.xwd" 2>/dev/null && [ -s "$OUT/editor.xwd" ] && ok || bad "screenshot"
  kill -0 "$pid" 2>/dev/null && ok || bad "editor exited early"
  kill "$pid"
  wait "$pid" 2>/dev/null
  [ "$failed" = 0 ]
