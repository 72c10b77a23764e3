#!/usr/bin/env bash
# Pictures of the advanced settings dialog (MP4 tab) and of the watched-videos dialog with three
# real rows, into docs/. The rows come from the watched-videos search over a browser cache made
# for the occasion in a temporary home folder: three videos drawn by ffmpeg, stored as a browser
# stores them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cmake --build "$build" --target dialog-screenshots >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
make() { ffmpeg -nostdin -v error -y "$@"; }
make -f lavfi -i "mandelbrot=s=320x240:r=10" -t 125 -pix_fmt yuv420p -g 20 "$work/a.mp4"
make -f lavfi -i "testsrc2=s=320x180:r=15" -t 47 -c:v libvpx -b:v 300k "$work/b.webm"
make -f lavfi -i "smptehdbars=s=320x240:r=15" -f lavfi -i "sine=f=440:d=9" -t 9 \
  -c:v flv -q:v 4 -c:a libmp3lame -ar 22050 "$work/c.flv"

# A Firefox cache: each entry is the video, its metadata with the address, and the metadata's
# offset; the first one written last, so it is the most recently watched.
export HOME="$work/home"
export XDG_CACHE_HOME="$HOME/.cache" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
entries="$XDG_CACHE_HOME/mozilla/firefox/x1.default-release/cache2/entries"
mkdir -p "$entries"
python3 - "$entries" "$work" <<'PY'
import os, struct, sys, time
entries, work = sys.argv[1], sys.argv[2]
videos = [("a.mp4", "https://videos.example.org/science/mandelbrot-zoom.mp4"),
          ("b.webm", "https://media.example.net/clips/colour%20test%20pattern.webm"),
          ("c.flv", "http://old.example.com/flash/bars-and-tone.flv")]
now = time.time()
for age, (name, url) in enumerate(videos):
    content = open(os.path.join(work, name), "rb").read()
    key = (":" + url).encode()
    meta = struct.pack(">I", 0) + b"\0\0" * ((len(content) + 262143) // 262144)
    meta += struct.pack(">8I", 3, 1, int(now), int(now), 1, 0, len(key), 0) + key + b"\0"
    path = os.path.join(entries, "%040X" % (hash(url) & (2**160 - 1)))
    with open(path, "wb") as f:
        f.write(content + meta + struct.pack(">I", len(content)))
    os.utime(path, (now - 60 * age, now - 60 * age))
PY
mkdir -p "$here/docs"
QT_QPA_PLATFORM=offscreen "$build/bin/dialog-screenshots" "$here/docs" 2>/dev/null
