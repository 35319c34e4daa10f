#!/usr/bin/env bash
# The real editor in a real X server: opens the sample layout from the command
# line, shows the title, survives a screenshot, closes; a file named like an
# option after "--"; a screen scaled up. Also the message shown where there is
# no display.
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
  fi
  read -r inside_passed inside_failed <"$OUT/inside.count" || inside_failed=1
  passed=$((passed + ${inside_passed:-0}))
  failed=$((failed + ${inside_failed:-0}))
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# Inside the X server.
export HOME=$OUT  # history file location may fall back to the config folder
echo "0 1" >"$OUT/inside.count"
# Starts the editor with the given environment and arguments and waits for
# the window to show the title; leaves its pid in $pid and the window in $win.
start() {
  local want=$1
  shift
  env "$@" &
  pid=$!
  # The window shows first with the bare caption and takes the layout's name
  # once the file is read: wait for that, not just for a window.
  for _ in $(seq 1 50); do
    win=$(xdotool search --name "Editor de Lay-Out de Arquivo" 2>/dev/null | head -1)
    title=$(xdotool getwindowname "$win" 2>/dev/null)
    [ "$title" = "$want" ] && break
    sleep 0.2
  done
  echo "title: $title"
  [ "$title" = "$want" ]
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null
  return 0
}

start "$LAYOUT - Editor de Lay-Out de Arquivo" "$APP" "$LAYOUT" && ok || bad "window title '$title'"
sleep 0.5
xwd -root -silent >"$OUT/editor.xwd" 2>/dev/null && [ -s "$OUT/editor.xwd" ] && ok || bad "screenshot"
kill -0 "$pid" 2>/dev/null && ok || bad "editor exited early"
stop

# A file named like an option, after "--", relative to the folder the editor
# starts in: opened, and named with its whole path.
cp "$LAYOUT" "$OUT/-x.rvl"
(cd "$OUT" && start "$OUT/-x.rvl - Editor de Lay-Out de Arquivo" "$APP" -- -x.rvl && stop) \
  && ok || bad "a file named -x.rvl after --"

# A screen scaled up: the window is no larger than the screen shows.
screen=$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
if start "$LAYOUT - Editor de Lay-Out de Arquivo" QT_SCALE_FACTOR=2 "$APP" "$LAYOUT"; then
  sleep 0.5  # the layout shown, the fields' group among it
  size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
  echo "window $size on a screen of $screen at QT_SCALE_FACTOR=2"
  read -r ww wh <<<"$size"
  read -r sw sh <<<"$screen"
  [ "$ww" -le "$sw" ] && [ "$wh" -le "$sh" ] && ok || bad "window $size larger than the screen $screen"
  stop
else
  bad "QT_SCALE_FACTOR=2 title '$title'"
fi
# The same under a window manager: its frame fits the screen too.
fits() {
  local x y w h l r t b
  read -r x y w h < <(xwininfo -id "$win" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
  [ -n "${b:-}" ] && [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] &&
    [ $((x + w + r)) -le "$sw" ] && [ $((y + h + b)) -le "$sh" ]
}
if command -v openbox >/dev/null; then
  # openbox runs the --startup command once it manages windows
  rm -f "$OUT/wm.ready"
  openbox --startup "touch $OUT/wm.ready" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 50); do
    [ -e "$OUT/wm.ready" ] && break
    sleep 0.2
  done
  if start "$LAYOUT - Editor de Lay-Out de Arquivo" QT_SCALE_FACTOR=2 "$APP" "$LAYOUT"; then
    for _ in $(seq 1 50); do fits && break; sleep 0.2; done
    fits && ok || bad "the framed window does not fit the screen $screen"
    stop
  else
    bad "QT_SCALE_FACTOR=2 under openbox: title '$title'"
  fi
  # Undo, redo and the clipboard by real keys: a field removed, undone and
  # redone; a row copied out and a spreadsheet's row pasted in, through xclip.
  cp "$LAYOUT" "$OUT/undo.rvl"
  chmod u+w "$OUT/undo.rvl"
  if start "$OUT/undo.rvl - Editor de Lay-Out de Arquivo" "$APP" "$OUT/undo.rvl"; then
    xdotool windowactivate --sync "$win" 2>/dev/null
    sleep 0.5
    name() { xdotool getwindowname "$win"; }
    # the first field's name, where the grid draws it at the window's size
    xdotool mousemove --window "$win" 124 331 click 1
    sleep 0.3
    xdotool key alt+Delete && sleep 0.3
    [ "$(name)" = "$OUT/undo.rvl* - Editor de Lay-Out de Arquivo" ] && ok || bad "Alt+Delete: '$(name)'"
    xdotool key ctrl+z && sleep 0.3
    [ "$(name)" = "$OUT/undo.rvl - Editor de Lay-Out de Arquivo" ] && ok || bad "Ctrl+Z: '$(name)'"
    xdotool key ctrl+y && sleep 0.3
    [ "$(name)" = "$OUT/undo.rvl* - Editor de Lay-Out de Arquivo" ] && ok || bad "Ctrl+Y: '$(name)'"
    xdotool key ctrl+z && sleep 0.3
    if command -v xclip >/dev/null; then
      xdotool key ctrl+c && sleep 0.3
      copied=$(xclip -o -selection clipboard 2>/dev/null | head -1)
      [[ "$copied" == 1$'\t'* ]] && ok || bad "Ctrl+C gave '$copied'"
      printf '\tNOVO\tA\t5\t\t\t\t\r\n' | xclip -selection clipboard -i
      sleep 0.3
      xdotool key ctrl+v ctrl+s && sleep 0.5
      grep -q 'FIELD=NOVO;SIZE=5;FORMAT=A' "$OUT/undo.rvl" && ok || bad "Ctrl+V saved no NOVO"
      xdotool key ctrl+z ctrl+s && sleep 0.5
      cmp -s "$LAYOUT" "$OUT/undo.rvl" && ok || bad "undone paste: the file is not the one opened"
    else
      echo "skip: no xclip here for the clipboard"
    fi
    # A record type dragged above the one before it: moved, and undone.
    order() { grep -o 'LINEID="[^"]*"' "$OUT/undo.rvl" | tr -d '\n'; }
    before=$(order)
    xdotool mousemove --window "$win" 324 163 mousedown 1
    for dy in 159 155 151 147 145 144; do
      xdotool mousemove --window "$win" 324 "$dy"
      sleep 0.1
    done
    xdotool mouseup 1 && sleep 0.5
    xdotool key ctrl+s && sleep 0.5
    [ "$(order)" = 'LINEID="0"LINEID="1"LINEID="U"LINEID="T"LINEID="5"LINEID="9"' ] && ok ||
      bad "dragged record: $(order)"
    xdotool key ctrl+z ctrl+s && sleep 0.5
    [ "$(order)" = "$before" ] && ok || bad "undone drag: $(order)"
    # Field rows of the first record type: three picked by a click and a
    # Shift+click and deleted at once; one dragged by its Id cell below the
    # third. Each saved, undone and saved as opened.
    header() { sed -n 2p "$OUT/undo.rvl" | grep -o 'FIELD=[A-Z_]*\|TEXT=[^;]*' | head -4 | tr '\n' ' '; }
    xdotool mousemove --window "$win" 324 121 click 1 && sleep 0.3
    xdotool mousemove --window "$win" 124 331 click 1 && sleep 0.3
    xdotool keydown shift mousemove --window "$win" 124 373 click 1 keyup shift && sleep 0.3
    xdotool key alt+Delete ctrl+s && sleep 0.5
    [ "$(header)" = 'TEXT=#32 FIELD=TIPO_INSCRICAO FIELD=INSCRICAO FIELD=CONVENIO ' ] && ok ||
      bad "three picked rows deleted: $(header)"
    xdotool key ctrl+z ctrl+s && sleep 0.5
    cmp -s "$LAYOUT" "$OUT/undo.rvl" && ok || bad "undone delete: the file is not the one opened"
    xdotool mousemove --window "$win" 41 331 mousedown 1
    for y in 336 346 356 366 376 380; do
      xdotool mousemove --window "$win" 41 "$y"
      sleep 0.1
    done
    xdotool mouseup 1 && sleep 0.5
    xdotool key ctrl+s && sleep 0.5
    [ "$(header)" = 'FIELD=LOTE TEXT="0" FIELD=BANCO TEXT=#32 ' ] && ok ||
      bad "dragged field row: $(header)"
    xdotool key ctrl+z ctrl+s && sleep 0.5
    cmp -s "$LAYOUT" "$OUT/undo.rvl" && ok || bad "undone row drag: the file is not the one opened"
    stop
  else
    bad "undo run: title '$title'"
  fi
  kill "$wm"
  wait "$wm" 2>/dev/null
else
  echo "skip: no openbox here for the window manager's frame"
fi
echo "$passed $failed" >"$OUT/inside.count"
[ "$failed" = 0 ]
