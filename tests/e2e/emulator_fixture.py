"""Starts the service emulator for one test and stops it afterwards.

    with Emulator(config={...}) as emu:
        emu.faults("/echo", [{"status": 503, "times": 2}])
        ... connect to emu.base_url trusting emu.ca_file ...
        emu.requests("/echo")

Run with /usr/bin/python3 (the interpreter that has the project's Python packages). Without a
pki_dir the folder named by CX_EMULATOR_PKI_DIR is used (ctest sets one per build), else the
emulator makes a private PKI.
"""

import http.client
import json
import os
import selectors
import ssl
import subprocess
import tempfile
import time
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EMULATOR = os.path.join(REPO, "tools", "emulator", "emulator.py")
PYTHON = "/usr/bin/python3"
READY_SECONDS = 30
STOP_SECONDS = 10
CONTROL_SECONDS = 15


class EmulatorError(RuntimeError):
    pass


class Emulator:
    def __init__(self, config=None, http=False, pki_dir=None, extra_args=(), ocsp=False, leaf=None):
        self._config = config
        self._http = http
        self._pki_dir = pki_dir
        self._ocsp = ocsp
        self._extra_args = list(extra_args) + (["--ocsp"] if ocsp else []) + (["--leaf", leaf] if leaf else [])
        self._process = None
        self._config_file = None
        self.base_url = self.host = self.ca_file = self.ocsp_url = None
        self.port = None
        self.ready_line = None

    # --- lifetime ----------------------------------------------------------------------------

    def start(self):
        args = [PYTHON, EMULATOR, "--port", "0", "--parent-pid", str(os.getpid())]
        if self._http:
            args.append("--http")
        # The OCSP responder's port is written into its PKI: it never shares the build's PKI.
        pki_dir = self._pki_dir or (None if self._ocsp else os.environ.get("CX_EMULATOR_PKI_DIR"))
        if pki_dir and not self._http:
            args += ["--pki-dir", pki_dir]
        if self._config is not None:
            handle, self._config_file = tempfile.mkstemp(prefix="cx-emulator-config.",
                                                         suffix=".json")
            with os.fdopen(handle, "w", encoding="utf-8") as out:
                json.dump(self._config, out)
            args += ["--config", self._config_file]
        self._process = subprocess.Popen(args + self._extra_args, stdout=subprocess.PIPE,
                                         stdin=subprocess.DEVNULL)
        try:
            self._parse_ready(self._read_ready_line())
        except Exception:
            self.stop()
            raise
        return self

    def _read_ready_line(self):
        deadline = time.monotonic() + READY_SECONDS
        line = b""
        with selectors.DefaultSelector() as selector:
            selector.register(self._process.stdout, selectors.EVENT_READ)
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(left):
                    raise EmulatorError("the emulator did not get ready in time")
                byte = os.read(self._process.stdout.fileno(), 1)
                if not byte:
                    raise EmulatorError("the emulator ended before it was ready (exit %s)"
                                        % self._process.poll())
                line += byte
        return line.decode("utf-8").strip()

    def _parse_ready(self, line):
        if not line.startswith("EMULATOR READY "):
            raise EmulatorError("unexpected first line from the emulator: %r" % line)
        self.ready_line = line
        fields = dict(item.split("=", 1) for item in line.split()[2:])
        self.base_url = fields["base_url"]
        self.host = fields["host"]
        self.port = int(fields["port"])
        self.ca_file = fields.get("ca_file")
        self.ocsp_url = fields.get("ocsp_url")
        self.idp_url = fields.get("idp_url")

    def stop(self):
        """SIGTERM, then a bounded wait; returns the exit status."""
        if self._process is None:
            return None
        process, self._process = self._process, None
        if process.poll() is None:
            process.terminate()
        try:
            status = process.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=STOP_SECONDS)
            raise EmulatorError("the emulator did not stop on SIGTERM")
        finally:
            process.stdout.close()
            if self._config_file:
                os.unlink(self._config_file)
                self._config_file = None
        return status

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    # --- talking to it -----------------------------------------------------------------------

    def ssl_context(self):
        return ssl.create_default_context(cafile=self.ca_file) if self.ca_file else None

    def connection(self, timeout=CONTROL_SECONDS):
        """A new keep-alive connection to the emulator."""
        if self._http:
            return http.client.HTTPConnection(self.host, self.port, timeout=timeout)
        return http.client.HTTPSConnection(self.host, self.port, timeout=timeout,
                                           context=self.ssl_context())

    def control(self, method, name, body=None):
        conn = self.connection()
        try:
            conn.request(method, "/__emulator/" + name,
                         body=None if body is None else json.dumps(body),
                         headers={"Content-Type": "application/json"})
            reply = conn.getresponse()
            text = reply.read().decode("utf-8")
            if reply.status != 200:
                raise EmulatorError("control %s %s: HTTP %d %s" % (method, name, reply.status,
                                                                     text))
            return json.loads(text)
        finally:
            conn.close()

    def reset(self):
        self.control("POST", "reset")

    def requests(self, path=None):
        name = "requests" if path is None else "requests?path=" + path
        return self.control("GET", name)["requests"]

    def counters(self):
        return self.control("GET", "counters")

    def faults(self, path, steps):
        self.control("POST", "faults", {"path": path, "steps": steps})


class EmulatorCase(unittest.TestCase):
    """One emulator per test class (started with `options`), reset before every test, with a
    fresh HTTPS connection to it in `self.conn`."""

    options = {}

    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator(**cls.options).start()

    @classmethod
    def tearDownClass(cls):
        cls.emu.stop()

    def setUp(self):
        self.emu.reset()
        self.conn = self.emu.connection()

    def tearDown(self):
        self.conn.close()
