#!/usr/bin/env bash
# A link read by yt-dlp, fetched as a conversion task fetches it (yt-dlp for the title, then our
# own reader for the video, which is one plain file, into a file) beside the same link with the
# video fetched by yt-dlp's own downloader (as streams of pieces still are, and as every such link
# was before) and beside the curl program fetching the same 200 MB video file from the same server
# on 127.0.0.1 into a file in the same folder; wall time with hyperfine.
# Usage: bench/download/ytdlp.sh [build folder]   (default: build)
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c 200000000 /dev/urandom >"$work/body.bin"
printf '<!DOCTYPE html><html><head><title>Bench clip</title></head><body>
<video controls src="/files/body.bin"></video></body></html>\n' >"$work/page.html"
mkfifo "$work/port"
python3 "$here/../../tests/web/test_server.py" --dir "$work" >"$work/port" &
server_pid=$!
port=$(head -1 "$work/port" | cut -d' ' -f2)
page="http://127.0.0.1:$port/files/page.html"
video="http://127.0.0.1:$port/files/body.bin"

export HOME="$work" XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work"
unset http_proxy https_proxy all_proxy VELMORA_CONNECT_TO
ours="$build/bin/ytdlp_download_one $page $work/ours.bin"
theirs="$build/bin/ytdlp_download_one --by-yt-dlp $page $work/theirs.bin"
plain="curl -s -o $work/curl.bin $video"

hyperfine --warmup 1 --runs 10 --export-json "$work/times.json" -n velmora "$ours" \
  -n velmora-yt-dlp-downloader "$theirs" -n curl "$plain"
for f in ours theirs; do
  cmp -s "$work/$f.bin" "$work/body.bin" || { echo "the downloaded file differs ($f)" >&2; exit 1; }
done
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, theirs, plain = r["velmora"], r["velmora-yt-dlp-downloader"], r["curl"]
print(f"throughput ratio velmora/curl: {plain['mean'] / ours['mean']:.3f} (1.0 = as fast as curl)"
      f", best run {plain['min'] / ours['min']:.3f}")
print(f"with yt-dlp's downloader /curl: {plain['mean'] / theirs['mean']:.3f}"
      f", best run {plain['min'] / theirs['min']:.3f}")
print(f"mean seconds: velmora {ours['mean']:.3f}, with yt-dlp's downloader {theirs['mean']:.3f}"
      f", curl {plain['mean']:.3f}")
PY
# The transfer alone, without starting yt-dlp and reading the page: each one's own figure.
"$build/bin/ytdlp_download_one" "$page" "$work/ours.bin" 2>&1 | sed 's/^/velmora: /'
rm -f "$work/plain.bin"
yt-dlp --ignore-config --no-cookies --newline -o "$work/plain.bin" -- "$page" 2>/dev/null |
  grep "100% of" | sed 's/^/yt-dlp transfer: /'
curl -s -o "$work/curl.bin" -w 'curl transfer: %{speed_download} bytes/s\n' "$video"
