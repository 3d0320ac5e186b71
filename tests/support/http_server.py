#!/usr/bin/env python3
"""Loopback HTTP and HTTPS server for the HTTP client tests.

Listens on 127.0.0.1 only, on free ports, and prints one line "PORTS <http> <https>" once ready
(https only with --cert/--key; its port is 0 otherwise). Exits when its stdin closes, so it never
outlives the test that started it, and after --lifetime seconds in any case.

Routes:
  /json            200 with a JSON document
  /404, /500       error statuses with a small body
  /bytes/<hex>     200 with exactly these bytes
  /size/<n>        200 with n bytes of 'a'
  /big             10 MB announced by Content-Length, sent in paced chunks
  /big-stream      10 MB without a length (ends at close), sent in paced chunks
  /cut             announces 1000 bytes, sends 100, closes
  /hang            reads the request and never answers
  /late/<ms>       waits <ms> milliseconds without a byte, then 200 with the JSON document
  /trickle         announces 100 bytes, sends one a second
  /redirect-json   302 to /json
  /redirect-ftp    302 to an ftp:// address
  /chain/<n>       302 to /chain/<n-1>, and /chain/0 to /json: n + 1 redirects in all
  /loop            302 to itself
  /400-empty       400 with an empty body
  /stats/<name>    {"sent": bytes, "done": bool, "complete": bool} of the last /big or /big-stream
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import time

BIG = 10 * 1000 * 1000
CHUNK = 64 * 1024

stop = threading.Event()
stats_lock = threading.Lock()
stats = {}


def record(name, sent, done, complete):
    with stats_lock:
        stats[name] = {"sent": sent, "done": done, "complete": complete}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def reply(self, status, body, content_type="text/plain", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def stream(self, name, with_length):
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        if with_length:
            self.send_header("Content-Length", str(BIG))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        sent = 0
        record(name, 0, False, False)
        chunk = b"a" * CHUNK
        try:
            while sent < BIG:
                part = chunk[: min(CHUNK, BIG - sent)]
                self.wfile.write(part)
                self.wfile.flush()
                sent += len(part)
                record(name, sent, False, False)
                time.sleep(0.002)  # paced, so kernel buffers cannot swallow the whole body at once
        except OSError:
            record(name, sent, True, False)
            self.close_connection = True
            return
        record(name, sent, True, True)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/json":
            self.reply(200, b'{"androidReviewVersion": "1.4.2"}', "application/json")
        elif path == "/404":
            self.reply(404, b"missing")
        elif path == "/500":
            self.reply(500, b"broken")
        elif path.startswith("/bytes/"):
            self.reply(200, bytes.fromhex(path[len("/bytes/"):]))
        elif path.startswith("/size/"):
            self.reply(200, b"a" * int(path[len("/size/"):]))
        elif path == "/big":
            self.stream("big", True)
        elif path == "/big-stream":
            self.stream("big-stream", False)
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"b" * 100)
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/late/"):
            if not stop.wait(int(path[len("/late/"):]) / 1000.0):
                self.reply(200, b'{"androidReviewVersion": "1.4.2"}', "application/json")
        elif path == "/hang":
            stop.wait(120)
            self.close_connection = True
        elif path == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            try:
                for _ in range(100):
                    if stop.wait(1.0):
                        break
                    self.wfile.write(b"t")
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif path == "/redirect-json":
            self.reply(302, b"", headers=[("Location", "/json")])
        elif path == "/redirect-ftp":
            self.reply(302, b"", headers=[("Location", "ftp://127.0.0.1:1/x")])
        elif path.startswith("/chain/"):
            n = int(path[len("/chain/"):])
            self.reply(302, b"", headers=[("Location", "/json" if n == 0 else "/chain/%d" % (n - 1))])
        elif path == "/loop":
            self.reply(302, b"", headers=[("Location", "/loop")])
        elif path == "/400-empty":
            self.reply(400, b"")
        elif path.startswith("/stats/"):
            with stats_lock:
                body = json.dumps(stats.get(path[len("/stats/"):], {})).encode()
            self.reply(200, body, "application/json")
        else:
            self.reply(404, b"no such route")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and dropped clients are what the tests do on purpose


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=600)
    args = parser.parse_args()

    plain = Server(("127.0.0.1", 0), Handler)
    servers = [plain]
    tls_port = 0
    if args.cert and args.key:
        secure = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        # The handshake happens in the handler thread, not in the accepting one.
        secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
        servers.append(secure)
        tls_port = secure.server_address[1]

    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d" % (plain.server_address[1], tls_port), flush=True)

    def watch_stdin():
        sys.stdin.buffer.read()
        stop.set()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    stop.wait(args.lifetime)
    stop.set()
    os._exit(0)


if __name__ == "__main__":
    main()
