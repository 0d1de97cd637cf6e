"""Logins through the driver manager against the emulator over TLS, and how a login that cannot
reach it fails."""
import json
import os
import platform
import socket
import threading
import time

import pyodbc_connect
from odbc_case import EmulatorDriverCase
from pyodbc_child import OdbcError


class LoginCase(EmulatorDriverCase):
    """Logins with the driver logging everything into the test's folder `logs`."""

    def setUp(self):
        super().setUp()
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        self.set_driver_settings("LogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\n" % self.logs)

    def connect(self, connection_string):
        """A pyodbc connect, closed again; an OdbcError when it fails."""
        self.pyodbc(pyodbc_connect.connect_and_close, connection_string)

    def connect_error(self, connection_string):
        with self.assertRaises(OdbcError) as failed:
            self.connect(connection_string)
        return failed.exception

    def logins(self):
        return [json.loads(r["body"])["data"] for r in self.emulator.requests("/session/v1/login-request")]

    def use_browser(self, mode):
        """The scripted browser first on PATH as xdg-open, delivering the token as mode says;
        returns the file it lists the addresses it was asked to open in."""
        folder = os.path.join(self.dir, "browser-bin")
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, "xdg-open")
        if not os.path.exists(link):
            os.symlink(os.path.join(os.path.dirname(os.path.abspath(__file__)), "scripted_browser.py"), link)
        opened = os.path.join(self.dir, "browser-opened.txt")
        self.env.update(PATH=folder + os.pathsep + self.env.get("PATH", os.defpath), CX_TEST_BROWSER=mode,
                        CX_TEST_BROWSER_CA=self.emulator.ca_file, CX_TEST_BROWSER_LOG=opened)
        return opened

    def opened_addresses(self, log):
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return f.read().splitlines()

    def logouts(self):
        return [r for r in self.emulator.requests("/session") if r["query"].startswith("delete=true")]


class Login(LoginCase):
    def test_isql_with_dsn_logs_in_and_out(self):
        out = self.isql(self.dsn)
        self.assertIn("Connected!", out)
        logins = self.logins()
        self.assertEqual(len(logins), 1)
        body = logins[0]
        self.assertEqual(body["LOGIN_NAME"], "alice")
        self.assertEqual(body["ACCOUNT_NAME"], "testacct")
        self.assertEqual(body["CLIENT_APP_ID"], "ODBC")
        self.assertEqual(body["EXT_AUTHN_DUO_METHOD"], "push")
        self.assertEqual(body["CLIENT_ENVIRONMENT"]["OS"], platform.system())
        self.assertTrue(body["CLIENT_ENVIRONMENT"]["OS_VERSION"].startswith(
            ".".join(platform.release().split(".")[:2])), body["CLIENT_ENVIRONMENT"])
        self.assertEqual(body["CLIENT_ENVIRONMENT"]["OCSP_MODE"], "INSECURE")
        self.assertEqual(len(self.logouts()), 1)

    def test_pyodbc_with_connection_string_logs_in_and_out(self):
        self.connect(self.base + ";UID=alice;PWD=Alice-Secret-7q")
        self.assertEqual(len(self.logins()), 1)
        self.assertEqual(len(self.logouts()), 1)

    def test_wrong_password_is_28000_with_the_service_code_and_message(self):
        error = self.connect_error(self.base + ";UID=alice;PWD=Wrong-Guess-1x")
        self.assertEqual(error.state, "28000")
        self.assertIn("(390100)", error.message)
        self.assertEqual(self.logouts(), [])

    def test_passcode_as_key_and_in_password(self):
        self.connect(self.base + ";UID=bob;PWD=Bob-Secret-3z;PASSCODE=123456")
        self.connect(self.base + ";UID=bob;PWD=Bob-Secret-3z123456;PASSCODEINPASSWORD=on")
        first, second = self.logins()
        self.assertEqual((first["EXT_AUTHN_DUO_METHOD"], first["PASSCODE"]), ("passcode", "123456"))
        self.assertEqual(second["EXT_AUTHN_DUO_METHOD"], "passcode")
        self.assertNotIn("PASSCODE", second)

    def test_oauth_sends_the_token_and_no_password(self):
        self.connect(self.base + ";UID=olivia;AUTHENTICATOR=oauth;TOKEN=Olivia-Token-9k")
        body = self.logins()[0]
        self.assertEqual((body["AUTHENTICATOR"], body["TOKEN"]), ("oauth", "Olivia-Token-9k"))
        self.assertNotIn("PASSWORD", body)

    def test_browser_login_sends_the_redirected_token_and_the_proof_key(self):
        opened = self.use_browser("get")
        self.connect(self.base + ";UID=sara;AUTHENTICATOR=ExternalBrowser")
        asked = [json.loads(r["body"])["data"] for r in self.emulator.requests("/session/authenticator-request")]
        self.assertEqual(len(asked), 1)
        self.assertEqual((asked[0]["AUTHENTICATOR"], asked[0]["LOGIN_NAME"]), ("externalbrowser", "sara"))
        self.assertIsInstance(asked[0]["BROWSER_MODE_REDIRECT_PORT"], int)
        self.assertEqual(len(self.opened_addresses(opened)), 1)
        body = self.logins()[0]
        self.assertEqual(body["AUTHENTICATOR"], "externalbrowser")
        self.assertTrue(body["TOKEN"].startswith("SSO-") and body["PROOF_KEY"].startswith("PK-"), body)
        self.assertNotIn("PASSWORD", body)
        self.assertEqual(len(self.logouts()), 1)

    def test_identity_provider_login_sends_the_providers_page(self):
        self.connect(self.base + ";UID=ida;PWD=Ida-Secret-2u;AUTHENTICATOR=" + self.emulator.idp_url)
        body = self.logins()[0]
        self.assertIn("SAMLResponse", body["RAW_SAML_RESPONSE"])
        self.assertNotIn("PASSWORD", body)
        self.assertNotIn("AUTHENTICATOR", body)
        self.assertEqual(len(self.logouts()), 1)

    def test_identity_provider_posting_back_elsewhere_is_refused(self):
        self.emulator.control("POST", "idp", {"action": "https://evil.test/fed/login"})
        error = self.connect_error(self.base + ";UID=ida;PWD=Ida-Secret-2u;AUTHENTICATOR=" + self.emulator.idp_url)
        self.assertIn("https://evil.test/fed/login", error.message)
        self.assertEqual(self.logins(), [])

    def test_secrets_appear_in_no_log(self):
        self.connect(self.base + ";UID=alice;PWD=Alice-Secret-7q;TRACING=6")
        self.connect(self.base + ";UID=olivia;AUTHENTICATOR=oauth;TOKEN=Olivia-Token-9k;TRACING=6")
        self.use_browser("cors")
        self.connect(self.base + ";UID=sara;AUTHENTICATOR=externalbrowser;TRACING=6")
        browser = self.logins()[-1]
        self.connect(self.base + ";UID=ida;PWD=Ida-Secret-2u;TRACING=6;AUTHENTICATOR=" + self.emulator.idp_url)
        saml = self.logins()[-1]["RAW_SAML_RESPONSE"]
        saml_response = saml.split('name="SAMLResponse" value="')[1].split('"')[0]
        idp = [json.loads(r["body"]) if r["body"] else None
               for r in self.emulator.control("GET", "idp-requests")["requests"]]
        one_time = [r["params"][0][1] for r in self.emulator.control("GET", "idp-requests")["requests"]
                    if r["params"]]
        texts, names = [], []
        for root, _, files in os.walk(self.logs):
            for name in files:
                names.append(name)
                with open(os.path.join(root, name), errors="replace") as f:
                    texts.append(f.read())
        self.assertTrue(texts, "no log file was written")
        self.assertTrue(any(name.startswith("caldrix_odbc_connection_") for name in names), names)
        cached = []
        for name in os.listdir(self.token_cache):
            with open(os.path.join(self.token_cache, name)) as f:
                cached.append(f.read())
        self.assertEqual(len(cached), 1)
        self.assertEqual(idp[0]["password"], "Ida-Secret-2u")
        for secret in ("Alice-Secret-7q", "Olivia-Token-9k", browser["TOKEN"], browser["PROOF_KEY"],
                       browser["TOKEN"][4:36], cached[0], "Ida-Secret-2u", saml_response, one_time[0][3:27]):
            self.assertFalse(any(secret in text for text in texts), secret)

    def test_each_connection_has_its_own_private_log_file(self):
        self.pyodbc(pyodbc_connect.connect_and_close_twice, self.base + ";UID=alice;PWD=Alice-Secret-7q")
        names = sorted(n for n in os.listdir(self.logs) if n.startswith("caldrix_odbc_connection_"))
        self.assertEqual(names, ["caldrix_odbc_connection_0.log", "caldrix_odbc_connection_1.log"])
        for name in names:
            path = os.path.join(self.logs, name)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, name)
            with open(path) as f:
                text = f.read()
            self.assertIn("Connecting to server with host=127.0.0.1", text)
            self.assertNotIn("Alice-Secret-7q", text)


class SilentOrPlainServer:
    """A loopback TCP server that speaks no TLS: it either answers every connection with a plain
    HTTP reply or says nothing until the client gives up."""

    def __init__(self, plain_reply):
        self._reply = plain_reply
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(8)
        self._socket.settimeout(0.2)
        self.port = self._socket.getsockname()[1]
        self._stop = threading.Event()
        self._held = []
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._socket.accept()
            except socket.timeout:
                continue
            if self._reply:
                conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                conn.close()
            else:
                self._held.append(conn)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        for conn in self._held:
            conn.close()
        self._socket.close()


class LoginFailure(LoginCase):
    """Logins that cannot reach the service end in time with a clear connect error."""

    def timed_connect(self, connection_string):
        """One SQLDriverConnect through the C client (pyodbc repeats a failed connect with the ANSI
        function); what it printed and how long it took."""
        start = time.monotonic()
        out = "\n".join(self.client("connect", connection_string))
        return out, time.monotonic() - start

    def test_unreachable_port_is_a_clear_connect_error(self):
        with socket.socket() as probe:   # a loopback port that nothing listens on
            probe.bind(("127.0.0.1", 0))
            closed = probe.getsockname()[1]
        error = self.connect_error("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                                   "LOGIN_TIMEOUT=2" % closed)
        self.assertIn("Connection refused", error.message)
        self.assertEqual(self.logins(), [])

    def test_wrong_ca_is_a_clear_connect_error(self):
        error = self.connect_error("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                                   "LOGIN_TIMEOUT=2;CABundleFile=/etc/ssl/certs/ca-certificates.crt"
                                   % self.emulator.port)
        self.assertEqual(error.state, "HY000")
        self.assertIn("login-request failed", error.message)
        self.assertEqual(self.logins(), [])

    def test_a_stalled_login_ends_within_the_login_timeout(self):
        self.emulator.faults("/session/v1/login-request", [{"stall": True, "seconds": 30, "times": 10}])
        out, elapsed = self.timed_connect(self.base + ";UID=alice;PWD=Alice-Secret-7q;LOGIN_TIMEOUT=3")
        self.assertLess(elapsed, 6, "the login did not end within twice its time-out")
        self.assertIn("HY000", out)
        self.assertIn("login-request failed", out)
        self.assertIn("Timeout", out)

    def assert_no_tls_port_fails(self, plain_reply, reason):
        with SilentOrPlainServer(plain_reply) as server:
            out, elapsed = self.timed_connect(
                "DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;LOGIN_TIMEOUT=2;"
                "CABundleFile=%s" % (server.port, self.emulator.ca_file))
        self.assertLess(elapsed, 4)
        self.assertIn("HY000", out)
        self.assertIn("login-request failed", out)
        self.assertIn(reason, out)

    def test_a_port_answering_plain_http_is_a_clear_connect_error(self):
        self.assert_no_tls_port_fails(plain_reply=True, reason="SSL")

    def test_a_silent_port_is_a_clear_connect_error(self):
        self.assert_no_tls_port_fails(plain_reply=False, reason="Timeout")
