#!/usr/bin/env bash
# HttpDownload (64 KiB reads, as the download task reads) beside the curl program, both fetching
# the same 200 MB body from the same server on 127.0.0.1 into /dev/null; wall time with
# hyperfine, peak memory with GNU time.
# Usage: bench/download/run.sh [build folder]   (default: build)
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
mkfifo "$work/port"
python3 "$here/../../tests/web/test_server.py" --dir "$work" >"$work/port" &
server_pid=$!
port=$(head -1 "$work/port" | cut -d' ' -f2)
url="http://127.0.0.1:$port/files/body.bin"

export HOME="$work" XDG_DATA_HOME="$work" XDG_CONFIG_HOME="$work" TMPDIR="$work"
unset http_proxy https_proxy all_proxy
ours="$build/bin/download_one $url /dev/null"
plain="curl -s -o /dev/null $url"

hyperfine --warmup 2 --runs 20 --export-json "$work/times.json" -n velmora "$ours" -n curl "$plain"
python3 - "$work/times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, plain = r["velmora"], r["curl"]
print(f"throughput ratio velmora/curl: {plain['mean'] / ours['mean']:.3f} (1.0 = as fast as curl)")
print(f"best-run ratio velmora/curl: {plain['min'] / ours['min']:.3f} (less disturbed by other load)")
cpu = lambda x: x["user"] + x["system"]
print(f"cpu time ratio velmora/curl: {cpu(ours) / cpu(plain):.3f}")
PY

ours_kb=$(/usr/bin/time -f %M $ours 2>&1 >/dev/null | tail -1)
plain_kb=$(/usr/bin/time -f %M $plain 2>&1 >/dev/null | tail -1)
echo "peak RSS: velmora ${ours_kb} kB, curl ${plain_kb} kB"
python3 -c "print(f'memory ratio velmora/curl: {$ours_kb / $plain_kb:.3f}')"
