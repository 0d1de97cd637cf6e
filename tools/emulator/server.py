"""HTTP(S) server core of the emulator: connections, recording, fault scripts, control API.

Service endpoints live elsewhere (service.py) and are looked up by path through a routing
function handed to the server. Every wait here is bounded by a time-out or by the server's stop
event, so a stop never waits for a stalled or idle connection.
"""

import collections
import gzip
import http.server
import json
import socket
import socketserver
import ssl
import struct
import threading
import urllib.parse
import zlib

CONTROL_PREFIX = "/__emulator/"

# Upper bounds that keep a broken or hostile client from tying the emulator up.
MAX_BODY_BYTES = 256 * 1024 * 1024
IDLE_CONNECTION_SECONDS = 30
HANDSHAKE_SECONDS = 10
DEFAULT_STALL_SECONDS = 300
TRICKLE_BYTES = 16


def envelope(data=None, success=True, code=None, message=None):
    """The service's reply envelope."""
    return {"code": code, "message": message, "success": success, "data": data}


class Reply:
    """What an endpoint answers: status, extra headers and body bytes."""

    def __init__(self, status=200, body=b"", headers=None, content_type="application/json"):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = list(headers or [])
        self.content_type = content_type

    @classmethod
    def json(cls, value, status=200, headers=None):
        return cls(status, json.dumps(value), headers)


class FaultScripts:
    """Per-path scripts of reply steps, consumed one step per request."""

    def __init__(self):
        self._lock = threading.Lock()
        self._scripts = {}

    def set(self, path, steps):
        queue = []
        for step in steps:
            if not isinstance(step, dict):
                raise ValueError("every step must be an object")
            queue.append(dict(step, times=int(step.get("times", 1))))
        with self._lock:
            self._scripts[path] = queue

    def clear(self):
        with self._lock:
            self._scripts.clear()

    def next_step(self, path):
        """The step for this request, or None when the path has no (more) script."""
        with self._lock:
            queue = self._scripts.get(path)
            while queue:
                step = queue[0]
                if step["times"] < 0:          # stays until reset
                    return step
                if step["times"] == 0:
                    queue.pop(0)
                    continue
                step["times"] -= 1
                if step["times"] == 0:
                    queue.pop(0)
                return step
            return None

    def describe(self):
        with self._lock:
            return {path: list(steps) for path, steps in self._scripts.items() if steps}


class Recorder:
    """Requests received and connection counters, for tests to assert on.

    Only the latest max_records requests are kept (long benchmark runs); the count is exact.
    """

    def __init__(self, max_records):
        self._lock = threading.Lock()
        self._max_records = max_records
        self.reset()

    def reset(self):
        with self._lock:
            self._received = 0
            self._requests = collections.deque(maxlen=self._max_records)
            self._connections = 0
            self._handshakes = 0
            self._control_connections = 0

    def connection_accepted(self):
        with self._lock:
            self._connections += 1

    def handshake_completed(self):
        with self._lock:
            self._handshakes += 1

    def connection_is_control(self, tls):
        """Control traffic is the test talking to us: keep it out of the counters."""
        with self._lock:
            self._connections -= 1
            if tls:
                self._handshakes -= 1
            self._control_connections += 1

    def add(self, record):
        with self._lock:
            record["seq"] = self._received
            self._received += 1
            self._requests.append(record)

    def requests(self, path=None):
        with self._lock:
            return [r for r in self._requests if path is None or r["path"] == path]

    def counters(self):
        with self._lock:
            return {"connections": self._connections, "handshakes": self._handshakes,
                    "requests": self._received,
                    "control_connections": self._control_connections}


def _inflate(body, encoding):
    if encoding == "gzip":
        return gzip.decompress(body)
    if encoding == "deflate":
        return zlib.decompress(body)
    return body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CaldrixEmulator/1.0"
    timeout = IDLE_CONNECTION_SECONDS

    def setup(self):
        srv = self.server
        self._abandoned = False
        self.connection_id = srv.recorder_connection_id()
        self.counted_as_control = False
        self.tls = srv.tls_context is not None
        if self.tls:
            raw = self.request
            raw.settimeout(HANDSHAKE_SECONDS)
            self.request = srv.tls_context.wrap_socket(raw, server_side=True,
                                                       do_handshake_on_connect=False)
            self.request.do_handshake()
            srv.recorder.handshake_completed()
        srv.track(self.request)
        super().setup()

    def finish(self):
        try:
            if not self._abandoned:
                super().finish()
        except OSError:
            pass
        finally:
            self.server.untrack(self.request)

    def log_message(self, format, *args):   # quiet: tests read records, not logs
        if self.server.verbose:
            super().log_message(format, *args)

    # --- request reading -----------------------------------------------------------------

    def _read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            parts, total = [], 0
            while True:                      # bounded by MAX_BODY_BYTES and the socket time-out
                size_line = self.rfile.readline(1024)
                if not size_line:
                    raise ConnectionError("connection closed in a chunked body")
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                total += size
                if total > MAX_BODY_BYTES:
                    raise ValueError("body too large")
                parts.append(self.rfile.read(size))
                self.rfile.readline(1024)
            return b"".join(parts)
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY_BYTES:
            raise ValueError("body too large")
        return self.rfile.read(length) if length > 0 else b""

    def _dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path, split.query
        raw = self._read_body()
        if path.startswith(CONTROL_PREFIX):
            if not self.counted_as_control:
                self.counted_as_control = True
                self.server.recorder.connection_is_control(self.tls)
            return self._send(self.server.control(self.command, path, query, raw))

        encoding = self.headers.get("Content-Encoding", "").lower()
        try:
            body = _inflate(raw, encoding)
            inflate_error = None
        except (OSError, zlib.error, EOFError) as error:
            body, inflate_error = raw, str(error)
        request = {
            "method": self.command,
            "path": path,
            "query": query,
            "params": urllib.parse.parse_qsl(query, keep_blank_values=True),
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.decode("utf-8", errors="replace"),
            "body_size": len(body),
            "wire_size": len(raw),
            "content_encoding": encoding or None,
            "connection": self.connection_id,
            "peer_port": self.client_address[1],
            "tls": self.tls,
        }
        if inflate_error:
            request["inflate_error"] = inflate_error
        step = self.server.faults.next_step(path)
        if step:
            request["fault"] = {k: v for k, v in step.items() if k != "times"}
        self.server.recorder.add(request)
        # Endpoints see the body's bytes too (binary bodies); the record keeps only its text.
        self._answer(dict(request, raw_body=body), step)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = _dispatch

    # --- replies ---------------------------------------------------------------------------

    def _answer(self, request, step):
        step = step or {}
        if step.get("delay") and self.server.stopping.wait(float(step["delay"])):
            return self._abandon()
        if step.get("stall"):
            self.server.stopping.wait(float(step.get("seconds", DEFAULT_STALL_SECONDS)))
            return self._abandon()
        reply = self._scripted_reply(step)
        if reply is None:
            try:
                reply = self.server.route(request)
            except Exception as error:   # a fault of the emulator itself: say so, keep serving
                reply = Reply.json(envelope(None, False, 500, "emulator error: %s: %s"
                                            % (type(error).__name__, error)), 500)
        if step.get("corrupt") and reply.body:
            middle = len(reply.body) // 2
            reply.body = reply.body[:middle] + b"\x01}{" + reply.body[middle + 3:]
        if "truncate" in step:
            keep = step["truncate"]
            reply.body = reply.body[: len(reply.body) // 2 if keep is True else int(keep)]
        if step.get("gzip"):
            reply.body = gzip.compress(reply.body)
            reply.headers.append(("Content-Encoding", "gzip"))
        for name, value in (step.get("headers") or {}).items():
            reply.headers.append((name, str(value)))
        if step.get("reset"):
            return self._reset_mid_reply(reply)
        if step.get("trickle"):
            return self._trickle(reply, float(step["trickle"]))
        self._send(reply)

    @staticmethod
    def _scripted_reply(step):
        status = int(step.get("status", 200))
        if "json" in step:
            return Reply.json(step["json"], status)
        if "body" in step:
            return Reply(status, step["body"], content_type=step.get("content_type", "text/plain"))
        if step.get("not_json"):
            return Reply(status, "<html><body>this is not JSON</body></html>",
                         content_type="text/html")
        if status != 200:
            return Reply.json(envelope(None, False, status, "injected HTTP %d" % status), status)
        return None

    def _send(self, reply):
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        for name, value in reply.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(reply.body)))
        # Head and body in one write: one segment per reply keeps keep-alive round trips short.
        self._headers_buffer.append(b"\r\n")
        if self.command != "HEAD":
            self._headers_buffer.append(reply.body)
        self.flush_headers()

    @staticmethod
    def _raw_head(reply, content_length):
        """A reply head written by hand, for replies that break the usual flow."""
        head = ("HTTP/1.1 %d OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
                % (reply.status, reply.content_type, content_length))
        head += "".join("%s: %s\r\n" % (name, value) for name, value in reply.headers)
        return (head + "\r\n").encode("latin-1")

    def _trickle(self, reply, interval):
        """The head at once, then the body in small pieces with a pause between them."""
        body = reply.body
        self.wfile.write(self._raw_head(reply, len(body)))
        for start in range(0, len(body), TRICKLE_BYTES):
            if start and self.server.stopping.wait(interval):
                return self._abandon()
            self.wfile.write(body[start:start + TRICKLE_BYTES])
            self.wfile.flush()

    def _abandon(self):
        """Drop the connection without a reply."""
        self._abandoned = True
        self.close_connection = True

    def _reset_mid_reply(self, reply):
        """Send the head and half the body, then an RST instead of the rest."""
        head = self._raw_head(reply, len(reply.body) + 16)
        try:
            self.wfile.write(head + reply.body[: len(reply.body) // 2])
            self.wfile.flush()
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self._abandon()


class EmulatorServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def __init__(self, port, tls_context, route, control, verbose=False, max_records=100000):
        self.tls_context = tls_context
        self.route = route
        self.control = control
        self.verbose = verbose
        self.recorder = Recorder(max_records)
        self.faults = FaultScripts()
        self.stopping = threading.Event()
        self._open_lock = threading.Lock()
        self._open = set()
        self._next_connection = 0
        super().__init__(("127.0.0.1", port), Handler)

    @property
    def base_url(self):
        host, port = self.server_address[:2]
        return "%s://%s:%d" % ("https" if self.tls_context else "http", host, port)

    def get_request(self):
        conn, address = super().get_request()
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.recorder.connection_accepted()
        return conn, address

    def recorder_connection_id(self):
        with self._open_lock:
            self._next_connection += 1
            return self._next_connection

    def track(self, sock):
        with self._open_lock:
            self._open.add(sock)

    def untrack(self, sock):
        with self._open_lock:
            self._open.discard(sock)

    def handle_error(self, request, client_address):
        if self.verbose:
            super().handle_error(request, client_address)

    def stop(self):
        """Stops accepting, wakes stalled handlers and closes every open connection."""
        self.stopping.set()
        self.shutdown()
        with self._open_lock:
            open_now = list(self._open)
        for sock in open_now:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.server_close()


def make_tls_context(chain_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain_file, key_file)
    return context


def decode_body_json(raw):
    """A control request body as JSON ({} when empty)."""
    if not raw:
        return {}
    return json.loads(raw.decode("utf-8"))
