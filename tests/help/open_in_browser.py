#!/usr/bin/env python3
"""Opens the help pages in headless Chromium and follows every link between them: each page the
program opens, and each page or anchor a link leads to, must load in the browser (an anchor must
name an element there) and each style sheet must apply. Exits 77 (skipped) without Chromium.
Usage: open_in_browser.py HELP_FOLDER"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

OPENED = ["index.htm", "Html/Avi.htm", "Html/Wmv.htm", "Html/Mpeg.htm", "Html/Mp3.htm",
          "Html/Wma.htm"]
SKIP = 77

# Loaded beside the pages: visits the opened pages and every link target in an iframe, as a user
# following the links would, and writes one line per fault and a summary into the page.
CHECKER = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>help check</title></head><body><pre id="out"></pre>
<script>
const start = %s;
const folder = %s;
const out = document.getElementById('out');
function say(line) { out.textContent += line + '\\n'; }
function load(url) {
  return new Promise(resolve => {
    const frame = document.createElement('iframe');
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      let doc = null;
      try { doc = frame.contentDocument; } catch (e) { doc = null; }
      resolve({frame, doc});
    };
    frame.onload = finish;
    setTimeout(finish, 5000);
    frame.src = url;
    document.body.appendChild(frame);
  });
}
async function run() {
  const seen = new Map();  // page URL without fragment -> document or null
  const queue = [...start];
  const anchors = [];
  let links = 0, faults = 0;
  while (queue.length) {
    const url = queue.shift();
    if (seen.has(url)) continue;
    const {doc} = await load(url);
    const ok = doc && doc.URL.split('#')[0] === url && doc.title.trim() !== '' &&
               doc.readyState === 'complete';
    seen.set(url, ok ? doc : null);
    if (!ok) { say('FAULT does not load: ' + url); ++faults; continue; }
    for (const sheet of doc.querySelectorAll('link[rel=stylesheet]')) {
      ++links;
      let rules = 0;
      try { rules = sheet.sheet ? sheet.sheet.cssRules.length : 0; } catch (e) { rules = 0; }
      if (!rules) { say('FAULT style sheet ' + sheet.href + ' of ' + url); ++faults; }
    }
    for (const a of doc.querySelectorAll('a[href]')) {
      ++links;
      const target = new URL(a.href);
      if (target.protocol !== 'file:') { say('FAULT leaves the folder: ' + a.href); ++faults; continue; }
      const page = target.href.split('#')[0];
      if (!page.startsWith(folder)) { say('FAULT leads outside the folder: ' + a.href); ++faults; continue; }
      if (target.hash) anchors.push([url, page, decodeURIComponent(target.hash.slice(1))]);
      queue.push(page);
    }
  }
  for (const [from, page, id] of anchors) {
    const doc = seen.get(page);
    if (doc && !doc.getElementById(id)) { say('FAULT no #' + id + ' in ' + page + ' (from ' + from + ')'); ++faults; }
  }
  say('SUMMARY pages=' + seen.size + ' links=' + links + ' faults=' + faults);
}
run();
</script></body></html>
"""


def main():
    folder = Path(sys.argv[1]).resolve()
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if browser is None:
        print("chromium is not installed: skipped")
        return SKIP
    with tempfile.TemporaryDirectory(prefix="velmora-help-") as tmp:
        urls = [(folder / name).as_uri() for name in OPENED]
        checker = Path(tmp) / "checker.htm"
        checker.write_text(CHECKER % (json.dumps(urls), json.dumps(folder.as_uri() + "/")),
                           encoding="utf-8")
        profile = Path(tmp) / "profile"
        profile.mkdir()
        command = [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", f"--user-data-dir={profile}",
                   "--allow-file-access-from-files", "--virtual-time-budget=30000",
                   "--dump-dom", checker.as_uri()]
        env = dict(os.environ, HOME=tmp)
        result = subprocess.run(command, capture_output=True, text=True, timeout=120, env=env)
    found = re.search(r'<pre id="out">(.*?)</pre>', result.stdout, re.S)
    report = html.unescape(found.group(1)) if found else ""
    lines = [line for line in report.splitlines() if line.startswith(("FAULT", "SUMMARY"))]
    for line in lines:
        print(line)
    summary = [line for line in lines if line.startswith("SUMMARY")]
    if not summary:
        print("the browser gave no result:", result.returncode, result.stderr[-2000:])
        return 1
    if "faults=0" not in summary[0] or "pages=0" in summary[0]:
        return 1
    print("every link of the help pages resolves in the browser")
    return 0


if __name__ == "__main__":
    sys.exit(main())
