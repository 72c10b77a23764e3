#!/usr/bin/env bash
# Takes the pictures of the main window under docs/: empty, with three real files (made here with
# ffmpeg) and one of them selected with its facts, middle frame and size estimate, and with its
# preview playing. Runs the program on a virtual display (Xvfb); needs a build (./run.sh builds).
# Usage: scripts/screenshots.sh [build folder, default build]
set -euo pipefail
if [[ "${1:-}" != "--on-display" ]]; then
  # Again, on a virtual display of its own.
  exec xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1024x768x24" "$0" --on-display "$@"
fi
shift
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
velmora="$build/bin/velmora"
[[ -x "$velmora" ]] || { echo "missing $velmora: cmake --build build" >&2; exit 1; }
docs="$here/docs"
mkdir -p "$docs"
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A user of our own: no saved settings, the output folder in the pictures is theirs.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$HOME/Videos"
printf 'XDG_VIDEOS_DIR="$HOME/Videos"\n' > "$work/user-dirs.dirs"
mkdir -p "$XDG_CONFIG_HOME" && cp "$work/user-dirs.dirs" "$XDG_CONFIG_HOME/"
export SDL_AUDIODRIVER=dummy

videos="$work/videos"
mkdir -p "$videos"
ff() { ffmpeg -nostdin -v error -y "$@"; }
ff -f lavfi -i "mandelbrot=s=480x360:r=15,format=yuv420p" -f lavfi -i "sine=f=330:r=22050" -t 75 \
  -c:v flv -q:v 4 -c:a libmp3lame -ar 22050 -ac 1 "$videos/Fractal zoom.flv"
ff -f lavfi -i "testsrc2=s=640x360:r=30000/1001" -f lavfi -i "sine=f=440:r=44100" -t 222 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac "$videos/Test card, 29.97 fps.mp4"
ff -f lavfi -i "life=s=320x240:mold=10:r=25:ratio=0.1:death_color=#C83232:life_color=#00ff00,format=yuv420p" \
  -t 40 -c:v mpeg4 -q:v 3 "$videos/game_of_life.avi"

shoot() {  # shoot NAME: the window as it is on the screen now
  import -window "$window" "$docs/$1"
  echo "$docs/$1"
}

run() {  # run ARGS...: starts velmora on the display and waits for its window
  "$velmora" "$@" >"$work/velmora.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Velmora$' 2>/dev/null | head -1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  [[ -n "$window" ]] || { cat "$work/velmora.log" >&2; echo "no window" >&2; exit 1; }
  sleep 1.5
}

click() {  # click X Y: a left click at window coordinates
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 1
}

pictures() {
  run
  shoot main_window_empty.png
  kill "$pid"; wait "$pid" 2>/dev/null || true

  run "$videos/Fractal zoom.flv" "$videos/Test card, 29.97 fps.mp4" "$videos/game_of_life.avi"
  click 120 144   # the first line shown: the list keeps its last line in view
  shoot main_window.png
  click 610 255   # play
  sleep 2
  shoot main_window_preview.png
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

pictures
