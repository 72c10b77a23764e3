#!/usr/bin/env bash
# A link read by yt-dlp, fetched as a conversion task fetches it (yt-dlp for the title, yt-dlp for
# the video into a file) beside the curl program fetching the same 200 MB video file from the same
# server on 127.0.0.1 into a file in the same folder; wall time with hyperfine.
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
plain="curl -s -o $work/curl.bin $video"

hyperfine --warmup 1 --runs 10 --export-json "$work/times.json" -n velmora+yt-dlp "$ours" \
  -n curl "$plain"
cmp -s "$work/ours.bin" "$work/body.bin" || { echo "the downloaded file differs" >&2; exit 1; }
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, plain = r["velmora+yt-dlp"], r["curl"]
print(f"throughput ratio (velmora+yt-dlp)/curl: {plain['mean'] / ours['mean']:.3f} (1.0 = as fast as curl)")
print(f"best-run ratio: {plain['min'] / ours['min']:.3f} (less disturbed by other load)")
PY
# The transfer alone, without starting yt-dlp and reading the page: each one's own figure.
rm -f "$work/plain.bin"
yt-dlp --ignore-config --no-cookies --newline -o "$work/plain.bin" -- "$page" 2>/dev/null |
  grep "100% of" | sed 's/^/yt-dlp transfer: /'
curl -s -o "$work/curl.bin" -w 'curl transfer: %{speed_download} bytes/s\n' "$video"
