#!/usr/bin/env bash
# Takes the pictures under docs/ of the real program on a virtual display (Xvfb), as a user meets
# it: the first start with its step 1 hint; three real files (made here with ffmpeg) pasted into
# the list, one selected with its facts, middle frame and size estimate; its preview playing; the
# conversion of the three in progress; the success dialog at its end. Then the advanced settings
# and watched-videos dialogs (scripts/screenshots-dialogs.sh).
# Usage: scripts/screenshots.sh [build folder, default build]; needs a build (./run.sh builds).
set -euo pipefail
if [[ "${1:-}" != "--on-display" ]]; then
  # Again, on a virtual display of its own.
  xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$0" --on-display "$@"
  here=$(cd "$(dirname "$0")/.." && pwd)
  BUILD_DIR=$(cd "${1:-$here/build}" && pwd) "$here/scripts/screenshots-dialogs.sh"
  exit 0
fi
shift
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
velmora="$build/bin/velmora"
[[ -x "$velmora" ]] || { echo "missing $velmora: cmake --build build" >&2; exit 1; }
docs="$here/docs"
mkdir -p "$docs"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-screenshots.XXXXXX")
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
# A user of our own: no saved settings, the output folder in the pictures is theirs.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME/Videos" "$XDG_CONFIG_HOME"
printf 'XDG_VIDEOS_DIR="$HOME/Videos"\n' > "$XDG_CONFIG_HOME/user-dirs.dirs"
export SDL_AUDIODRIVER=dummy
# The desktop's notification is not part of the pictures.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/notify-send" && chmod +x "$work/bin/notify-send"
export PATH="$work/bin:$PATH"

videos="$HOME/Videos/Downloads"
mkdir -p "$videos"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "mandelbrot=s=480x360:r=15,format=yuv420p" -f lavfi -i "sine=f=330:r=22050" -t 75 \
  -c:v flv -q:v 4 -c:a libmp3lame -ar 22050 -ac 1 "$videos/Fractal zoom.flv"
# Long enough that its conversion shows the time remaining.
ff -f lavfi -i "testsrc2=s=1280x720:r=30000/1001" -f lavfi -i "sine=f=440:r=44100" -t 300 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$videos/Test card, 29.97 fps.mp4"
ff -f lavfi -i "life=s=320x240:mold=10:r=25:ratio=0.1:death_color=#C83232:life_color=#00ff00,format=yuv420p" \
  -t 40 -c:v mpeg4 -q:v 3 "$videos/game_of_life.avi"

windows() { xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null || true; }

shoot() {  # shoot NAME [WINDOW]: the window's rectangle of the screen, with any hint over it
  local target=${2:-$window} x y w h
  eval "$(xdotool getwindowgeometry --shell "$target")"
  x=$X y=$Y w=$WIDTH h=$HEIGHT
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$docs/$1"
  echo "$docs/$1"
}

start() {  # start: velmora on the display, without inputs; waits for its window
  "$velmora" >"$work/velmora.log" 2>&1 &
  pid=$!
  window=
  for _ in $(seq 300); do
    window=$(windows | head -1)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { cat "$work/velmora.log" >&2; echo "no window" >&2; exit 1; }
  sleep 2  # the idle steps: size estimate, facts, hints
}

click() {  # click X Y [WINDOW]: a left click at window coordinates
  xdotool mousemove --window "${3:-$window}" "$1" "$2" click 1
  sleep 1
}

close_window() {  # the window's own close button; the program saves its settings and ends
  click 755 11
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid" 2>/dev/null || true
}

# The first start: the step 1 hint points at Add File.
start
shoot main_window_first_start.png
close_window

# Three files pasted from the file manager, the first one selected.
start
printf 'file://%s\n' "$videos/Fractal zoom.flv" "$videos/Test card, 29.97 fps.mp4" \
  "$videos/game_of_life.avi" | sed 's/ /%20/g; s/,/%2C/g' | xclip -selection clipboard -t text/uri-list
xdotool windowfocus --sync "$window" key --clearmodifiers ctrl+v
sleep 2
click 120 144   # a line of the list; the click also closes the step 2 hint
xdotool key --clearmodifiers Home   # the first file, with the list scrolled to the top
sleep 2
shoot main_window.png
click 610 255   # play
sleep 2
shoot main_window_preview.png
click 660 255   # stop

# The conversion: in progress, then the success dialog.
click 629 360
# In progress: the picture as soon as the status shows its third line, the time remaining.
taken=
for _ in $(seq 600); do
  [[ -n $(windows | grep -vx "$window" || true) ]] && break  # the run is over
  shoot main_window_run.png >/dev/null
  deviation=$(convert "$docs/main_window_run.png" -crop 215x16+525+505 -colorspace gray \
    -format '%[fx:standard_deviation]' info:)
  # The panel's background alone varies by about 0.002.
  if awk "BEGIN { exit !($deviation > 0.02) }"; then taken=1; break; fi
  sleep 0.3
done
[[ -n "$taken" ]] || { echo "the run ended before its time lines were shown" >&2; exit 1; }
echo "$docs/main_window_run.png"
dialog=
for _ in $(seq 3000); do  # up to five minutes on a busy machine
  dialog=$(windows | grep -vx "$window" | head -1 || true)
  [[ -n "$dialog" ]] && break
  sleep 0.1
done
[[ -n "$dialog" ]] || { echo "no success dialog" >&2; exit 1; }
sleep 1
shoot success_dialog.png "$dialog"
click 337 122 "$dialog"   # Close
close_window
