#!/usr/bin/env bash
# The still picture of a 10-minute file: FrameLoader against ffprobe + ffmpeg, as ratios.
# Usage: bench/frames/run.sh [build folder, default build]   (build first: --target frames_bench)
# Makes its media in a temporary folder (removed at the end); needs ffmpeg, hyperfine, python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
bench="$build/bin/frames_bench"
[[ -x "$bench" ]] || { echo "missing $bench: cmake --build build --target frames_bench" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-frames.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "making 10-minute test files in $work ..."
# H.264 640x360 at 25 fps with AAC, a key frame every 3 seconds; the same as Sorenson FLV with MP3.
src=(-f lavfi -i testsrc=s=640x360:r=25:d=600 -f lavfi -i sine=f=440:r=44100:d=600)
ffmpeg -nostdin -v error -y "${src[@]}" -c:v libx264 -preset ultrafast -g 75 -c:a aac \
  "$work/h264.mp4"
ffmpeg -nostdin -v error -y "${src[@]}" -c:v flv -q:v 5 -g 75 -c:a libmp3lame -ar 22050 -ac 1 \
  "$work/sorenson.flv"

echo "== Google Benchmark (FrameLoader inside the process, the two programs spawned)"
"$bench" --benchmark_out="$work/gbench.json" --benchmark_out_format=json \
  --benchmark_min_time=2 "$work/h264.mp4" "$work/sorenson.flv"

for name in h264.mp4 sorenson.flv; do
  file="$work/$name"
  middle=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file" |
    awk '{printf "%.3f", $1 / 2}')
  size=$("$bench" --once "$file" 320 240 2>&1 >/dev/null | awk '{print $5}')
  echo "== hyperfine, $name (middle $middle s, picture $size)"
  hyperfine --warmup 3 --min-runs 20 --export-json "$work/$name.json" \
    -n frame_loader "$bench --once $file 320 240" \
    -n ffprobe+ffmpeg "ffprobe -v error -show_entries format=duration,bit_rate -of csv=p=0 $file \
&& ffmpeg -v error -ss $middle -i $file -frames:v 1 -f rawvideo -pix_fmt bgr24 -s $size -" \
    -n ffprobe+ffmpeg_noaccurate "ffprobe -v error -show_entries format=duration,bit_rate -of csv=p=0 $file \
&& ffmpeg -v error -noaccurate_seek -ss $middle -i $file -frames:v 1 -f rawvideo -pix_fmt bgr24 -s $size -"
done

python3 - "$work" "$bench" <<'PY'
import json, os, subprocess, sys
work, bench = sys.argv[1], sys.argv[2]

MEASURE = ("import resource, subprocess, sys\n"
           "subprocess.run(sys.argv[1], shell=True, check=True, stdout=subprocess.DEVNULL,"
           " stderr=subprocess.DEVNULL)\n"
           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")

def peak_kib(command):
    """Peak resident memory of the largest process a command runs (KiB), in a fresh parent."""
    return int(subprocess.check_output([sys.executable, "-c", MEASURE, command]))

print("\n== peak memory (the largest process)")
for name in ("h264.mp4", "sorenson.flv"):
    f = os.path.join(work, name)
    middle = float(subprocess.check_output(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", f])) / 2
    ffmpeg = (f"ffmpeg -v error -ss {middle:.3f} -i {f} -frames:v 1 -f rawvideo -pix_fmt bgr24 "
              f"-s 320x180 -")
    ffprobe = f"ffprobe -v error -show_entries format=duration,bit_rate -of csv=p=0 {f}"
    print(f"{name}: ffprobe {peak_kib(ffprobe) / 1024:.1f} MiB")
    print(f"{name}: ffmpeg {peak_kib(ffmpeg) / 1024:.1f} MiB")
    print(f"{name}: frame loader {peak_kib(f'{bench} --once {f} 320 240') / 1024:.1f} MiB")
print("\n== ratios (time of the alternative / time of FrameLoader; higher is better)")
runs = {b["name"]: b["real_time"] for b in json.load(open(os.path.join(work, "gbench.json")))["benchmarks"]}
for name in ("h264.mp4", "sorenson.flv"):
    ours = runs.get("FrameLoader/" + name + "/real_time")
    theirs = runs.get("FfprobeThenFfmpeg/" + name + "/real_time")
    if ours and theirs:
        print(f"{name}: in process {ours:.2f} ms vs ffprobe+ffmpeg {theirs:.1f} ms: {theirs / ours:.0f}x")
    results = json.load(open(os.path.join(work, name + ".json")))["results"]
    wall = {r["command"]: r["mean"] for r in results}
    cpu = {r["command"]: r["user"] + r["system"] for r in results}  # steadier on a busy machine
    for other in ("ffprobe+ffmpeg", "ffprobe+ffmpeg_noaccurate"):
        print(f"{name}: as a program {wall['frame_loader'] * 1000:.1f} ms vs {other}"
              f" {wall[other] * 1000:.1f} ms: {wall[other] / wall['frame_loader']:.1f}x;"
              f" CPU {cpu['frame_loader'] * 1000:.1f} ms vs {cpu[other] * 1000:.1f} ms:"
              f" {cpu[other] / cpu['frame_loader']:.1f}x")
PY
