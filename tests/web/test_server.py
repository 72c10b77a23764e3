#!/usr/bin/env python3
"""A small HTTP server for the network tests, with faults on demand.

Usage: test_server.py --dir DIR [--proxy-auth USER:PASSWORD]

Listens on a free port of 127.0.0.1 and prints "PORT <n>" on its first line. Serves:

  /files/NAME[?FAULTS]   the file DIR/NAME, with byte ranges ("Range: bytes=N-")
  any other target       looked up in DIR/routes.tsv (re-read on every request): lines
                         "TARGET<TAB>FILE[<TAB>FAULTS]", TARGET being path and query as requested
  /status/CODE           an answer with that status and a short body
  /redirect/N?to=TARGET  a chain of N redirects ending at TARGET

FAULTS is a query string:
  breaks=K&after=N  the first K requests for this target end after N body bytes (headers say
                    the full length); later requests are whole. "after=N1,N2,..." gives the
                    request i its own N (the last one for the rest)
  nolength=1        no Content-Length; the end of the body is the end of the connection
  norange=1         ranges are ignored (the whole body with 200)
  slow=MS           a pause of MS milliseconds after each 16 KiB
  delay=MS          a pause of MS milliseconds before the answer
  status=CODE       answer with that status instead; with fails=K only the first K requests
                    for this target do

With --proxy-auth, a request whose target is an absolute URL (a request to a proxy) must carry
"Proxy-Authorization: Basic ..." with those credentials, else it gets 407. Every request is
appended to DIR/requests.log as one line: METHOD TARGET | Range | User-Agent | Accept |
Proxy-Authorization | Referer | the names of all its header lines, in order, joined by ",".
"""

import argparse
import base64
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

CHUNK = 16 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraTest/1.0"

    def log_message(self, format, *args):  # quiet
        pass

    def do_GET(self):
        self.record()
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            if not self.proxy_authorized():
                return
            parsed = urllib.parse.urlsplit(target)
            target = parsed.path + ("?" + parsed.query if parsed.query else "")
        path, _, query = target.partition("?")
        faults = dict(urllib.parse.parse_qsl(query))
        if path.startswith("/files/"):
            return self.send_file(os.path.join(self.server.dir, path[len("/files/"):]),
                                  target, faults)
        if path.startswith("/status/"):
            return self.send_text(int(path[len("/status/"):]), "status page\n")
        if path.startswith("/redirect/"):
            left = int(path[len("/redirect/"):])
            location = faults.get("to", "/")
            if left > 1:
                location = "/redirect/%d?to=%s" % (left - 1, urllib.parse.quote(location))
            return self.send_text(302, "moved\n", [("Location", location)])
        route = self.find_route(target)
        if route is None:
            return self.send_text(404, "not found\n")
        name, route_faults = route
        return self.send_file(os.path.join(self.server.dir, name), target, route_faults)

    def record(self):
        fields = [self.command + " " + self.path]
        for name in ("Range", "User-Agent", "Accept", "Proxy-Authorization", "Referer"):
            fields.append(self.headers.get(name, ""))
        fields.append(",".join(self.headers.keys()))
        with self.server.lock:
            with open(os.path.join(self.server.dir, "requests.log"), "a") as log:
                log.write(" | ".join(fields) + "\n")

    def proxy_authorized(self):
        expected = self.server.proxy_auth
        if expected is None:
            return True
        given = self.headers.get("Proxy-Authorization", "")
        if given == "Basic " + base64.b64encode(expected.encode()).decode():
            return True
        self.send_text(407, "proxy authentication required\n",
                       [("Proxy-Authenticate", 'Basic realm="velmora-test"')])
        return False

    def find_route(self, target):
        try:
            with open(os.path.join(self.server.dir, "routes.tsv")) as routes:
                for line in routes:
                    parts = line.rstrip("\n").split("\t")
                    if len(parts) >= 2 and parts[0] == target:
                        faults = dict(urllib.parse.parse_qsl(parts[2])) if len(parts) > 2 else {}
                        return parts[1], faults
        except FileNotFoundError:
            pass
        return None

    def send_text(self, status, text, headers=()):
        body = text.encode()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def count_request(self, target):
        with self.server.lock:
            n = self.server.counts.get(target, 0) + 1
            self.server.counts[target] = n
            return n

    def send_file(self, file_path, target, faults):
        if "delay" in faults:
            time.sleep(int(faults["delay"]) / 1000.0)
        if "status" in faults:
            fails = int(faults.get("fails", "0"))
            if not fails or self.count_request(target) <= fails:
                return self.send_text(int(faults["status"]), "status page\n")
        try:
            size = os.path.getsize(file_path)
        except OSError:
            return self.send_text(404, "not found\n")
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged.endswith("-") and "norange" not in faults:
            start = int(ranged[len("bytes="):-1])
            if start >= size:
                return self.send_text(416, "range not satisfiable\n",
                                      [("Content-Range", "bytes */%d" % size)])
        limit = size - start
        breaks = int(faults.get("breaks", "0"))
        if breaks:
            count = self.count_request(target)
            if count <= breaks:
                cuts = [int(n) for n in faults.get("after", "0").split(",")]
                limit = min(limit, cuts[min(count, len(cuts)) - 1])
        self.send_response(206 if start else 200)
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if "nolength" in faults:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size - start))
        self.send_header("Content-Type", "application/octet-stream"
                         if "/files/" in target else "text/html; charset=utf-8")
        self.end_headers()
        self.send_body(file_path, start, limit, int(faults.get("slow", "0")))
        if limit < size - start:
            self.close_connection = True

    def send_body(self, file_path, start, limit, slow_ms):
        with open(file_path, "rb") as f:
            if not slow_ms:
                self.wfile.flush()
                if limit > 0:
                    self.connection.sendfile(f, start, limit)
                return
            f.seek(start)
            while limit > 0:
                data = f.read(min(CHUNK, limit))
                if not data:
                    break
                self.wfile.write(data)
                self.wfile.flush()
                limit -= len(data)
                time.sleep(slow_ms / 1000.0)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def stop_with_parent(server):
    """Ends the server when the test that started it has gone, even by a crash."""
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--proxy-auth")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.dir = args.dir
    server.proxy_auth = args.proxy_auth
    server.lock = threading.Lock()
    server.counts = {}
    threading.Thread(target=stop_with_parent, args=(server,), daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
