#!/usr/bin/env python3
"""Serves the built page (build/web) on localhost, as plain static hosting
would, with the page's Content-Security-Policy also sent as a header (the
worker's policy comes from its response). --log FILE records every request
path, one a line, for the tests."""
import argparse
import functools
import http.server
import sys

POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
          "connect-src 'self' blob:; img-src 'self' blob: data:; style-src 'self'; font-src 'self'; "
          "frame-src 'self' blob:; child-src 'self' blob:; object-src 'none'; base-uri 'none'; "
          "form-action 'none'")


class Handler(http.server.SimpleHTTPRequestHandler):
    log_file = None
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".mjs": "text/javascript",
                      ".wasm": "application/wasm", ".css": "text/css"}

    def end_headers(self):
        self.send_header("Content-Security-Policy", POLICY)
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, fmt, *args):
        if self.log_file:
            with open(self.log_file, "a", encoding="utf-8") as log:
                log.write(self.path + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.log_file = args.log
    handler = functools.partial(Handler, directory=args.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    print(f"serving {args.directory} at http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        sys.exit(0)


if __name__ == "__main__":
    main()
