#!/usr/bin/env python3
"""A stand-in chromedriver that misbehaves in one chosen way, for the tests
that hold each answer to its own question. Installed as `chromedriver` in a
test folder; the way is the first word of the file `mode` beside it:

  late-session  the session reply comes 1.6 s late (the run gives the session
                up after 1.2 s); every other command is answered after 0.1 s,
                so a client that reads a late answer as the next command's
                finds the next one shifted too
  cut           replies to session commands announce 100 bytes more than they
                send, then the connection closes
  html          replies to session commands are an HTML page
  huge          replies to session commands announce 200 MB (under the
                client's cap), send a few bytes and close: a client that
                cannot hold that much must fail the command, not the run

/status always answers at once; the session request is answered with session
"s1" (but for late-session, late). Every other command is answered with an
element reference that names the command ("POST /session/s1/element"), so an
answer given to the wrong command shows in the result.
"""
import http.server
import json
import os
import resource
import sys
import time

# A run may be started under a low soft limit on its address space (to see
# what the program does when an allocation fails); this server is not under test.
_, HARD = resource.getrlimit(resource.RLIMIT_AS)
resource.setrlimit(resource.RLIMIT_AS, (HARD, HARD))
HERE = os.path.dirname(os.path.abspath(__file__))
PORT = int([a for a in sys.argv if a.startswith("--port=")][0][7:])
with open(os.path.join(HERE, "mode")) as f:
    MODE = f.read().split()[0]
REF_KEY = "element-6066-11e4-a52e-4f735466cecf"


class Misbehave(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def send(self, status, body, announced=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def answer(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path == "/status":
            return self.send(200, b'{"value":{"ready":true,"message":"ready"}}')
        if self.command == "POST" and self.path == "/session":
            if MODE == "late-session":
                time.sleep(1.6)
            return self.send(200, b'{"value":{"sessionId":"s1","capabilities":{"browserName":"chrome"}}}')
        own = json.dumps({"value": {REF_KEY: self.command + " " + self.path}}).encode()
        if MODE == "cut":
            self.send(200, own[:-10], announced=len(own) + 100)
            self.close_connection = True
        elif MODE == "huge":
            try:
                self.send(200, own, announced=200 << 20)
            except OSError:
                pass  # the client may close as soon as it has read the head
            self.close_connection = True
        elif MODE == "html":
            self.send(200, b"<html><body><h1>502 Bad Gateway</h1></body></html>")
        else:
            time.sleep(0.1)
            self.send(200, own)

    do_GET = do_POST = do_DELETE = answer

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Misbehave).serve_forever()
