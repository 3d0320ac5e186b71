#!/usr/bin/env python3
"""A small static server for the web build, on the loopback address only.

    serve.py SITE_DIR [PORT]     # PORT 0 (the default for tests) takes a free port

Prints "Serving http://127.0.0.1:PORT/" once it listens. Files only from SITE_DIR; every
answer asks the browser to revalidate, so a new build shows on the next load."""
import functools, http.server, sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".webmanifest": "application/manifest+json",
                      ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):  # quiet: the tests read only the address line
        pass


def main():
    site = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=site))
    except OSError as e:
        sys.exit(f"serve.py: cannot listen on 127.0.0.1:{port}: {e.strerror} (HEXODUS_WEB_PORT=N for another port)")
    print(f"Serving http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
