"""HTTPS test server for the update check's tests.

Usage: update_feed_server.py CERT KEY. Listens on 127.0.0.1 at a free port, prints the port on
one line, then serves until killed. Paths (all end in /update/latest.json):
  /update/latest.json            a good feed (the product row and one more)
  /badlink/update/latest.json    a feed whose links are not all safe https addresses
  /exact/update/latest.json      a good feed padded to exactly 1 MiB
  /big/update/latest.json        a feed padded past 1 MiB, announced by Content-Length
  /stream/update/latest.json     a body past 1 MiB without a length (ends with the connection)
  /slow/update/latest.json       headers, then a byte every second for a minute
  /redirect/update/latest.json   302 to the plain-http good feed
"""
import http.server
import json
import ssl
import sys
import time

CAP = 1024 * 1024

GOOD = json.dumps({"projects": [
    {"name": "Prismeter", "version": "6.1.0", "download": "https://www.qel-software.example/prismeter"},
    {"name": "Gainwarden", "version": "2.10.0", "download": "https://www.qel-software.example/gainwarden"},
]})

BAD_LINKS = json.dumps({"projects": [
    {"name": "Plain", "version": "1.0", "download": "http://www.qel-software.example/plain"},
    {"name": "Shell", "version": "1.0", "download": "https://www.qel-software.example/$(id)"},
    {"name": "Relative", "version": "1.0", "download": "/downloads/relative"},
    {"name": "Good", "version": "1.0", "download": "https://www.qel-software.example/good"},
]})


def padded(size):
    body = GOOD.encode()
    return body[:-1] + b" " * (size - len(body)) + b"}"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, body, length=True, status=200, headers=()):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        for name, value in headers:
            self.send_header(name, value)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/update/latest.json":
            self.send_body(GOOD.encode())
        elif path == "/badlink/update/latest.json":
            self.send_body(BAD_LINKS.encode())
        elif path == "/exact/update/latest.json":
            self.send_body(padded(CAP))
        elif path == "/big/update/latest.json":
            self.send_body(padded(CAP + 1))
        elif path == "/stream/update/latest.json":
            self.send_body(padded(CAP + 64 * 1024), length=False)
        elif path == "/slow/update/latest.json":
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(60):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
        elif path == "/redirect/update/latest.json":
            port = self.server.server_address[1]
            self.send_body(b"moved", status=302,
                           headers=[("Location", "http://127.0.0.1:%d/update/latest.json" % port)])
        else:
            self.send_body(b"not found", status=404)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
