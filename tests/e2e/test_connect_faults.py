"""Connecting and disconnecting under faults and hostile input: connection values that must never
reach the network, logouts the service does not answer, login time-outs, malformed login
replies, reconnects on one handle, per-connection proxies and log files in shared folders."""
import os
import select
import socket
import subprocess
import sys
import threading

import pyodbc_connect
from odbc_case import PROCESS_SECONDS, built
from pyodbc_child import OdbcError
from test_login import LoginCase, SilentOrPlainServer

LOGOUT_BOUND_SECONDS = 5   # the driver's own bound on a logout, retries included


def report(text):
    """A measurement for the test's own report (ctest --output-on-failure, or -V)."""
    sys.stderr.write("measured: %s\n" % text)


def diags(lines):
    return [line[len("diag="):] for line in lines if line.startswith("diag=")]


class HostileValues(LoginCase):
    """Values that must be refused before anything is sent, each with an error naming its key."""

    def credentials(self):
        return "DRIVER={CaldrixTest};UID=alice;PWD=Alice-Secret-7q;ACCOUNT=testacct;CABundleFile=%s;" % (
            self.emulator.ca_file)

    def assert_refused(self, cases):
        for key, text in cases:
            lines = self.client("connect", self.credentials() + text)
            self.assertEqual(lines[0], "rc=-1", (text, lines))
            records = diags(lines)
            self.assertTrue(records, (text, lines))
            self.assertIn(key, records[0], text)
            self.assertIn("not accepted", records[0], text)
        counters = self.emulator.counters()
        self.assertEqual((counters["connections"], counters["requests"]), (0, 0), "a hostile value reached the network")

    def test_servers_and_ports_that_a_url_would_read_otherwise(self):
        port = self.emulator.port
        self.assert_refused([
            ("PORT", "SERVER=127.0.0.1;PORT={1@0.0.0.0:%d};SSL=off" % port),
            ("PORT", "SERVER=127.0.0.1;PORT={%d/evil?x=1#}" % port),
            ("PORT", "SERVER=127.0.0.1;PORT={%d#frag}" % port),
            ("PORT", "SERVER=127.0.0.1;PORT={[::1]:%d}" % port),
            ("PORT", "SERVER=127.0.0.1;PORT={ %d}" % port),
            ("PORT", "SERVER=127.0.0.1;PORT=0"),
            ("PORT", "SERVER=127.0.0.1;PORT=65536"),
            ("PORT", "SERVER=127.0.0.1;PORT=-443"),
            ("PORT", "SERVER=127.0.0.1;PORT=99999999999"),
            ("SERVER", "SERVER=evil@127.0.0.1;PORT=%d" % port),
            ("SERVER", "SERVER={127.0.0.1:%d};PORT=%d" % (port, port)),
            ("SERVER", "SERVER={127.0.0.1/path};PORT=%d" % port),
            ("SERVER", "SERVER={127.0.0.1?x=1};PORT=%d" % port),
            ("SERVER", "SERVER={127.0.0.1#frag};PORT=%d" % port),
            ("SERVER", "SERVER={[127.0.0.1]};PORT=%d" % port),
            ("SERVER", "SERVER={[::1};PORT=%d" % port),
            ("SERVER", "SERVER=::1;PORT=%d" % port),
            ("SERVER", "SERVER={127.0.0.1 x};PORT=%d" % port),
            ("SERVER", "SERVER={h\\x};PORT=%d" % port),
        ])

    def test_numbers_out_of_range_or_malformed_for_every_numeric_key(self):
        server = "SERVER=127.0.0.1;PORT=%d;" % self.emulator.port
        cases = []
        for key in ("LOGIN_TIMEOUT", "NETWORK_TIMEOUT", "QUERY_TIMEOUT", "TRACING"):
            for value in ("abc", "-1", "+5", "99999999999", "4294967296", "{ }", "x12"):
                cases.append((key, server + "%s=%s" % (key, value)))
        # JWT_TIMEOUT is read by the key-pair login only, before its key file.
        for value in ("abc", "-5", "4294967296"):
            cases.append(("JWT_TIMEOUT", server + "AUTHENTICATOR=caldrix_jwt;JWT_TIMEOUT=%s;PRIV_KEY_FILE=/none" % value))
        self.assert_refused(cases)

    def test_driver_wide_numbers_name_the_setting(self):
        server = "SERVER=127.0.0.1;PORT=%d" % self.emulator.port
        for setting in ("CURLTimeout", "LogLevel"):
            self.set_driver_settings("DisableOCSPCheck=true\n%s=-3\n" % setting)
            self.assert_refused([(setting, server)])


class LogoutUnderFaults(LoginCase):
    """A logout the service never confirms ends within the logout's bound, once, with a warning."""

    def test_a_503_storm_a_stall_a_reset_and_a_reply_that_is_no_json(self):
        faults = [
            ("503 storm", {"status": 503, "times": -1}),
            ("stall", {"stall": True, "seconds": 60, "times": -1}),
            ("reset", {"reset": True, "times": -1}),
            ("not JSON", {"not_json": True, "times": -1}),
        ]
        for name, step in faults:
            with self.subTest(fault=name):
                self.emulator.reset()
                self.emulator.faults("/session", [step])
                lines = self.client("session", self.base + ";UID=alice;PWD=Alice-Secret-7q", "disconnect")
                self.assertEqual(lines[0], "rc=0", lines)
                line = next(line for line in lines if line.startswith("disconnect rc="))
                rc, seconds = int(line.split()[1][3:]), float(line.split()[2][len("seconds="):])
                report("SQLDisconnect under a logout %s: %.2f s, rc=%d" % (name, seconds, rc))
                self.assertEqual(rc, 1, lines)   # SQL_SUCCESS_WITH_INFO: closed, the failure a warning
                self.assertTrue(any(d.startswith("01002|") for d in diags(lines)), lines)
                self.assertLess(seconds, 2 * LOGOUT_BOUND_SECONDS, "the logout outlived twice its bound")
                logouts = self.logouts()
                self.assertGreaterEqual(len(logouts), 1)
                sequences = {dict(r["params"])["requestId"] for r in logouts}
                self.assertEqual(len(sequences), 1, "the logout was started again: %s" % sequences)

    def test_a_confirmed_logout_succeeds_without_a_warning(self):
        lines = self.client("session", self.base + ";UID=alice;PWD=Alice-Secret-7q", "disconnect")
        self.assertTrue(any(line.startswith("disconnect rc=0 ") for line in lines), lines)
        self.assertEqual(len(self.logouts()), 1)


class LoginTimeout(LoginCase):
    """SQL_ATTR_LOGIN_TIMEOUT bounds the login unless the LOGIN_TIMEOUT key is given."""

    def test_the_attribute_bounds_a_login_to_a_silent_port_and_the_key_wins(self):
        with SilentOrPlainServer(plain_reply=False) as silent:
            target = ("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;CABundleFile=%s"
                      % (silent.port, self.emulator.ca_file))
            for attribute, key, bound in ((3, "", 3), (60, ";LOGIN_TIMEOUT=2", 2)):
                start = os.times().elapsed
                lines = self.client("session", target + key, "pre:setattr:u:103:%d" % attribute)
                elapsed = os.times().elapsed - start
                report("connect to a silent port, SQL_ATTR_LOGIN_TIMEOUT=%d%s: %.2f s" % (attribute, key, elapsed))
                self.assertIn("rc=-1", lines)
                self.assertLess(elapsed, 2 * bound, (attribute, key, lines))

    def test_pyodbc_timeout_bounds_each_of_its_attempts(self):
        with SilentOrPlainServer(plain_reply=False) as silent:
            start = os.times().elapsed
            with self.assertRaises(OdbcError):
                self.pyodbc(pyodbc_connect.connect_with_timeout,
                            "DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                            "CABundleFile=%s" % (silent.port, self.emulator.ca_file), 3)
            elapsed = os.times().elapsed - start
        report("pyodbc.connect(timeout=3) to a silent port (two attempts): %.2f s" % elapsed)
        self.assertLess(elapsed, 2 * 2 * 3)


class LoginReplies(LoginCase):
    def test_a_reply_without_a_session_token_is_refused(self):
        self.emulator.faults("/session/v1/login-request", [{"json": {
            "code": None, "message": None, "success": True,
            "data": {"masterToken": "m", "serverVersion": "1", "sessionInfo": {}}}, "times": -1}])
        error = self.connect_error(self.base + ";UID=alice;PWD=Alice-Secret-7q")
        self.assertEqual(error.state, "08001")
        self.assertIn("no session token", error.message)
        self.assertEqual(self.logouts(), [])

    def test_a_reconnect_on_one_handle_takes_no_token_of_the_earlier_connect(self):
        oauth = self.base + ";UID=olivia;AUTHENTICATOR=oauth"
        lines = self.client("session", oauth + ";TOKEN=Olivia-Token-9k", "disconnect", "connect:" + oauth)
        line = next(line for line in lines if line.startswith("connect rc="))
        self.assertTrue(line.startswith("connect rc=-1 "), lines)
        self.assertTrue(any(d.startswith("28000|") and "TOKEN" in d for d in diags(lines)), lines)
        self.assertEqual(len(self.logins()), 1, "the second connect logged in")


class ConnectProxy:
    """A loopback HTTP CONNECT proxy: it tunnels to the requested target and remembers the local
    port of each tunnel's upstream connection (the emulator records the port it was reached from)."""

    def __init__(self):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self._socket.settimeout(0.2)
        self.port = self._socket.getsockname()[1]
        self.upstream_ports = []
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._accept, daemon=True)]

    def _accept(self):
        while not self._stop.is_set():
            try:
                client, _ = self._socket.accept()
            except socket.timeout:
                continue
            thread = threading.Thread(target=self._tunnel, args=(client,), daemon=True)
            self._threads.append(thread)
            thread.start()

    def _tunnel(self, client):
        with client:
            client.settimeout(10)
            head = b""
            while b"\r\n\r\n" not in head:
                data = client.recv(4096)
                if not data:
                    return
                head += data
            method, target = head.split(b" ")[:2]
            host, port = target.decode().rsplit(":", 1)
            if method != b"CONNECT" or host != "127.0.0.1":
                client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            with socket.create_connection((host, int(port)), timeout=10) as upstream:
                self.upstream_ports.append(upstream.getsockname()[1])
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self._pump(client, upstream)

    def _pump(self, a, b):
        while not self._stop.is_set():
            ready, _, _ = select.select([a, b], [], [], 0.2)
            for source in ready:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)

    def __enter__(self):
        self._threads[0].start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        for thread in list(self._threads):
            thread.join(5)
        self._socket.close()


class ProxyPerConnection(LoginCase):
    def test_a_proxy_of_one_connection_reaches_no_later_connection_of_the_process(self):
        with ConnectProxy() as proxy:
            alice = self.base + ";UID=alice;PWD=Alice-Secret-7q"
            self.pyodbc(pyodbc_connect.connect_and_close_each, alice + ";PROXY=http://127.0.0.1:%d" % proxy.port,
                        alice, alice + ";PROXY=http://127.0.0.1:%d" % proxy.port)
        logins = self.emulator.requests("/session/v1/login-request")
        self.assertEqual(len(logins), 3)
        through_proxy = [login["peer_port"] in proxy.upstream_ports for login in logins]
        self.assertEqual(through_proxy, [True, False, True])
        logouts = self.logouts()   # each goes the way of its own connection
        self.assertEqual([r["peer_port"] in proxy.upstream_ports for r in logouts], [True, False, True])


class LogFiles(LoginCase):
    """Log and dump files in a folder other users may write to."""

    def alice(self, extra=""):
        return self.base + ";UID=alice;PWD=Alice-Secret-7q" + extra

    def test_planted_links_are_never_written_through(self):
        self.set_driver_settings("LogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\nCURLVerboseMode=true\n" % self.logs)
        target = os.path.join(self.dir, "victim.txt")
        with open(target, "w") as f:
            f.write("untouched\n")
        os.chmod(target, 0o644)
        for name in ("caldrix_odbc_generic0.log", "caldrix_odbc_driver.log", "caldrix_odbc_connection_0.log",
                     "caldrix_odbc_curl.dmp"):
            os.symlink(target, os.path.join(self.logs, name))
        os.mkfifo(os.path.join(self.logs, "caldrix_odbc_connection_1.log"))
        self.connect(self.alice())
        with open(target) as f:
            self.assertEqual(f.read(), "untouched\n")
        written = [n for n in os.listdir(self.logs) if not os.path.islink(os.path.join(self.logs, n))
                   and os.path.isfile(os.path.join(self.logs, n))]
        self.assertEqual(written, ["caldrix_odbc_connection_2.log"], "the next free number, a file of its own")
        path = os.path.join(self.logs, written[0])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        with open(path) as f:
            self.assertIn("Connecting to server with host=127.0.0.1", f.read())

    def test_loose_modes_become_private_and_reply_cookies_are_masked(self):
        self.set_driver_settings("LogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\nCURLVerboseMode=true\n" % self.logs)
        for name in ("caldrix_odbc_generic0.log", "caldrix_odbc_curl.dmp"):
            path = os.path.join(self.logs, name)
            with open(path, "w") as f:
                f.write("earlier\n")
            os.chmod(path, 0o666)
        self.emulator.faults("/session/v1/login-request", [{"headers": {"Set-Cookie": "sid=Cookie-Secret-4w"}}])
        self.connect(self.alice())
        for name in ("caldrix_odbc_generic0.log", "caldrix_odbc_curl.dmp"):
            path = os.path.join(self.logs, name)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, name)
            with open(path, errors="replace") as f:
                text = f.read()
            self.assertTrue(text.startswith("earlier\n") and len(text) > len("earlier\n"), name)
            self.assertNotIn("Cookie-Secret-4w", text, name)
        with open(os.path.join(self.logs, "caldrix_odbc_curl.dmp")) as f:
            self.assertIn("Set-Cookie: *** (masked) ***", f.read())

    def test_processes_sharing_a_folder_write_separate_connection_logs(self):
        self.connect(self.alice())
        self.connect(self.alice())
        names = sorted(n for n in os.listdir(self.logs) if n.startswith("caldrix_odbc_connection_"))
        self.assertEqual(names, ["caldrix_odbc_connection_0.log", "caldrix_odbc_connection_1.log"])

    def test_tracing_alone_writes_the_connection_log(self):
        self.set_driver_settings("LogPath=%s\nDisableOCSPCheck=true\n" % self.logs)
        self.connect(self.alice(";TRACING=6"))
        names = [n for n in os.listdir(self.logs) if n.startswith("caldrix_odbc_connection_")]
        self.assertEqual(len(names), 1, os.listdir(self.logs))
        with open(os.path.join(self.logs, names[0])) as f:
            self.assertIn("Connecting to server with host=127.0.0.1", f.read())

    def test_the_dump_without_log_path_goes_to_the_current_folder_not_standard_error(self):
        self.set_driver_settings("LogLevel=0\nDisableOCSPCheck=true\nCURLVerboseMode=true\n")
        result = subprocess.run([built("CX_E2E_CLIENT"), "connect", self.alice()], cwd=self.dir, env=self.env,
                                capture_output=True, text=True, timeout=PROCESS_SECONDS)
        self.assertTrue(result.stdout.startswith("rc=0"), result.stdout + result.stderr)
        self.assertNotIn("\tSend\t", result.stdout + result.stderr)
        with open(os.path.join(self.dir, "caldrix_odbc_curl.dmp")) as f:
            self.assertIn("\tSend\tPOST /session/v1/login-request", f.read())


class FailuresThatCannotSucceed(LoginCase):
    def test_a_missing_ca_file_fails_at_once_without_a_stale_system_error(self):
        error = self.connect_error("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                                   "CABundleFile=/nonexistent/ca.pem" % self.emulator.port)
        self.assertIn("login-request failed", error.message)
        self.assertNotIn("osCode", error.message)
        with open(os.path.join(self.logs, "caldrix_odbc_generic0.log"), errors="replace") as f:
            log = f.read()
        self.assertIn("no retry can mend", log)
        self.assertNotIn("retry count", log)
