#!/usr/bin/env bash
# velmora on a real (virtual) X display: the window opens at 774 x 652 without a frame, its
# corners cut by its shape, and it closes cleanly on the window manager's close request.
# Usage: window_on_display.sh VELMORA
set -euo pipefail
if [[ "${1:-}" != "--on-display" ]]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || {
    echo "SKIP: xvfb-run or xdotool missing"; exit 0; }
  # Other programs on this machine start virtual displays too: a display number taken between
  # xvfb-run's look and its server's start is tried again with another number.
  for attempt in 1 2 3; do
    out=$(xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$0" --on-display \
      "$@" 2>&1) && { echo "$out"; exit 0; }
    grep -q "could not connect to display" <<<"$out" || { echo "$out"; exit 1; }
  done
  echo "$out"
  exit 1
fi
velmora=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/.config" XDG_DATA_HOME="$work/.local/share"
export SDL_AUDIODRIVER=dummy
"$velmora" >"$work/out.log" 2>&1 &
pid=$!
window=
for _ in $(seq 150); do
  window=$(xdotool search --name '^Velmora$' 2>/dev/null | head -1 || true)
  [[ -n "$window" ]] && break
  sleep 0.1
done
[[ -n "$window" ]] || { cat "$work/out.log"; echo "FAIL: no window"; exit 1; }
sleep 1
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
echo "geometry $geometry"
[[ "$geometry" == "774x652" ]] || { echo "FAIL: geometry $geometry"; exit 1; }
# The screen under the window's top-left corner is the root's black: the corner is cut away.
import -window root "$work/screen.png"
position=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r x y <<<"$position"
corner=$(convert "$work/screen.png" -format "%[fx:int(255*p{$x,$y}.r)],%[fx:int(255*p{$((x + 387)),$((y + 300))}.r)]" info:)
echo "corner,inside $corner"
[[ "${corner%,*}" == "0" ]] || { echo "FAIL: the corner is painted"; exit 1; }
# Escape is the close command of the window (no window manager here to ask).
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool mousemove --window "$window" 300 40 click 1 key Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; echo "FAIL: still running"; exit 1; fi
echo "PASS"
