#!/usr/bin/env python3
"""Runs a command and prints the largest sum of resident memory (VmRSS, KiB) of it and all its
descendants at one moment, sampled from /proc every 20 ms until it exits. Exits with its code."""
import os
import subprocess
import sys
import time


def children_of():
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                text = stat.read()
            parent = int(text[text.rindex(")") + 2:].split()[1])
            parents.setdefault(parent, []).append(int(name))
        except (OSError, ValueError):
            pass
    return parents


def rss(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_rss(root):
    parents = children_of()
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += rss(pid)
        todo.extend(parents.get(pid, []))
    return total


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while child.poll() is None:
        peak = max(peak, tree_rss(child.pid))
        time.sleep(0.02)
    print(peak)
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
