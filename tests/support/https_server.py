#!/usr/bin/env python3
"""A local HTTPS server for the download tests: serves a folder on 127.0.0.1 over TLS with a
certificate made by a throw-away test authority, and can misbehave per path the way real servers
and networks do (error statuses, redirects, wrong lengths, cut-off bodies, stalls).

    https_server.py --root DIR --certs DIR --port-file FILE [--rules FILE] [--log FILE]

--certs: the folder holding ca.pem, server.pem and server.key; made with the openssl command when
  missing. Clients trust ca.pem only; the server certificate names 127.0.0.1 and localhost.
--port-file: written (atomically) with the listening port once the server accepts connections.
--rules: a JSON object {"/path": {rule...}}, read again at every request so a test can change it
  while the server runs. A rule may hold:
    "status": int               answer with this status (body: "body" or empty) instead of the file
    "location": str             Location header (with a 3xx status)
    "headers": {name: value}    extra response headers
    "body": str                 the body to send instead of the file's bytes
    "length_delta": int         declare Content-Length as the true length plus this (may be < 0)
    "no_length": true           send no Content-Length and close the connection after the body
    "extra_bytes": int          send this many bytes ("X") after the body
    "truncate_after": int       close the connection after this many body bytes
    "stall_after": int          after this many body bytes, wait "stall_seconds" (default 3600)
    "rate": int                 send at most this many body bytes per second
    "etag": str                 ETag header; with "If-None-Match" equal to it the answer is 304
    "last_modified": str        Last-Modified header; an equal "If-Modified-Since" answers 304
--log: every request is appended as one JSON line {"method","path","headers"}.
Stops on SIGTERM or SIGINT.
"""
import argparse
import http.server
import json
import os
import signal
import socketserver
import ssl
import subprocess
import sys
import threading
import time


def make_certs(folder):
    """A test authority and a server certificate for 127.0.0.1 and localhost, made once."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if all(os.path.exists(p) for p in (ca, key, cert)):
        return
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    run = lambda *a: subprocess.run(a, check=True, capture_output=True)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
        "-days", "2", "-subj", "/CN=Kordane Test Authority",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "2", "-extfile", ext)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "KdTestServer/1"

    def log_message(self, fmt, *args):  # the request log replaces the console noise
        pass

    def rule(self):
        path = self.path.split("?", 1)[0]
        rules = {}
        if self.server.rules_path and os.path.exists(self.server.rules_path):
            with open(self.server.rules_path, encoding="utf-8") as f:
                rules = json.load(f)
        return path, rules.get(path, {})

    def record(self, path):
        if not self.server.log_path:
            return
        line = json.dumps({"method": self.command, "path": path, "headers": dict(self.headers.items())})
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        path, rule = self.rule()
        self.record(path)
        status = rule.get("status")
        if status is None:
            local = os.path.normpath(os.path.join(self.server.root, path.lstrip("/")))
            inside = local == self.server.root or local.startswith(self.server.root + os.sep)
            if inside and os.path.isfile(local):
                status = 200
                with open(local, "rb") as f:
                    body = f.read()
            else:
                status, body = 404, b""
        else:
            body = b""
        if "body" in rule:
            body = rule["body"].encode("utf-8")
        etag, modified = rule.get("etag"), rule.get("last_modified")
        if (etag and self.headers.get("If-None-Match") == etag) or \
           (modified and self.headers.get("If-Modified-Since") == modified):
            status, body = 304, b""

        self.send_response(status)
        if rule.get("location"):
            self.send_header("Location", rule["location"])
        if etag:
            self.send_header("ETag", etag)
        if modified:
            self.send_header("Last-Modified", modified)
        for name, value in rule.get("headers", {}).items():
            self.send_header(name, value)
        if rule.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif status != 304:
            self.send_header("Content-Length", str(len(body) + int(rule.get("length_delta", 0))))
        self.end_headers()
        if not send_body or status == 304:
            return
        self.send_body(body + b"X" * int(rule.get("extra_bytes", 0)), rule)

    def send_body(self, body, rule):
        truncate = rule.get("truncate_after")
        stall = rule.get("stall_after")
        rate = rule.get("rate")
        chunk = max(1, min(65536, rate or 65536))
        sent = 0
        try:
            while sent < len(body):
                if stall is not None and sent >= stall:
                    self.wfile.flush()
                    self.server.stop_event.wait(float(rule.get("stall_seconds", 3600)))
                    stall = None
                    if self.server.stop_event.is_set():
                        break
                limit = len(body)
                if truncate is not None:
                    limit = min(limit, truncate)
                if stall is not None:
                    limit = min(limit, stall)
                if sent >= limit:
                    if truncate is not None and sent >= truncate:
                        break
                    continue
                piece = body[sent:min(limit, sent + chunk)]
                self.wfile.write(piece)
                sent += len(piece)
                if rate:
                    self.wfile.flush()
                    time.sleep(len(piece) / rate)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        if truncate is not None or rule.get("length_delta", 0) > 0:
            # A body shorter than its length (or cut off) ends with the connection, as on a network.
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--certs", required=True)
    p.add_argument("--port-file", required=True)
    p.add_argument("--rules")
    p.add_argument("--log")
    args = p.parse_args()

    make_certs(args.certs)
    server = Server(("127.0.0.1", 0), Handler)
    server.root = os.path.realpath(args.root)
    server.rules_path = args.rules
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.stop_event = threading.Event()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)

    def stop(*_):
        server.stop_event.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever(poll_interval=0.1)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
