"""The driver through the unixODBC driver manager, with a private configuration.

Run by ctest with --driver (the built library) and --client (the C client)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None


def make_config(directory, driver):
    """odbcinst.ini with the driver, odbc.ini with a DSN, installed with odbcinst."""
    open(os.path.join(directory, "odbc.ini"), "w").close()
    open(os.path.join(directory, "odbcinst.ini"), "w").close()
    env = dict(os.environ, ODBCSYSINI=directory, ODBCINI=os.path.join(directory, "odbc.ini"))
    driver_tmpl = os.path.join(directory, "driver.tmpl")
    with open(driver_tmpl, "w") as f:
        f.write("[CaldrixTest]\nDescription=Caldrix test driver\nDriver=%s\n" % driver)
    dsn_tmpl = os.path.join(directory, "dsn.tmpl")
    with open(dsn_tmpl, "w") as f:
        f.write("[cxdsn]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nUID=alice\nPWD=secret\n"
                "[cxdsn_extra]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nUID=alice\nPWD=secret\n"
                "Colour=blue\n"
                "[cxdsn_noserver]\nDriver=CaldrixTest\nUID=alice\nPWD=secret\n")
    subprocess.run(["odbcinst", "-i", "-d", "-f", driver_tmpl], env=env, check=True, capture_output=True)
    subprocess.run(["odbcinst", "-i", "-s", "-l", "-f", dsn_tmpl], env=env, check=True, capture_output=True)
    return env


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
        self.assertIn("acme.caldrix.cloud (user alice)", out)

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
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h.caldrix.cloud;UID=u;PWD=p")
        self.assertIn("08001", out)
        self.assertIn("h.caldrix.cloud", out)
        out = self.pyodbc(self.PYODBC_CONNECT % "DSN=cxdsn")
        self.assertIn("acme.caldrix.cloud (user alice)", out)

    def test_pyodbc_missing_pwd_and_missing_server(self):
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h;UID=u")
        self.assertIn("28000", out)
        self.assertIn("PWD", out)
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};UID=u;PWD=p")
        self.assertIn("28000", out)
        self.assertIn("SERVER", out)

    def test_pyodbc_non_ascii_user_round_trips(self):
        out = self.pyodbc(self.PYODBC_CONNECT % "DRIVER={CaldrixTest};SERVER=h;UID=J\u00e9r\u00f4me\u4e2d;PWD=p")
        self.assertIn("user J\u00e9r\u00f4me\u4e2d", out)

    # The C client: what pyodbc cannot reach.
    def test_unknown_key_warning_record_after_the_error(self):
        lines = self.client("connect", "DRIVER={CaldrixTest};SERVER=h;UID=u;PWD=p;Colour=blue;Size=9")
        self.assertEqual(lines[0], "rc=-1")
        states = [line.split("|")[0] for line in lines if line.startswith("diag=")]
        self.assertEqual(states, ["diag=08001", "diag=01S00"])
        self.assertIn("2 connection key(s)", lines[2])
        self.assertIn("Colour Size", lines[2])

    def test_browse_connect_asks_for_server_then_connects(self):
        lines = self.client("browse", "DRIVER={CaldrixTest};UID=u;PWD=p", "SERVER=h.caldrix.cloud")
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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--client", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
