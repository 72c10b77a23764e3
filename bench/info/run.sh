#!/usr/bin/env bash
# velmora-cli --info FILE --frame OUT.png against what a user would run instead, whole process
# against whole process: ffprobe plus ffmpeg -ss <middle> -frames:v 1, and ffmpegthumbnailer.
# Usage: bench/info/run.sh [build folder, default build]   (build velmora-cli and info_bench first)
# Makes a 10-minute file in a temporary folder (removed at the end); needs ffmpeg, hyperfine,
# ffmpegthumbnailer (scripts/install-deps.sh installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
cli="$build/bin/velmora-cli"
bench="$build/bin/info_bench"
for program in "$cli" "$bench"; do
  [[ -x "$program" ]] || { echo "missing $program: cmake --build build" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-info.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"  # the saved settings of whoever runs this stay out of it
mkdir -p "$HOME"

echo "making a 10-minute test file in $work ..."
ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=640x360:r=25:d=600 \
  -f lavfi -i sine=f=440:r=44100:d=600 -c:v libx264 -preset ultrafast -g 75 -c:a aac \
  "$work/clip.mp4"
file="$work/clip.mp4"
middle=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" |
  awk '{printf "%.3f", $1 / 2}')

echo "== in process (info_bench)"
"$bench" --benchmark_min_time=2 --benchmark_out="$work/gbench.json" \
  --benchmark_out_format=json "$file"

echo "== whole processes (hyperfine)"
hyperfine --warmup 3 --min-runs 20 --export-json "$work/hyperfine.json" \
  --prepare "rm -f '$work/out.png' '$work/out(1).png'" \
  -n velmora-cli "$cli --info $file --frame $work/out.png" \
  -n ffprobe+ffmpeg "ffprobe -v error -show_entries format=duration,bit_rate -of csv=p=0 $file \
&& ffmpeg -v error -y -ss $middle -i $file -frames:v 1 -vf scale=212:120:force_original_aspect_ratio=decrease,pad=212:120:-1:-1 $work/out.png" \
  -n ffmpegthumbnailer "ffmpegthumbnailer -i $file -o $work/out.png -s 212 -t 50%"

python3 - "$work" <<'PY'
import json, os, sys
work = sys.argv[1]
runs = {b["name"]: b["real_time"] for b in json.load(open(os.path.join(work, "gbench.json")))["benchmarks"]}
results = json.load(open(os.path.join(work, "hyperfine.json")))["results"]
wall = {r["command"]: r["mean"] for r in results}
cpu = {r["command"]: r["user"] + r["system"] for r in results}
ours = wall["velmora-cli"]
print("\n== ratios (time of the alternative / time of velmora-cli --info; higher is better)")
for other in ("ffprobe+ffmpeg", "ffmpegthumbnailer"):
    print(f"{other}: {wall[other] * 1000:.1f} ms against {ours * 1000:.1f} ms: "
          f"{wall[other] / ours:.1f}x (CPU {cpu[other] * 1000:.1f} ms against "
          f"{cpu['velmora-cli'] * 1000:.1f} ms: {cpu[other] / cpu['velmora-cli']:.1f}x)")
for name, t in runs.items():
    print(f"in process, {name}: {t:.2f} ms")
PY
