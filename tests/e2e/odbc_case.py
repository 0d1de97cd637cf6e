"""Test cases through the unixODBC driver manager, each test with a unixODBC configuration, a
folder and (where it needs one) an emulator of its own, so that ctest runs them side by side.

ctest names the build outputs in the environment: CX_E2E_DRIVER and CX_E2E_CLIENT (the driver
and odbc_e2e_client), CX_E2E_TESTDRIVER and CX_E2E_TESTDRIVER_CLIENT. By hand, from this folder:

    CX_E2E_DRIVER=build/lib/libcaldrixodbc.so CX_E2E_CLIENT=build/bin/odbc_e2e_client \\
        /usr/bin/python3 -m unittest -v test_login.Login.test_wrong_password_is_28000_with_the_service_code_and_message

A case with a connected server session (a fresh emulator, its DSN registered):

    class Statements(EmulatorDriverCase):
        emulator_config = dict(EMULATOR_ACCOUNTS, sql=["create table t (n integer)"])

        def test_select(self):
            rows = self.on_connection(my_pyodbc_module.fetch_all, "select n from t")
            out = self.isql(self.dsn, "select n from t")
            sent = self.emulator_queries()
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import pyodbc_child
from emulator_fixture import Emulator
from odbc_config import install_config

PROCESS_SECONDS = 120

# Users of the emulator's account "testacct": alice has a full set of session defaults, bob a
# passcode, olivia an OAuth token, carol a login reply that turns autocommit off.
EMULATOR_ACCOUNTS = {
    "accounts": {"testacct": {"users": {
        "alice": {"password": "Alice-Secret-7q", "database": "DB", "schema": "PUBLIC", "warehouse": "WH",
                  "role": "SYSADMIN"},
        "bob": {"password": "Bob-Secret-3z", "passcode": "123456"},
        "olivia": {"oauth_token": "Olivia-Token-9k"},
        "sara": {"sso": True},
        "ida": {"idp": True, "password": "Ida-Secret-2u"},
        "carol": {"password": "Carol-Secret-5m", "parameters": [{"name": "AUTOCOMMIT", "value": False}]},
    }}},
}


def built(variable):
    """The path of a build output, as ctest passes it."""
    path = os.environ.get(variable)
    if not path:
        raise RuntimeError("%s names no built file: run the test through ctest, or set it" % variable)
    return path


class OdbcCase(unittest.TestCase):
    """The library named by `driver_variable` registered as [driver_section] in a private
    configuration, with the DSNs of dsn_sections(); isql, the C client (`client_variable`) and
    pyodbc code run in processes of their own under it (self.env)."""

    driver_variable = None
    client_variable = None
    driver_section = None
    driver_description = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cx-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.env = install_config(self.dir, self.driver_section,
                                  "Description=%s\nDriver=%s\n" % (self.driver_description,
                                                                    built(self.driver_variable)),
                                  self.dsn_sections())

    def dsn_sections(self):
        """The odbc.ini text: one "[NAME]" section a DSN."""
        return ""

    def connection_string(self):
        """What on_connection connects with unless told otherwise."""
        raise NotImplementedError

    # --- programs under the private configuration --------------------------------------------

    def isql(self, dsn, *statements, program="isql"):
        """isql -v (or iusql, its wide-character twin) on the DSN, the statements one a line; what
        it printed (it exits 0 even when a statement fails)."""
        result = subprocess.run([program, "-v", dsn], input="".join(s + "\n" for s in statements) + "quit\n",
                                env=self.env, capture_output=True, text=True, timeout=PROCESS_SECONDS)
        return result.stdout + result.stderr

    def client(self, *args):
        """The C client with args; the lines it printed, after checking it ended well."""
        result = subprocess.run([built(self.client_variable), *args], env=self.env, capture_output=True, text=True,
                                timeout=PROCESS_SECONDS)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout.splitlines()

    def pyodbc(self, function, *args):
        """function(*args) in a pyodbc process of its own (see pyodbc_child)."""
        return pyodbc_child.call(self.env, function, *args, timeout=PROCESS_SECONDS)

    def on_connection(self, function, *args, connection_string=None, autocommit=True):
        """function(connection, *args) in a pyodbc process of its own, on a new connection."""
        return self.pyodbc(pyodbc_child.with_connection, connection_string or self.connection_string(), autocommit,
                           function, *args)


class DriverCase(OdbcCase):
    """The driver, registered as CaldrixTest, reading driver-wide settings of the test's own (so
    no file beside the library is read)."""

    driver_variable = "CX_E2E_DRIVER"
    client_variable = "CX_E2E_CLIENT"
    driver_section = "CaldrixTest"
    driver_description = "Caldrix test driver"
    driver_settings = "LogLevel=0\n"

    def setUp(self):
        super().setUp()
        self.set_driver_settings(self.driver_settings)
        # Identity tokens are cached in the test's folder, never in the user's.
        self.token_cache = os.path.join(self.dir, "token-cache")
        self.env["CX_TEMPORARY_CREDENTIAL_CACHE_DIR"] = self.token_cache

    def set_driver_settings(self, text):
        """The [Driver] section the driver reads in this test's processes."""
        path = os.path.join(self.dir, "caldrix.ini")
        with open(path, "w") as f:
            f.write("[Driver]\n" + text)
        self.env["CX_DRIVER_CONFIG"] = path


class EmulatorDriverCase(DriverCase):
    """The driver against an emulator started for this test alone (`emulator_config`), with the
    DSN `dsn` logging in to it as `dsn_login`; `base` is a connection string to it without
    credentials."""

    emulator_config = EMULATOR_ACCOUNTS
    emulator_options = {}   # more keyword arguments of Emulator (e.g. ocsp=True, leaf="revoked")
    account = "testacct"
    dsn = "cxemulator"
    dsn_login = "UID=alice\nPWD=Alice-Secret-7q\n"
    # The emulator's test certificates name no reachable OCSP responder.
    driver_settings = "LogLevel=0\nDisableOCSPCheck=true\n"

    def setUp(self):
        self.emulator = Emulator(config=self.emulator_config, **self.emulator_options).start()
        self.addCleanup(self.emulator.stop)
        super().setUp()

    @property
    def base(self):
        return ("DRIVER={%s};SERVER=127.0.0.1;PORT=%d;ACCOUNT=%s;CABundleFile=%s"
                % (self.driver_section, self.emulator.port, self.account, self.emulator.ca_file))

    def dsn_sections(self):
        return ("[%s]\nDriver=%s\nSERVER=127.0.0.1\nPORT=%d\nACCOUNT=%s\n%sCABundleFile=%s\n"
                % (self.dsn, self.driver_section, self.emulator.port, self.account, self.dsn_login,
                   self.emulator.ca_file))

    def connection_string(self):
        return "DSN=" + self.dsn

    def emulator_queries(self):
        """The bodies of the query requests the emulator received, in order."""
        return [json.loads(r["body"]) for r in self.emulator.requests("/queries/v1/query-request")]
