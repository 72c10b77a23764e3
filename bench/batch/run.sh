#!/usr/bin/env bash
# velmora-cli -j 2 against -j 1 (one input after another) on four 30-second 640x360 H.264 FLVs
# converted to AVI: wall time side by side (hyperfine) as a ratio, and peak memory of each.
# Not part of the test suite.
#
#   bench/batch/run.sh [build/bin]       RUNS=3 by default; JOBS=2 for the width compared
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
runs=${RUNS:-3}
jobs=${JOBS:-2}
for tool in hyperfine ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x $bin/velmora-cli && -x $bin/Plugin.dat ]] || { echo "build velmora-cli and Plugin.dat first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A private home: the user's settings and log are never touched.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$TMPDIR" "$work/out"

echo "making four 30 s 640x360 H.264/AAC FLVs..."
inputs=()
for n in 1 2 3 4; do
  ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=640x360:rate=30000/1001:duration=30" \
    -f lavfi -i "sine=frequency=$((220 * n)):sample_rate=44100:duration=30" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$work/clip$n.flv"
  inputs+=("$work/clip$n.flv")
done

one=$(printf '%q ' "$bin/velmora-cli" -j 1 -f AVI -o "$work/out" "${inputs[@]}")
many=$(printf '%q ' "$bin/velmora-cli" -j "$jobs" -f AVI -o "$work/out" "${inputs[@]}")
hyperfine --style basic --runs "$runs" --prepare "rm -f $work/out/*" \
  --export-json "$work/times.json" -n "velmora-cli -j 1" "$one" -n "velmora-cli -j $jobs" "$many"
ratio=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print("wall -j %s / -j 1: mean %.3f, median %.3f (aim: at most 0.75)" % (sys.argv[2], r[1]["mean"] / r[0]["mean"], r[1]["median"] / r[0]["median"]))' "$work/times.json" "$jobs")

# GNU time's peak is that of the largest single process of the run (an encoder); the sum of the
# processes alive at once is sampled from /proc.
peaks=()
for width in 1 "$jobs"; do
  rm -f "$work/out/"*
  /usr/bin/time -v -o "$work/time-$width" "$bin/velmora-cli" -j "$width" -f AVI -o "$work/out" \
    "${inputs[@]}" >/dev/null 2>&1
  largest=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-$width")
  rm -f "$work/out/"*
  together=$(python3 "$here/tree_rss.py" "$bin/velmora-cli" -j "$width" -f AVI -o "$work/out" \
    "${inputs[@]}")
  peaks+=("-j $width: largest process ${largest} KiB, all processes of the run together at most ${together} KiB")
done

echo; echo "$ratio"; printf '%s\n' "${peaks[@]}"
