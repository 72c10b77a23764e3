#!/usr/bin/env bash
# velmora-cli against the ffmpeg command its encoder adapter runs, on a 60-second 640x360 H.264
# FLV: wall time (hyperfine) as a ratio, and peak memory. Not part of the test suite.
#
#   bench/convert/run.sh [build/bin]       RUNS=5 by default
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../../build/bin}" && pwd)
runs=${RUNS:-5}
for tool in hyperfine ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x $bin/velmora-cli && -x $bin/Plugin.dat ]] || { echo "build velmora-cli and Plugin.dat first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
# A private home: the user's settings and log are never touched.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$TMPDIR" "$work/out"

input=$work/clip.flv
echo "making a 60 s 640x360 H.264/AAC FLV..."
ffmpeg -hide_banner -nostdin -loglevel error -y \
  -f lavfi -i testsrc2=size=640x360:rate=30000/1001:duration=60 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$input"

# The exact ffmpeg command of the adapter, captured through VELMORA_FFMPEG.
cat > "$work/capture-ffmpeg" <<CAPTURE
#!/usr/bin/env bash
printf '%s\0' "\$@" > "$work/ffmpeg-args"
exec ffmpeg "\$@"
CAPTURE
chmod +x "$work/capture-ffmpeg"

results=()
for format in AVI MP4; do
  rm -f "$work/out/"*
  VELMORA_FFMPEG=$work/capture-ffmpeg "$bin/velmora-cli" -f "$format" -o "$work/out" "$input" \
    >/dev/null 2>&1
  mapfile -d '' args < "$work/ffmpeg-args"
  direct=$(printf '%q ' ffmpeg "${args[@]}")
  cli=$(printf '%q ' "$bin/velmora-cli" -f "$format" -o "$work/out" "$input")
  echo; echo "== $format: $direct"
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare "rm -f $work/out/*" \
    --export-json "$work/$format.json" -n "velmora-cli $format" "$cli" -n "ffmpeg $format" "$direct"
  ratio=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; cpu=lambda x: x["user"] + x["system"]; print("wall %.3f (median %.3f), CPU %.3f" % (r[0]["mean"] / r[1]["mean"], r[0]["median"] / r[1]["median"], cpu(r[0]) / cpu(r[1])))' "$work/$format.json")

  rm -f "$work/out/"*
  own=$(python3 "$here/peak_rss.py" "$bin/velmora-cli" -f "$format" -o "$work/out" "$input")
  rm -f "$work/out/"*
  /usr/bin/time -f '%M' -o "$work/rss" "$bin/velmora-cli" -f "$format" -o "$work/out" "$input" \
    >/dev/null 2>&1
  tree=$(cat "$work/rss")
  rm -f "$work/out/"*
  /usr/bin/time -f '%M' -o "$work/rss" bash -c "exec $direct" >/dev/null 2>&1
  alone=$(cat "$work/rss")
  results+=("$format  velmora-cli/ffmpeg: $ratio;   peak RSS: velmora-cli itself ${own} KiB, largest process of its run ${tree} KiB, ffmpeg alone ${alone} KiB")
done

echo; printf '%s\n' "${results[@]}"
