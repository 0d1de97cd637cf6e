#!/usr/bin/python3
"""A loopback HTTP relay in front of a storage emulator that injects scripted faults and records
the head of every request.

Usage: fault_proxy.py PORT UPSTREAM_PORT RULES [RECORD_FILE]
An UPSTREAM_PORT written "tls:N" reaches the emulator over https (loopback, not verified).

RULES holds one rule a line: "METHOD TEXT ACTION [COUNT]". A request matches when its method is
METHOD (or "*") and TEXT occurs in "<path and query> <Range or x-ms-range header>". ACTION is one of
  expired  400 with the ExpiredToken error body     denied  403 with AccessDenied
  error500 500 with InternalError                   reset   half the upstream body, then close
  stall    the upstream head, then nothing for 120 s
COUNT limits how many requests a rule answers (default: all).
"""
import http.client
import http.server
import ssl
import sys
import threading
import time

ERRORS = {
    "expired": (400, "ExpiredToken", "The provided token has expired."),
    "denied": (403, "AccessDenied", "Access Denied"),
    "error500": (500, "InternalError", "We encountered an internal error."),
}


class Rule:
    def __init__(self, line):
        parts = line.split()
        self.method, self.text, self.action = parts[0], parts[1], parts[2]
        self.remaining = int(parts[3]) if len(parts) > 3 else -1

    def take(self, method, subject):
        if self.remaining == 0 or self.method not in ("*", method) or self.text not in subject:
            return False
        if self.remaining > 0:
            self.remaining -= 1
        return True


def main():
    port, upstream_text = int(sys.argv[1]), sys.argv[2]
    upstream_tls = upstream_text.startswith("tls:")
    upstream = int(upstream_text[4:] if upstream_tls else upstream_text)
    rules = [Rule(line) for line in sys.argv[3].splitlines() if line.strip()]
    record = open(sys.argv[4], "a") if len(sys.argv) > 4 else None
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def relay(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            subject = "%s %s" % (self.path, self.headers.get("Range") or self.headers.get("x-ms-range") or "")
            with lock:
                if record:
                    record.write("%s %s\n%s\n" % (self.command, self.path, str(self.headers)))
                    record.flush()
                action = next((rule.action for rule in rules if rule.take(self.command, subject)), None)
            if action in ERRORS:
                status, code, message = ERRORS[action]
                text = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%s</Code><Message>%s</Message>"
                        "</Error>" % (code, message)).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/xml")
                self.send_header("Content-Length", str(0 if self.command == "HEAD" else len(text)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(text)
                return
            if upstream_tls:
                context = ssl.create_default_context()
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                connection = http.client.HTTPSConnection("127.0.0.1", upstream, timeout=120, context=context)
            else:
                connection = http.client.HTTPConnection("127.0.0.1", upstream, timeout=120)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("connection",)}
            connection.request(self.command, self.path, body=body, headers=headers)
            reply = connection.getresponse()
            data = reply.read()
            self.send_response(reply.status, reply.reason)
            for name, value in reply.getheaders():
                if name.lower() not in ("connection", "transfer-encoding", "content-length", "keep-alive"):
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(data) if self.command != "HEAD"
                                                   else int(reply.getheader("Content-Length") or 0)))
            self.end_headers()
            if action == "stall":
                self.wfile.flush()
                time.sleep(120)
                return
            if action == "reset":
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if self.command != "HEAD":
                self.wfile.write(data)
            connection.close()

        do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = relay

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
