#!/usr/bin/env python3
"""A small static server for the web build, on the loopback address only.

    serve.py SITE_DIR [PORT] [--log FILE] [--throttle KBIT_PER_S,RTT_MS]

PORT 0 (the default for tests) takes a free port. Prints "Serving http://127.0.0.1:PORT/" once
it listens. Files only from SITE_DIR.

Every answer asks the browser to revalidate (Cache-Control: no-cache, with an ETag), so a new
build shows on the next load. A file with a precompressed twin (NAME.br, NAME.gz) is answered
with the twin when the request's Accept-Encoding takes it, with Content-Encoding, the original's
Content-Type and Vary: Accept-Encoding.

--log FILE writes one line per answer: method, path, status, encoding, bytes sent.
--throttle shapes every answer as a phone network would: a connection costs one round trip to
open, every request one round trip before its first byte, a connection's window starts at ten
segments and doubles each round trip, and all connections share one downstream link of the
given rate (the benchmark's 1.6 Mbit/s, 150 ms profile is --throttle 1600,150)."""
import email.utils, hashlib, http.server, os, posixpath, socketserver, sys, threading, time, urllib.parse

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
         ".json": "application/json", ".webmanifest": "application/manifest+json",
         ".wasm": "application/wasm", ".data": "application/octet-stream", ".png": "image/png",
         ".mp3": "audio/mpeg", ".ttf": "font/ttf", ".txt": "text/plain; charset=utf-8"}
# Preferred first: Brotli is the smaller.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted(header):
    """The content codings an Accept-Encoding header takes (q > 0)."""
    taken = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = 1.0
        for p in params.split(";"):
            k, _, v = p.strip().partition("=")
            if k == "q":
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        if name and q > 0:
            taken.add(name.strip().lower())
    return taken


class Link:
    """One shared downstream link: a token bucket at `rate` bytes a second."""

    def __init__(self, rate, rtt):
        self.rate, self.rtt = rate, rtt
        self.lock = threading.Lock()
        self.free_at = time.monotonic()

    def send(self, n):
        """Blocks until n bytes have passed the link after everything queued before them."""
        with self.lock:
            start = max(self.free_at, time.monotonic())
            self.free_at = start + n / self.rate
            done = self.free_at
        time.sleep(max(0.0, done - time.monotonic()))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    site = "."
    log = None
    link = None
    log_lock = threading.Lock()

    def handle_error(self, request, client_address):
        # A browser that gives up on an answer (a test's page closing) is no fault of ours.
        if isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # connections stay open, as on any real host
    server_version = "hexodus-serve"
    sys_version = ""

    def setup(self):
        super().setup()
        self.window = 10 * 1460
        if self.server.link:
            time.sleep(self.server.link.rtt)  # the handshake

    def log_message(self, format, *args):  # quiet: the tests read only the address line
        pass

    def record(self, status, encoding, sent):
        if self.server.log:
            with self.server.log_lock:
                self.server.log.write(f"{self.command} {self.path} {status} {encoding or '-'} {sent}\n")
                self.server.log.flush()

    def resolve(self):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        parts = [p for p in posixpath.normpath(path).split("/") if p and p not in (".", "..")]
        full = os.path.join(self.server.site, *parts)
        if os.path.isdir(full):
            full = os.path.join(full, "index.html")
        return full

    def do_HEAD(self):
        self.answer(body=False)

    def do_GET(self):
        self.answer(body=True)

    def answer(self, body):
        full = self.resolve()
        if not os.path.isfile(full) or not os.path.realpath(full).startswith(os.path.realpath(self.server.site) + os.sep):
            return self.plain(404, b"Not found\n", body)
        base, ext = os.path.splitext(full)
        if ext in (".br", ".gz"):
            return self.plain(404, b"Not found\n", body)  # twins are answered under their original's name
        taken = accepted(self.headers.get("Accept-Encoding"))
        has_twin = any(os.path.isfile(full + suffix) for _, suffix in ENCODINGS)
        encoding, served = None, full
        for name, suffix in ENCODINGS:
            if name in taken and os.path.isfile(full + suffix):
                encoding, served = name, full + suffix
                break
        stat = os.stat(served)
        etag = '"' + hashlib.sha1(f"{served}:{stat.st_size}:{stat.st_mtime_ns}".encode()).hexdigest()[:16] + '"'
        if self.server.link:
            time.sleep(self.server.link.rtt)  # the request's way up and the first byte's way down
        headers = {"Content-Type": TYPES.get(ext, "application/octet-stream"), "Cache-Control": "no-cache",
                   "ETag": etag, "Last-Modified": email.utils.formatdate(stat.st_mtime, usegmt=True)}
        if has_twin:
            headers["Vary"] = "Accept-Encoding"
        if encoding:
            headers["Content-Encoding"] = encoding
        if etag in [t.strip() for t in self.headers.get("If-None-Match", "").split(",")]:
            self.send_response(304)
            for k, v in headers.items():
                if k != "Content-Type":
                    self.send_header(k, v)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.record(304, encoding, 0)
            return
        with open(served, "rb") as f:
            data = f.read()
        self.send_response(200)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        sent = self.push(data) if body else 0
        self.record(200, encoding, sent)

    def plain(self, status, text, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        if body:
            self.push(text)
        self.record(status, None, len(text) if body else 0)

    def push(self, data):
        """Writes the body, through the shaped link when there is one; returns the bytes sent."""
        link = self.server.link
        if not link:
            self.wfile.write(data)
            return len(data)
        at = 0
        while at < len(data):
            # One round trip's worth of the connection's window, paced by the shared link.
            started = time.monotonic()
            burst = data[at:at + self.window]
            for i in range(0, len(burst), 16384):
                piece = burst[i:i + 16384]
                link.send(len(piece))
                self.wfile.write(piece)
            at += len(burst)
            self.window *= 2
            if at < len(data):
                time.sleep(max(0.0, link.rtt - (time.monotonic() - started)))
        return len(data)


def main():
    args = sys.argv[1:]
    log_path = throttle = None
    if "--log" in args:
        i = args.index("--log")
        log_path = args[i + 1]
        del args[i:i + 2]
    if "--throttle" in args:
        i = args.index("--throttle")
        throttle = args[i + 1]
        del args[i:i + 2]
    if not args:
        sys.exit(__doc__)
    site = os.path.abspath(args[0])
    port = int(args[1]) if len(args) > 1 else 0
    try:
        server = Server(("127.0.0.1", port), Handler)
    except OSError as e:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{port}: {e.strerror} (HEXODUS_WEB_PORT=N for another port)")
    server.site = site
    if log_path:
        server.log = open(log_path, "a", encoding="utf-8")
    if throttle:
        kbit, rtt_ms = (float(x) for x in throttle.split(","))
        server.link = Link(kbit * 1000 / 8, rtt_ms / 1000)
    print(f"Serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
