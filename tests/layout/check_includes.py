#!/usr/bin/env python3
"""Fails when a source file includes a project header against the one allowed direction:
platform <- diag <- formats, media, web <- engine <- cli, app; skin <- app.
Programs (tools), tests and benchmarks may include any library folder."""
import os
import re
import sys

BELOW = {
    "platform": set(),
    "diag": {"platform"},
    "formats": {"platform", "diag"},
    "media": {"platform", "diag"},
    "web": {"platform", "diag"},
    "engine": {"platform", "diag", "formats", "media", "web"},
    "cli": {"platform", "diag", "formats", "media", "web", "engine"},
    "skin": {"platform"},
    "app": {"platform", "diag", "formats", "media", "web", "engine", "skin"},
}
FREE = {"tools", "tests", "bench"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')


def violations(root):
    for top in sorted(os.listdir(root)):
        if top not in BELOW and top not in FREE:
            continue
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target in FREE and top not in FREE:
                            yield path, number, target
                        elif top in BELOW and target in BELOW and target != top \
                                and target not in BELOW[top]:
                            yield path, number, target


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    found = 0
    for path, number, target in violations(root):
        rel = os.path.relpath(path, root)
        print(f"{rel}:{number}: {rel.split(os.sep)[0]}/ may not include {target}/")
        found += 1
    if found:
        print(f"{found} include(s) against the direction "
              "platform <- diag <- formats, media, web <- engine <- cli, app; skin <- app")
        return 1
    print("every include follows the direction")
    return 0


if __name__ == "__main__":
    sys.exit(main())
