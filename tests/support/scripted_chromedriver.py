#!/usr/bin/env python3
"""A stand-in chromedriver whose replies a test scripts. Installed as
`chromedriver` in a test folder, beside a `replies.json` that maps
"<METHOD> <path ending>" to the reply's status and body, sent as they are
(HTML, cut JSON, anything), e.g. {"POST /session": [200, "<html>"]}. /status
answers ready with the version in "version" of that file; every other request
gets a WebDriver error."""
import http.server
import json
import os
import sys

PORT = int([a for a in sys.argv if a.startswith("--port=")][0][7:])
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "replies.json"), encoding="utf-8") as f:
    SCRIPT = json.load(f)
STATUS = json.dumps({"value": {"ready": True, "message": "ready",
                               "build": {"version": SCRIPT.get("version", "")}}})
UNKNOWN = '{"value":{"error":"unknown command","message":"not scripted","stacktrace":""}}'


class Scripted(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        status, body = 404, UNKNOWN
        if self.path == "/status":
            status, body = 200, STATUS
        for key, reply in SCRIPT.items():
            method, _, ending = key.partition(" ")
            if method == self.command and self.path.endswith(ending):
                status, body = reply
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_DELETE = answer

    def log_message(self, *args):
        pass


http.server.HTTPServer(("127.0.0.1", PORT), Scripted).serve_forever()
