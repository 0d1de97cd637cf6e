"""Certificate revocation through the unixODBC driver manager: pyodbc connects to the emulator
presenting a good, a revoked or an unknown certificate, with the emulator's OCSP responder on
loopback, in fail-open and fail-closed mode.

Run by ctest with --driver (the built library)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from emulator_fixture import Emulator  # noqa: E402
from odbc_config import install_config  # noqa: E402

ARGS = None
CONFIG = {"accounts": {"testacct": {"users": {"alice": {"password": "Alice-Secret-7q"}}}}}
PYODBC = ("import pyodbc, sys\n"
          "try:\n"
          "    c = pyodbc.connect(sys.argv[1]); c.close(); print('connected')\n"
          "except pyodbc.Error as e:\n"
          "    print(e.args[0]); print(e.args[1])\n")
FAIL_OPEN_WARNING = "WARNING!!! Using fail-open to connect"


class RevocationCase(unittest.TestCase):
    """One emulator presenting the class's certificate; each test a fresh cache and log."""

    LEAF = None

    @classmethod
    def setUpClass(cls):
        cls.emulator = Emulator(config=CONFIG, ocsp=True, leaf=cls.LEAF)
        cls.emulator.start()

    @classmethod
    def tearDownClass(cls):
        cls.emulator.stop()

    def setUp(self):
        self.emulator.reset()
        self.dir = tempfile.mkdtemp(prefix="cx-e2e-ocsp-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = install_config(self.dir, "CaldrixTest",
                                  "Description=Caldrix test driver\nDriver=%s\n" % ARGS.driver, "")
        self.logs = os.path.join(self.dir, "logs")
        os.mkdir(self.logs)
        settings = os.path.join(self.dir, "caldrix.ini")
        with open(settings, "w") as f:
            f.write("[Driver]\nLogLevel=4\nLogPath=%s\n" % self.logs)
        self.env["CX_DRIVER_CONFIG"] = settings
        self.env["XDG_CACHE_HOME"] = os.path.join(self.dir, "cache")
        for name in list(self.env):
            if name.startswith("CX_OCSP_") or name.startswith("CX_TEST_"):
                del self.env[name]

    def connect(self, fail_open):
        connection_string = (
            "DRIVER={CaldrixTest};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=alice;PWD=Alice-Secret-7q;"
            "LOGIN_TIMEOUT=5;CABundleFile=%s;OCSP_FAIL_OPEN=%s"
            % (self.emulator.port, self.emulator.ca_file, "true" if fail_open else "false"))
        result = subprocess.run(["/usr/bin/python3", "-c", PYODBC, connection_string], env=self.env,
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def log(self):
        text = ""
        for name in os.listdir(self.logs):
            with open(os.path.join(self.logs, name), errors="replace") as f:
                text += f.read()
        return text

    def logins(self):
        return self.emulator.requests("/session/v1/login-request")

    def responder_requests(self):
        return [r for r in self.emulator.control("GET", "ocsp")["requests"] if r["kind"] == "responder"]

    def assert_refused(self, out, reason):
        self.assertNotIn("connected", out)
        self.assertIn("SSL server certificate status verification FAILED", out)
        self.assertIn(reason, out)
        self.assertEqual(self.logins(), [], "the login never left the client")


class RevokedServer(RevocationCase):
    LEAF = "revoked"

    def test_fail_closed_refuses_the_connection_naming_the_revocation(self):
        self.assert_refused(self.connect(fail_open=False), "is revoked")
        self.assertTrue(self.responder_requests())

    def test_fail_open_refuses_a_revoked_certificate_too(self):
        self.assert_refused(self.connect(fail_open=True), "is revoked")


class UnknownServer(RevocationCase):
    LEAF = "unknown"

    def test_fail_open_connects_with_a_warning_in_the_log(self):
        out = self.connect(fail_open=True)
        self.assertIn("connected", out)
        self.assertIn(FAIL_OPEN_WARNING, self.log())
        self.assertEqual(len(self.logins()), 1)

    def test_fail_closed_refuses_the_connection(self):
        self.assert_refused(self.connect(fail_open=False), "could not be verified")


class GoodServer(RevocationCase):
    LEAF = "server"

    def test_fail_closed_connects_without_a_warning_and_keeps_the_answers(self):
        out = self.connect(fail_open=False)
        self.assertIn("connected", out)
        self.assertNotIn(FAIL_OPEN_WARNING, self.log())
        asked = len(self.responder_requests())
        self.assertGreaterEqual(asked, 2, "the leaf and the intermediate were checked")
        cache = os.path.join(self.dir, "cache", "caldrix", "ocsp_response_cache.json")
        self.assertEqual(os.stat(cache).st_mode & 0o777, 0o600)

        # A second process finds the answers in the cache file.
        self.emulator.control("POST", "ocsp", {"mode": "status500"})
        self.assertIn("connected", self.connect(fail_open=False))
        self.assertEqual(len(self.responder_requests()), asked)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
