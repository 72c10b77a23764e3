#!/usr/bin/env bash
# Times the encoder adapter (Plugin.dat) against ffmpeg run directly with the arguments the
# adapter gives it (the adapter's own cost), and against the plain ffmpeg command a user would
# type for the same AVI conversion of a 60 s 640x360 H.264 FLV; prints the ratios.
# Usage: bench/adapter/run.sh [BIN_DIR]   (RUNS=N to change the number of runs; default 5)
# Never part of the test suite.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30000/1001:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -y "$work/in.flv"

# The adapter runs in its own folder, as the converter starts it, with the encoder line of the
# AVI format at its default choices.
cd "$bin"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n "Plugin.dat" \
  "./Plugin.dat -i '$work/in.flv' -f avi -vcodec msmpeg4 -vtag MP43 -vhook 'Plugin3.dat -f Plugin4.dat' -sameq -acodec libmp3lame -ab 128000 -y '$work/adapter.avi'" \
  -n "same arguments" \
  "ffmpeg -nostdin -hide_banner -loglevel warning -nostats -progress pipe:1 -i 'file:$work/in.flv' -c:v msmpeg4 -tag:v MP43 -q:v 1 -qmin 1 -c:a libmp3lame -b:a 128000 -f avi -y 'file:$work/direct.avi'" \
  -n "ffmpeg" \
  "ffmpeg -nostdin -y -i '$work/in.flv' -c:v msmpeg4 -tag:v MP43 -q:v 1 -qmin 1 -c:a libmp3lame -b:a 128000 -f avi '$work/ffmpeg.avi'"

python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
a = r["Plugin.dat"]
cpu = lambda x: x["user"] + x["system"]
for name in ("same arguments", "ffmpeg"):
    f = r[name]
    # CPU time is steadier than wall time on a shared machine.
    print(f"Plugin.dat / {name}: wall {a['mean']:.3f} s / {f['mean']:.3f} s = "
          f"{a['mean'] / f['mean']:.3f} (medians {a['median'] / f['median']:.3f}); "
          f"CPU {cpu(a):.3f} s / {cpu(f):.3f} s = {cpu(a) / cpu(f):.3f}")
PY
