"""The driver through the unixODBC driver manager, with a private configuration.

Run by ctest with --driver (the built library) and --client (the C client)."""
import argparse
import json
import os
import platform
import socket
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from emulator_fixture import Emulator  # noqa: E402
from odbc_config import install_config  # noqa: E402

ARGS = None


def make_config(directory, driver):
    """odbcinst.ini with the driver, odbc.ini with a DSN, installed with odbcinst."""
    # SSL=off to a remote host is refused before any request: these DSNs never leave the machine.
    return install_config(
        directory, "CaldrixTest", "Description=Caldrix test driver\nDriver=%s\n" % driver,
        "[cxdsn]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nSSL=off\nUID=alice\nPWD=secret\n"
        "[cxdsn_extra]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nSSL=off\nUID=alice\nPWD=secret\n"
        "Colour=blue\n"
        "[cxdsn_noserver]\nDriver=CaldrixTest\nUID=alice\nPWD=secret\n")


class DriverManagerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cx-e2e-")
        cls.env = make_config(cls.dir, ARGS.driver)
        # Driver-wide settings of our own, so no file beside the library is read.
        settings = os.path.join(cls.dir, "caldrix.ini")
        with open(settings, "w") as f:
            f.write("[Driver]\nLogLevel=0\n")
        cls.env["CX_DRIVER_CONFIG"] = settings

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def isql(self, *args):
        result = subprocess.run(["isql", "-v", *args], input="quit\n", env=self.env, capture_output=True,
                                text=True, timeout=60)
        return result.stdout + result.stderr

    def pyodbc(self, code):
        result = subprocess.run(["/usr/bin/python3", "-c", code], env=self.env, capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def client(self, *args):
        result = subprocess.run([ARGS.client, *args], env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    # isql calls the ANSI functions.
    def test_isql_with_dsn_reaches_connect_with_the_dsn_settings(self):
        out = self.isql("cxdsn")
        self.assertIn("[08001]", out)
        self.assertIn("Plain HTTP to acme.caldrix.cloud is refused", out)

    def test_isql_unknown_dsn_key_warns(self):
        out = self.isql("cxdsn_extra")
        self.assertIn("[01S00]", out)
        self.assertIn("Colour", out)

    def test_isql_missing_server(self):
        out = self.isql("cxdsn_noserver")
        self.assertIn("[28000]", out)
        self.assertIn("SERVER", out)

    # pyodbc calls the W functions.
    PYODBC_CONNECT = (
        "import pyodbc, sys\n"
        "try:\n"
        "    pyodbc.connect(sys.argv[1] if len(sys.argv) > 1 else %r)\n"
        "except pyodbc.Error as e:\n"
        "    print(e.args[0]); print(e.args[1])\n")

    def test_pyodbc_with_driver_string_and_dsn(self):
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h.caldrix.cloud;SSL=off;UID=u;PWD=p")
        self.assertIn("08001", out)
        self.assertIn("h.caldrix.cloud", out)
        out = self.pyodbc(self.PYODBC_CONNECT % "DSN=cxdsn")
        self.assertIn("Plain HTTP to acme.caldrix.cloud", out)

    def test_pyodbc_missing_pwd_and_missing_server(self):
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h;UID=u")
        self.assertIn("28000", out)
        self.assertIn("PWD", out)
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};UID=u;PWD=p")
        self.assertIn("28000", out)
        self.assertIn("SERVER", out)

    def test_pyodbc_non_ascii_host_round_trips(self):
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h\u00e9\u4e2d;SSL=off;UID=u;PWD=p")
        self.assertIn("h\u00e9\u4e2d", out)

    # The C client: what pyodbc cannot reach.
    def test_unknown_key_warning_record_after_the_error(self):
        lines = self.client("connect", "DRIVER={CaldrixTest};SERVER=h;SSL=off;UID=u;PWD=p;Colour=blue;Size=9")
        self.assertEqual(lines[0], "rc=-1")
        states = [line.split("|")[0] for line in lines if line.startswith("diag=")]
        self.assertEqual(states, ["diag=08001", "diag=01S00"])
        self.assertIn("2 connection key(s)", lines[2])
        self.assertIn("Colour Size", lines[2])

    def test_browse_connect_asks_for_server_then_connects(self):
        lines = self.client("browse", "DRIVER={CaldrixTest};UID=u;PWD=p", "SERVER=h.caldrix.cloud;SSL=off")
        self.assertEqual(lines[0], "rc=99")   # SQL_NEED_DATA
        self.assertTrue(lines[1].startswith("out=*APPLICATION:APPLICATION=?;SERVER:SERVER=?;"), lines[1])
        self.assertNotIn("*UID:", lines[1])
        self.assertEqual(lines[2], "rc=-1")
        self.assertTrue(lines[3].startswith("diag=08001"), lines[3])

    def test_bad_input_gets_standard_states(self):
        lines = self.client("badinput", "DRIVER={CaldrixTest}")
        self.assertEqual(lines[-1], "done")
        diags = [line.split("|")[0] for line in lines if line.startswith("diag=")]
        self.assertEqual(diags[0], "diag=08001")        # unterminated brace
        self.assertIn("malformed", lines[1])
        self.assertEqual(diags[1], "diag=08001")        # the megabyte string reached Connect
        # Info on a connection that is not open: the manager answers before the driver.
        self.assertEqual(diags[2], "diag=08003")
        self.assertEqual(lines[-2], "rc=-2")            # freed handle


EMULATOR_CONFIG = {
    "accounts": {"testacct": {"users": {
        "alice": {"password": "Alice-Secret-7q", "database": "DB", "schema": "PUBLIC", "warehouse": "WH",
                  "role": "SYSADMIN"},
        "bob": {"password": "Bob-Secret-3z", "passcode": "123456"},
        "olivia": {"oauth_token": "Olivia-Token-9k"},
        "carol": {"password": "Carol-Secret-5m", "parameters": [{"name": "AUTOCOMMIT", "value": False}]},
    }}},
}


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


class LoginTest(unittest.TestCase):
    """Logins through the driver manager against the emulator over TLS."""

    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator(config=EMULATOR_CONFIG)
        cls.emulator.start()
        cls.dir = tempfile.mkdtemp(prefix="cx-e2e-login-")
        cls.env = make_config(cls.dir, ARGS.driver)
        cls.logs = os.path.join(cls.dir, "logs")
        os.mkdir(cls.logs)
        settings = os.path.join(cls.dir, "caldrix.ini")
        with open(settings, "w") as f:
            # The emulator's test certificates name no reachable OCSP responder.
            f.write("[Driver]\nLogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\n" % cls.logs)
        cls.env["CX_DRIVER_CONFIG"] = settings
        cls.base = ("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;CABundleFile=%s"
                    % (cls.emulator.port, cls.emulator.ca_file))
        dsn_tmpl = os.path.join(cls.dir, "login.tmpl")
        with open(dsn_tmpl, "w") as f:
            f.write("[cxlogin]\nDriver=CaldrixTest\nSERVER=127.0.0.1\nPORT=%d\nACCOUNT=testacct\n"
                    "UID=alice\nPWD=Alice-Secret-7q\nCABundleFile=%s\n" % (cls.emulator.port, cls.emulator.ca_file))
        subprocess.run(["odbcinst", "-i", "-s", "-l", "-f", dsn_tmpl], env=cls.env, check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.emulator.reset()

    PYODBC = ("import pyodbc, sys\n"
              "try:\n"
              "    c = pyodbc.connect(sys.argv[1]); c.close(); print('connected')\n"
              "except pyodbc.Error as e:\n"
              "    print(e.args[0]); print(e.args[1])\n")

    def pyodbc(self, connection_string):
        result = subprocess.run(["/usr/bin/python3", "-c", self.PYODBC, connection_string], env=self.env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def logins(self):
        return [json.loads(r["body"])["data"] for r in self.emulator.requests("/session/v1/login-request")]

    def logouts(self):
        return [r for r in self.emulator.requests("/session") if r["query"].startswith("delete=true")]

    def test_isql_with_dsn_logs_in_and_out(self):
        result = subprocess.run(["isql", "-v", "cxlogin"], input="quit\n", env=self.env, capture_output=True,
                                text=True, timeout=120)
        self.assertIn("Connected!", result.stdout, result.stdout + result.stderr)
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
        out = self.pyodbc(self.base + ";UID=alice;PWD=Alice-Secret-7q")
        self.assertIn("connected", out)
        self.assertEqual(len(self.logins()), 1)
        self.assertEqual(len(self.logouts()), 1)

    def test_wrong_password_is_28000_with_the_service_code_and_message(self):
        out = self.pyodbc(self.base + ";UID=alice;PWD=Wrong-Guess-1x")
        self.assertIn("28000", out)
        self.assertIn("(390100)", out)
        self.assertEqual(self.logouts(), [])

    def test_passcode_as_key_and_in_password(self):
        self.assertIn("connected", self.pyodbc(self.base + ";UID=bob;PWD=Bob-Secret-3z;PASSCODE=123456"))
        self.assertIn("connected", self.pyodbc(self.base + ";UID=bob;PWD=Bob-Secret-3z123456;PASSCODEINPASSWORD=on"))
        first, second = self.logins()
        self.assertEqual((first["EXT_AUTHN_DUO_METHOD"], first["PASSCODE"]), ("passcode", "123456"))
        self.assertEqual(second["EXT_AUTHN_DUO_METHOD"], "passcode")
        self.assertNotIn("PASSCODE", second)

    def test_oauth_sends_the_token_and_no_password(self):
        out = self.pyodbc(self.base + ";UID=olivia;AUTHENTICATOR=oauth;TOKEN=Olivia-Token-9k")
        self.assertIn("connected", out)
        body = self.logins()[0]
        self.assertEqual((body["AUTHENTICATOR"], body["TOKEN"]), ("oauth", "Olivia-Token-9k"))
        self.assertNotIn("PASSWORD", body)

    def test_other_authenticators_are_not_supported_yet(self):
        out = self.pyodbc(self.base + ";UID=alice;PWD=x;AUTHENTICATOR=https://idp.example")
        self.assertIn("not supported yet", out)
        self.assertEqual(self.logins(), [])

    def test_unreachable_port_and_wrong_ca_are_clear_connect_errors(self):
        with socket.socket() as probe:   # a loopback port that nothing listens on
            probe.bind(("127.0.0.1", 0))
            closed = probe.getsockname()[1]
        out = self.pyodbc("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                          "LOGIN_TIMEOUT=2" % closed)
        self.assertIn("Connection refused", out)
        out = self.pyodbc("DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;"
                          "LOGIN_TIMEOUT=2;CABundleFile=/etc/ssl/certs/ca-certificates.crt" % self.emulator.port)
        self.assertIn("HY000", out)
        self.assertIn("login-request failed", out)
        self.assertEqual(self.logins(), [])

    def test_secrets_appear_in_no_log(self):
        self.pyodbc(self.base + ";UID=alice;PWD=Alice-Secret-7q;TRACING=6")
        self.pyodbc(self.base + ";UID=olivia;AUTHENTICATOR=oauth;TOKEN=Olivia-Token-9k;TRACING=6")
        texts, names = [], []
        for root, _, files in os.walk(self.logs):
            for name in files:
                names.append(name)
                with open(os.path.join(root, name), errors="replace") as f:
                    texts.append(f.read())
        self.assertTrue(texts, "no log file was written")
        self.assertTrue(any(name.startswith("caldrix_odbc_connection_") for name in names), names)
        for secret in ("Alice-Secret-7q", "Olivia-Token-9k"):
            self.assertFalse(any(secret in text for text in texts), secret)

    # --- connection properties, attributes and transactions (the C client) -------------------

    def session(self, user, password, *ops, keys=""):
        """Runs ops on one connection; returns {op: (rc, value, first diagnostic)} and the texts
        of the query requests the emulator received."""
        lines = subprocess.run([ARGS.client, "session", self.base + ";UID=%s;PWD=%s%s" % (user, password, keys), *ops],
                               env=self.env, capture_output=True, text=True, timeout=120).stdout.splitlines()
        connect = [line for line in lines if line.startswith("rc=")]
        self.assertEqual(connect[:1], ["rc=0"], lines)
        results, last = {}, None
        for line in lines:
            if line.startswith("rc="):
                last = None
                continue
            if line.startswith("diag="):
                if last and results[last][2] is None:
                    results[last] = results[last][:2] + (line[len("diag="):],)
                continue
            op, _, rest = line.partition(" rc=")
            rc, _, value = rest.partition(" value=")
            results[op] = (int(rc), value or None, None)
            last = op
        queries = [json.loads(r["body"]) for r in self.emulator.requests("/queries/v1/query-request")]
        return results, [(q["sqlText"], q.get("isInternal")) for q in queries]

    def test_info_and_attributes_answer_without_any_query(self):
        info = {"getinfo:s:6": "Caldrix", "getinfo:s:7": "2.21.0", "getinfo:s:13": "Caldrix",
                "getinfo:s:17": "Caldrix", "getinfo:s:18": "8.42.0", "getinfo:s:16": "DB", "getinfo:s:47": "alice",
                "getinfo:s:42": "database", "getinfo:u16:46": "3", "getinfo:u16:100": "65535",
                "getinfo:u32:70": str(0xa38daf), "getattr:u:101": "0", "getattr:u:102": "1",
                "getattr:s:109": "DB"}
        results, queries = self.session("alice", "Alice-Secret-7q", *info,
                                        "setattr:u:103:7", "getattr:u:103", "setattr:u:113:9", "getattr:u:113",
                                        keys=";DATABASE=DB")
        for op, value in info.items():
            self.assertEqual(results[op][:2], (0, value), op)
        self.assertEqual(results["getattr:u:103"][:2], (0, "7"))
        self.assertEqual(results["getattr:u:113"][:2], (0, "9"))
        self.assertEqual(queries, [])

    def test_autocommit_commit_and_rollback_send_only_what_changes(self):
        ops = ["endtran:commit", "setattr:u:102:1", "setattr:u:102:0", "getattr:u:102", "setattr:u:102:0",
               "endtran:commit", "endtran:rollback", "setattr:u:102:1", "getattr:u:102"]
        results, queries = self.session("alice", "Alice-Secret-7q", *ops)
        self.assertTrue(all(rc == 0 for rc, _, _ in results.values()), results)
        self.assertEqual(results["getattr:u:102"][1], "1")
        self.assertEqual(queries, [("alter session set autocommit=false", True), ("commit", None),
                                   ("rollback", None), ("alter session set autocommit=true", True)])

    def test_autocommit_off_from_the_login_reply_is_reported_without_a_request(self):
        results, queries = self.session("carol", "Carol-Secret-5m", "getattr:u:102", "getinfo:s:16", "endtran:commit")
        self.assertEqual(results["getattr:u:102"][:2], (0, "0"))
        self.assertEqual(results["getinfo:s:16"][:2], (0, None), "no DATABASE key: no database name")
        self.assertEqual(queries, [("commit", None)])

    def test_current_catalog_runs_use_and_cannot_add_sql(self):
        results, queries = self.session("alice", "Alice-Secret-7q", "setattr:s:109:OTHER", "getinfo:s:16",
                                        "setattr:s:109:DB", "setattr:s:109:X; drop table t", "getattr:s:109",
                                        keys=";DATABASE=DB;SCHEMA=PUBLIC")
        self.assertEqual(results["getinfo:s:16"][:2], (0, "OTHER"))
        self.assertEqual(results["getattr:s:109"][:2], (0, "X; drop table t"))
        self.assertEqual(queries, [("use OTHER", True), ("use DB.PUBLIC", True), ('use "X; drop table t"', True)])

    def test_current_catalog_set_before_connect_is_made_current(self):
        results, queries = self.session("alice", "Alice-Secret-7q", "pre:setattr:s:109:SALES", "pre:getinfo:s:16",
                                        "getinfo:s:16", "getattr:s:109")
        self.assertEqual(results["setattr:s:109:SALES"][0], 0)
        self.assertEqual(results["getinfo:s:16"][:2], (0, "SALES"))
        self.assertEqual(results["getattr:s:109"][:2], (0, "SALES"))
        self.assertEqual(queries, [("use SALES", True)])

    def test_custom_attributes(self):
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468", "setattr:p:16468:0x1234",
                                  "getattr:p:16468", "setattr:s:16469:my_app", "getattr:s:16469",
                                  "setattr:s:16469:my app", "getattr:s:16469", "setattr:u:16470:1", "getattr:u:16645")
        self.assertEqual(results["getattr:p:16468"][0], 0, "the pointer read after it was set")
        rc, _, diag = results["setattr:p:16468:0x1234"]
        self.assertEqual(rc, 0, diag)
        self.assertEqual(results["setattr:s:16469:my_app"][0], 0)
        self.assertEqual(results["setattr:s:16469:my app"][0], 0)
        # The last read of 16469 follows the name with a blank, which the settings filtered.
        rc, _, diag = results["getattr:s:16469"]
        self.assertEqual(rc, -1)
        self.assertIn("attribute value mismatch for APPLICATION", diag)
        for op in ("setattr:u:16470:1", "getattr:u:16645"):
            self.assertEqual(results[op][0], -1, op)
            self.assertTrue(results[op][2].startswith("HY092"), results[op])

    def test_custom_attribute_read_before_it_is_set(self):
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468", "setattr:p:16468:0x1234",
                                  "getattr:p:16468")
        self.assertEqual(results["getattr:p:16468"][:2], (0, str(0x1234)))
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468")
        rc, _, diag = results["getattr:p:16468"]
        self.assertEqual(rc, -1)
        self.assertIn("Attribute not set", diag)

    # --- the connection's own log -------------------------------------------------------------

    def test_each_connection_has_its_own_private_log_file(self):
        logs = tempfile.mkdtemp(prefix="cx-e2e-connlog-")
        settings = os.path.join(logs, "caldrix.ini")
        with open(settings, "w") as f:
            f.write("[Driver]\nLogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\n" % logs)
        code = ("import pyodbc, sys\n"
                "for _ in range(2):\n"
                "    pyodbc.connect(sys.argv[1], autocommit=True).close()\n")
        try:
            result = subprocess.run(["/usr/bin/python3", "-c", code, self.base + ";UID=alice;PWD=Alice-Secret-7q"],
                                    env=dict(self.env, CX_DRIVER_CONFIG=settings), capture_output=True, text=True,
                                    timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            names = sorted(n for n in os.listdir(logs) if n.startswith("caldrix_odbc_connection_"))
            self.assertEqual(names, ["caldrix_odbc_connection_0.log", "caldrix_odbc_connection_1.log"])
            for name in names:
                path = os.path.join(logs, name)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, name)
                with open(path) as f:
                    text = f.read()
                self.assertIn("Connecting to server with host=127.0.0.1", text)
                self.assertNotIn("Alice-Secret-7q", text)
        finally:
            shutil.rmtree(logs, ignore_errors=True)

    # --- login time-out and transport failures ------------------------------------------------

    def timed_connect(self, connection_string):
        """One SQLDriverConnect (pyodbc repeats a failed connect with the ANSI function)."""
        start = time.monotonic()
        out = "\n".join(self.client_connect(connection_string))
        return out, time.monotonic() - start

    def client_connect(self, connection_string):
        result = subprocess.run([ARGS.client, "connect", connection_string], env=self.env, capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def test_a_stalled_login_ends_within_the_login_timeout(self):
        self.emulator.faults("/session/v1/login-request", [{"stall": True, "seconds": 30, "times": 10}])
        out, elapsed = self.timed_connect(self.base + ";UID=alice;PWD=Alice-Secret-7q;LOGIN_TIMEOUT=3")
        self.assertLess(elapsed, 6, "the login did not end within twice its time-out")
        self.assertIn("HY000", out)
        self.assertIn("login-request failed", out)
        self.assertIn("Timeout", out)

    def test_a_port_that_speaks_no_tls_is_a_clear_connect_error(self):
        for plain_reply in (True, False):
            with SilentOrPlainServer(plain_reply) as server:
                out, elapsed = self.timed_connect(
                    "DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=x;LOGIN_TIMEOUT=2;"
                    "CABundleFile=%s" % (server.port, self.emulator.ca_file))
            self.assertLess(elapsed, 4, plain_reply)
            self.assertIn("HY000", out)
            self.assertIn("login-request failed", out)
            self.assertIn("SSL" if plain_reply else "Timeout", out)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--client", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
