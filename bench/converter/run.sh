#!/usr/bin/env bash
# One conversion through ExternalConverter (redirector, encoder adapter, ffmpeg) beside the same
# conversion with ffmpeg run by hand; wall time with hyperfine, peak memory with GNU time.
# Usage: bench/converter/run.sh [build folder]   (default: build)
set -euo pipefail
build=$(realpath "${1:-build}")
bin="$build/bin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x360:rate=25:duration=60 \
  -f lavfi -i sine=duration=60:sample_rate=22050 -c:v flv -b:v 1M -c:a libmp3lame -ac 1 \
  "$work/in.flv"

export HOME="$work" XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work"
ours="$bin/convert_one $work/in.flv $work/ours.avi avi"
# What the AVI format's defaults amount to, typed by hand.
plain="ffmpeg -nostdin -loglevel error -y -i $work/in.flv -f avi -c:v msmpeg4 -vtag MP43 -q:v 1 \
-c:a libmp3lame -b:a 128000 $work/plain.avi"

hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  --prepare "rm -f $work/ours.avi $work/plain.avi" -n velmora "$ours" -n ffmpeg "$plain"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, plain = r["velmora"], r["ffmpeg"]
print(f"wall time ratio velmora/ffmpeg: {ours['mean'] / plain['mean']:.3f}")
cpu = lambda x: x["user"] + x["system"]
print(f"cpu time ratio velmora/ffmpeg: {cpu(ours) / cpu(plain):.3f} (steadier on a shared machine)")
PY

rm -f "$work/ours.avi" "$work/plain.avi"
ours_kb=$(/usr/bin/time -f %M $ours 2>&1 >/dev/null | tail -1)
plain_kb=$(/usr/bin/time -f %M $plain 2>&1 >/dev/null | tail -1)
rm -f "$work/ours.avi"
detail=$($ours 2>&1 >/dev/null | tail -1 || true)
echo "peak RSS of the largest process: velmora ${ours_kb} kB, ffmpeg ${plain_kb} kB"
echo "velmora detail (second run): $detail"
python3 -c "print(f'memory ratio velmora/ffmpeg: {$ours_kb / $plain_kb:.3f}')"
