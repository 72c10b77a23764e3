#!/usr/bin/env python3
"""Checks the help folder: every page the program opens exists, and every link and style sheet
of every page leads to a file of the folder (and, with a #fragment, to an element with that id).
Usage: check_help_links.py HELP_FOLDER"""
import os
import sys
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

# The default page and the topics of the format catalogue.
OPENED = ["index.htm", "Html/Avi.htm", "Html/Wmv.htm", "Html/Mpeg.htm", "Html/Mp3.htm",
          "Html/Wma.htm"]


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []
        self.ids = set()
        self.title = ""
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "name" in attrs:
            self.ids.add(attrs["name"])
        for attr in ("href", "src"):
            if attrs.get(attr) is not None:
                self.links.append((tag, attrs[attr]))
        self._in_title = tag == "title"

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def parse(path):
    page = Page()
    with open(path, encoding="utf-8") as f:
        page.feed(f.read())
    return page


def problems(folder):
    folder = os.path.realpath(folder)
    pages = {}
    for name in OPENED:
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            yield f"{name}: missing"
    for top, _, files in os.walk(folder):
        for name in files:
            if name.endswith((".htm", ".html")):
                path = os.path.join(top, name)
                pages[os.path.realpath(path)] = parse(path)
    for path, page in sorted(pages.items()):
        rel = os.path.relpath(path, folder)
        if not page.title.strip():
            yield f"{rel}: no title"
        for tag, link in page.links:
            parts = urlsplit(link)
            if parts.scheme or parts.netloc:
                yield f"{rel}: <{tag}> {link} leaves the help folder"
                continue
            target = os.path.realpath(os.path.join(os.path.dirname(path), unquote(parts.path))) \
                if parts.path else path
            if os.path.commonpath([target, folder]) != folder:
                yield f"{rel}: {link} leads outside the help folder"
            elif not os.path.isfile(target):
                yield f"{rel}: {link} does not resolve"
            elif parts.fragment and parts.fragment not in pages.get(target, Page()).ids:
                yield f"{rel}: {link} names no element of {os.path.relpath(target, folder)}"


def main():
    folder = sys.argv[1]
    found = list(problems(folder))
    for problem in found:
        print(problem)
    if found:
        return 1
    print("every link of the help pages resolves")
    return 0


if __name__ == "__main__":
    sys.exit(main())
