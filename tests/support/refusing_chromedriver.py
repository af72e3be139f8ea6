#!/usr/bin/env python3
"""A stand-in chromedriver that answers /status and refuses every other
request, as a chromedriver of another major version than the browser does
("session not created: ..."). Installed as `chromedriver` in a test folder."""
import http.server
import sys

PORT = int([a for a in sys.argv if a.startswith("--port=")][0][7:])
REFUSAL = (b'{"value":{"error":"session not created","message":"session not created: '
           b'This version of ChromeDriver only supports Chrome version 120","stacktrace":""}}')


class Refuse(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        status, body = 500, REFUSAL
        if self.path == "/status":
            status, body = 200, b'{"value":{"ready":true,"message":"ready"}}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_DELETE = answer

    def log_message(self, *args):
        pass


http.server.HTTPServer(("127.0.0.1", PORT), Refuse).serve_forever()
