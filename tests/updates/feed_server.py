#!/usr/bin/env python3
"""An HTTPS update feed for the updater's tests.

Serves the files under --root on a free loopback port with the given
certificate, prints the port on one line once it listens, and appends every
request's path to <root>/requests.log. Paths choose how a file is sent:

  /<path>           with Content-Length, in one piece
  /chunked/<path>   without Content-Length (the body ends when the
                    connection closes), in several pieces
  /held/<path>      with Content-Length; half the body, then nothing more
                    until the file <root>/release exists

A file <path>.status holding a number answers that status with no body.
"""

import argparse
import http.server
import os
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        root = self.server.root
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        path = self.path.split("?", 1)[0]
        mode = "plain"
        for prefix in ("/chunked/", "/held/"):
            if path.startswith(prefix):
                mode = prefix.strip("/")
                path = "/" + path[len(prefix):]
        local = os.path.normpath(os.path.join(root, path.lstrip("/")))
        if not local.startswith(root + os.sep):
            return self.answer_status(404)
        if os.path.exists(local + ".status"):
            with open(local + ".status") as f:
                return self.answer_status(int(f.read().strip()))
        if not os.path.isfile(local):
            return self.answer_status(404)
        with open(local, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "chunked":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if mode == "chunked":
            step = max(1, len(body) // 8)
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(0.01)
        elif mode == "held":
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            release = os.path.join(root, "release")
            deadline = time.time() + 120
            while not os.path.exists(release) and time.time() < deadline:
                time.sleep(0.05)
            self.wfile.write(body[half:])
        else:
            self.wfile.write(body)

    def answer_status(self, status):
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = os.path.realpath(args.root)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
