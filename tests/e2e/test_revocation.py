"""Certificate revocation through the driver manager: pyodbc connects to an emulator presenting a
good, a revoked or an unknown certificate, with the emulator's OCSP responder on loopback, in
fail-open (OCSP_FAIL_OPEN=true) and fail-closed (false) mode."""
import os

import pyodbc_connect
from odbc_case import EmulatorDriverCase
from pyodbc_child import OdbcError

FAIL_OPEN_WARNING = "WARNING!!! Using fail-open to connect"


class RevocationCase(EmulatorDriverCase):
    """The check on, its cache in the test's folder, the driver's warnings in `logs`."""

    leaf = "server"

    @property
    def emulator_options(self):
        return {"ocsp": True, "leaf": self.leaf}

    def setUp(self):
        super().setUp()
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        self.set_driver_settings("LogLevel=3\nLogPath=%s\n" % self.logs)
        self.env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        for name in [n for n in self.env if n.startswith(("CX_OCSP_", "CX_TEST_"))]:
            del self.env[name]

    def connect(self, fail_open):
        self.pyodbc(pyodbc_connect.connect_and_close,
                    self.base + ";UID=alice;PWD=Alice-Secret-7q;LOGIN_TIMEOUT=5;OCSP_FAIL_OPEN=%s"
                    % ("true" if fail_open else "false"))

    def refusal(self, fail_open):
        with self.assertRaises(OdbcError) as failed:
            self.connect(fail_open)
        self.assertEqual(self.emulator.requests("/session/v1/login-request"), [],
                         "the login never left the client")
        self.assertIn("SSL server certificate status verification FAILED", failed.exception.message)
        return failed.exception.message

    def log(self):
        text = ""
        for name in os.listdir(self.logs):
            with open(os.path.join(self.logs, name), errors="replace") as f:
                text += f.read()
        return text

    def responder_requests(self):
        return [r for r in self.emulator.control("GET", "ocsp")["requests"] if r["kind"] == "responder"]


class RevokedServer(RevocationCase):
    leaf = "revoked"

    def test_fail_closed_refuses_the_connection_naming_the_revocation(self):
        message = self.refusal(fail_open=False)
        self.assertIn("is revoked", message)
        self.assertIn("revocation reason: keyCompromise", message)
        self.assertTrue(self.responder_requests())

    def test_fail_open_refuses_a_revoked_certificate_too(self):
        self.assertIn("is revoked", self.refusal(fail_open=True))


class UnknownServer(RevocationCase):
    leaf = "unknown"

    def test_fail_open_connects_with_a_warning_in_the_log(self):
        self.connect(fail_open=True)
        self.assertIn(FAIL_OPEN_WARNING, self.log())
        self.assertEqual(len(self.emulator.requests("/session/v1/login-request")), 1)

    def test_fail_closed_refuses_the_connection(self):
        self.assertIn("could not be verified", self.refusal(fail_open=False))


class GoodServer(RevocationCase):
    def test_fail_closed_connects_and_the_next_process_uses_the_cache_file(self):
        self.connect(fail_open=False)
        self.assertNotIn(FAIL_OPEN_WARNING, self.log())
        asked = len(self.responder_requests())
        self.assertGreaterEqual(asked, 2, "the leaf and the intermediate were checked")
        cache = os.path.join(self.dir, "cache", "caldrix", "ocsp_response_cache.json")
        self.assertEqual(os.stat(cache).st_mode & 0o777, 0o600)

        self.emulator.control("POST", "ocsp", {"mode": "status500"})   # asking it now would fail
        self.connect(fail_open=False)
        self.assertEqual(len(self.responder_requests()), asked)
