#!/usr/bin/python3
"""The web service's far end in the download and URL-request tests (http.server, optionally
TLS). Prints "PORT <n>" once it listens. Paths:

  /file/<n>          n bytes of the pattern with a Content-Length
  /nolength/<n>      n bytes without a length (the connection's end ends the body)
  /hold/<n>          half of n bytes (with a length), then waits until <dir>/go exists, then the rest
  /stall/<n>         half of n bytes (with a length), then waits until <dir>/go exists, sending nothing
  /redirect?to=<url> 302 to the URL
  /status/<code>     that status with a short body
  /echo              answers the request's header lines and body as JSON
  /never             reads the request and never answers (until <dir>/go exists)
  POST /store        keeps the body and answers its id ("f<n>"): a file storage
  POST /holdstore    reads the body (keeping its length only), prints "HELD <length>", waits
                     until <dir>/go exists and answers an id as /store does
  /stored/<id>       the body kept under the id (404 for an unknown one)
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import time
import threading
import urllib.parse


def pattern(n):
    block = bytes((i * 7 + 3) & 0xFF for i in range(251))
    return (block * (n // 251 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def wait_go(self):
        go = os.path.join(self.server.flag_dir, "go")
        for _ in range(60000):
            if os.path.exists(go):
                return
            time.sleep(0.01)

    def send_body(self, code, body, length=True, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        if parts[0] == "file":
            self.send_body(200, pattern(int(parts[1])))
        elif parts[0] == "nolength":
            self.close_connection = True
            self.send_body(200, pattern(int(parts[1])), length=False)
        elif parts[0] in ("hold", "stall"):
            n = int(parts[1])
            body = pattern(n)
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(body[: n // 2])
            self.wfile.flush()
            self.wait_go()
            try:
                self.wfile.write(body[n // 2:])
                self.wfile.flush()
            except OSError:
                pass
        elif parts[0] == "redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "status":
            self.send_body(int(parts[1]), b"status body")
        elif parts[0] == "stored" and len(parts) == 2:
            with self.server.lock:
                body = self.server.stored.get(parts[1])
            if body is None:
                self.send_body(404, b"no such file")
            else:
                self.send_body(200, body)
        elif parts[0] == "never":
            self.wait_go()
            self.close_connection = True
        else:
            self.send_body(404, b"no such path")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        n = int(self.headers.get("Content-Length", "0"))
        if url.path == "/holdstore":
            left = n
            while left > 0:
                chunk = self.rfile.read(min(left, 1 << 20))
                if not chunk:
                    break
                left -= len(chunk)
            print("HELD %d" % (n - left), flush=True)
            self.wait_go()
            with self.server.lock:
                fid = "f%d" % (len(self.server.stored) + 1)
                self.server.stored[fid] = b""
            self.send_body(200, fid.encode(), ctype="text/plain")
            return
        body = self.rfile.read(n)
        if url.path == "/echo":
            answer = {"headers": [[k, v] for k, v in self.headers.items()],
                      "body": body.decode("latin-1")}
            self.send_body(200, json.dumps(answer).encode(), ctype="application/json")
        elif url.path == "/store":
            with self.server.lock:
                fid = "f%d" % (len(self.server.stored) + 1)
                self.server.stored[fid] = body
            self.send_body(200, fid.encode(), ctype="text/plain")
        elif url.path.startswith("/status/"):
            self.send_body(int(url.path.split("/")[2]), b"status body")
        elif url.path == "/never":
            self.wait_go()
            self.close_connection = True
        else:
            self.send_body(404, b"no such path")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dir", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.flag_dir = a.dir
    server.lock = threading.Lock()
    server.stored = {}
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
