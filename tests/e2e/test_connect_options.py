"""Connection strings and DSN settings through the driver manager, answered before any request
leaves the machine (SSL=off to a remote host is refused first)."""
import pyodbc_connect
from odbc_case import DriverCase
from pyodbc_child import OdbcError


class ConnectOptions(DriverCase):
    def dsn_sections(self):
        return ("[cxdsn]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nSSL=off\nUID=alice\nPWD=secret\n"
                "[cxdsn_extra]\nDriver=CaldrixTest\nSERVER=acme.caldrix.cloud\nSSL=off\nUID=alice\nPWD=secret\n"
                "Colour=blue\n"
                "[cxdsn_noserver]\nDriver=CaldrixTest\nUID=alice\nPWD=secret\n")

    def pyodbc_connect_error(self, connection_string):
        """The error a pyodbc connect with the string fails with."""
        with self.assertRaises(OdbcError) as failed:
            self.pyodbc(pyodbc_connect.connect_and_close, connection_string)
        return failed.exception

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
    def test_pyodbc_with_driver_string_and_dsn(self):
        error = self.pyodbc_connect_error("DRIVER={CaldrixTest};SERVER=h.caldrix.cloud;SSL=off;UID=u;PWD=p")
        self.assertEqual(error.state, "08001")
        self.assertIn("h.caldrix.cloud", error.message)
        error = self.pyodbc_connect_error("DSN=cxdsn")
        self.assertIn("Plain HTTP to acme.caldrix.cloud", error.message)

    def test_pyodbc_missing_pwd_and_missing_server(self):
        error = self.pyodbc_connect_error("DRIVER={CaldrixTest};SERVER=h;UID=u")
        self.assertEqual(error.state, "28000")
        self.assertIn("PWD", error.message)
        error = self.pyodbc_connect_error("DRIVER={CaldrixTest};UID=u;PWD=p")
        self.assertEqual(error.state, "28000")
        self.assertIn("SERVER", error.message)

    def test_pyodbc_non_ascii_host_round_trips(self):
        error = self.pyodbc_connect_error("DRIVER={CaldrixTest};SERVER=h\u00e9\u4e2d;SSL=off;UID=u;PWD=p")
        self.assertIn("h\u00e9\u4e2d", error.message)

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
