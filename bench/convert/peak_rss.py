#!/usr/bin/env python3
"""Runs a command and prints the peak resident memory (VmHWM, KiB) of that process alone,
not of the children it starts, sampled from /proc until it exits. Exits with its code."""
import subprocess
import sys
import time


def vm_hwm(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    while child.poll() is None:
        peak = max(peak, vm_hwm(child.pid))
        time.sleep(0.02)
    print(peak)
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
