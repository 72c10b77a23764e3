#!/usr/bin/env bash
# The crash reporter's costs as ratios against what a user would run instead:
#  - the report text writer (async-signal-safe) against snprintf + UTF-16 conversion;
#  - ErrorReport --save-to against `tar -czf` on the same report and log (in-process and as
#    programs under hyperfine);
#  - the time from a crash to the end of the process with the report written, against the same
#    crash when the handler only has to end the process (the reporter is not found).
# Usage: bench/crash/run.sh [build folder, default build]  (build first: --target crash_bench
# ErrorReport crash_helper). Works in a temporary folder that is removed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
bin="$build/bin"
for p in crash_bench ErrorReport crash_helper; do
  [[ -x "$bin/$p" ]] || { echo "missing $bin/$p: cmake --build build --target $p" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-bench-crash.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== Google Benchmark"
"$bin/crash_bench" --benchmark_min_time=1 --benchmark_out="$work/gbench.json" \
  --benchmark_out_format=json

echo "== hyperfine: an 8 MiB log and a report into one archive"
python3 - "$work" <<'PY'
import random, sys
random.seed(1)
with open(sys.argv[1] + "/Velmora_log.txt", "w") as f:
    n = 0
    while n < 8 << 20:
        line = "00:00:01.000'000 - frame=%d fps= 75 q=3.1 size=  1234kB time=12.34\r\n" % random.randrange(100000)
        f.write(line); n += len(line)
with open(sys.argv[1] + "/ERRORLOG.TXT", "w") as f:
    f.write("velmora caused an Access Violation\n" * 1500)
PY
mkdir -p "$work/out"
hyperfine --warmup 2 --min-runs 15 --export-json "$work/archive.json" \
  --prepare "rm -f '$work/out/'*" \
  -n ErrorReport "$bin/ErrorReport --save-to $work/out/a.tar.gz Velmora $work/ERRORLOG.TXT $work/Velmora_log.txt" \
  -n tar "tar -czf $work/out/a.tar.gz -C $work ERRORLOG.TXT Velmora_log.txt"

echo "== hyperfine: from a null read to the end of the process"
mkdir -p "$work/with/data" "$work/without"
cp "$bin/crash_helper" "$work/with/"
hyperfine -N --warmup 2 --min-runs 20 -i --export-json "$work/crash.json" \
  -n report "env XDG_DATA_HOME=$work/with/data $work/with/crash_helper null-read" \
  -n no_report "env XDG_DATA_HOME=/proc/no-such-folder $work/with/crash_helper null-read"

python3 - "$work" <<'PY'
import json, sys
w = sys.argv[1]
g = {b["name"]: b["real_time"] for b in json.load(open(w + "/gbench.json"))["benchmarks"]}
print("\n== ratios (ours / the alternative; below 1 means ours is faster)")
print("stack line, signal-safe writer / snprintf+convert: %.2f"
      % (g["BM_StackLineSignalSafe"] / g["BM_StackLineSnprintf"]))
for kib in (256, 8192):
    print("archive %5d KiB, in process / tar program:     %.2f"
          % (kib, g["BM_ArchiveInProcess/%d" % kib] / g["BM_ArchiveTarProgram/%d" % kib]))
for name, a, b in (("archive.json", "ErrorReport", "tar"), ("crash.json", "report", "no_report")):
    r = {x["command"]: x["mean"] for x in json.load(open(w + "/" + name))["results"]}
    print("%-14s %s / %s: %.2f (%.1f ms against %.1f ms)"
          % (name, a, b, r[a] / r[b], r[a] * 1000, r[b] * 1000))
PY
