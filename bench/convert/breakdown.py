#!/usr/bin/env python3
"""Where velmora-cli's time goes around the encoder, from one run at a time.

    bench/convert/breakdown.py [--runs N] [--format AVI] BIN_DIR INPUT

Runs velmora-cli under strace, which records only program starts and process ends (seccomp
filter: the run is not slowed otherwise), and splits the wall time into phases:

  start -> repair        velmora-cli's start (loading the media libraries), log, settings,
                         the job, the input check, up to the start of Plugin2.dat
  repair                 Plugin2.dat's run
  repair -> adapter      noticing the repair's end, probing the input, starting Plugin.dat
  adapter -> ffmpeg      Plugin.dat's start and its start of ffmpeg
  ffmpeg                 ffmpeg itself
  ffmpeg end -> exit     Plugin.dat and velmora-cli noticing the end, reaping, and ending

The overhead (everything but ffmpeg) is measured inside each run, so it stays comparable on a
busy machine where whole-run times swing by several percent. Prints medians and minimums.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PROGRAMS = ("velmora-cli", "Plugin2.dat", "Plugin.dat", "ffmpeg")
PHASES = [
    ("start -> repair", "velmora-cli exec", "Plugin2.dat exec"),
    ("repair", "Plugin2.dat exec", "Plugin2.dat exit"),
    ("repair -> adapter", "Plugin2.dat exit", "Plugin.dat exec"),
    ("adapter -> ffmpeg", "Plugin.dat exec", "ffmpeg exec"),
    ("ffmpeg", "ffmpeg exec", "ffmpeg exit"),
    ("ffmpeg end -> exit", "ffmpeg exit", "velmora-cli exit"),
    ("total", "velmora-cli exec", "velmora-cli exit"),
]
LINE = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(.*)$")


def events(trace):
    """The first start and the end of each program, in seconds."""
    found, names = {}, {}
    for line in open(trace):
        m = LINE.match(line)
        if not m:
            continue
        pid, when, rest = int(m.group(1)), float(m.group(2)), m.group(3)
        if rest.startswith("execve(") and ("= 0" in rest or "<unfinished" in rest):
            name = os.path.basename(rest.split('"')[1])
            if name in PROGRAMS:
                found.setdefault(name + " exec", when)
                names[pid] = name
        elif "+++ exited" in rest and pid in names:
            found[names[pid] + " exit"] = when
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("input")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--format", default="AVI")
    args = parser.parse_args()
    if not shutil.which("strace"):
        sys.exit("missing strace (scripts/install-deps.sh)")
    work = tempfile.mkdtemp(prefix="velmora-breakdown-")
    try:
        # A private home: the user's settings and log are never touched.
        env = dict(os.environ, HOME=work, XDG_DATA_HOME=work + "/data",
                   XDG_CONFIG_HOME=work + "/config", TMPDIR=work)
        out = os.path.join(work, "out")
        os.makedirs(out)
        times = {name: [] for name, _, _ in PHASES}
        times["overhead"] = []
        for _ in range(args.runs):
            for f in os.listdir(out):
                os.unlink(os.path.join(out, f))
            trace = os.path.join(work, "trace")
            subprocess.run(["strace", "-f", "--seccomp-bpf", "-ttt", "-e",
                            "trace=execve,exit_group", "-o", trace,
                            os.path.join(args.bin_dir, "velmora-cli"), "-f", args.format, "-o",
                            out, args.input],
                           env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            ev = events(trace)
            for name, start, end in PHASES:
                times[name].append(ev[end] - ev[start])
            times["overhead"].append(times["total"][-1] - times["ffmpeg"][-1])
        for name, values in times.items():
            print(f"{name:20s} median {statistics.median(values) * 1000:8.1f} ms"
                  f"   min {min(values) * 1000:8.1f} ms")
        ratio = statistics.median(t / f for t, f in zip(times["total"], times["ffmpeg"]))
        print(f"{'total / ffmpeg':20s} median {ratio:8.4f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
