"""Data sources of the driver set up through unixODBC's installer: odbcinst -i -s and
SQLConfigDataSource, which loads the driver library that odbcinst.ini's Setup= names and calls
its ConfigDSN (here without a window: the attributes alone). Each test has its own ODBCSYSINI."""
import configparser
import os
import subprocess

from odbc_case import EmulatorDriverCase

ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN, ODBC_ADD_SYS_DSN = 1, 2, 3, 4


class DsnSetup(EmulatorDriverCase):
    def setUp(self):
        super().setUp()
        driver = os.environ["CX_E2E_DRIVER"]
        with open(os.path.join(self.dir, "odbcinst.ini"), "w") as f:
            f.write("[%s]\nDescription=%s\nDriver=%s\nSetup=%s\n" % (self.driver_section, self.driver_description,
                                                                     driver, driver))
        # A DSN saved by the dialog's rules logs at level 4: into this test's folder.
        self.set_driver_settings("LogLevel=0\nDisableOCSPCheck=true\nLogPath=%s\n" % self.dir)

    def configdsn(self, request, *pairs, window="none"):
        """SQLConfigDataSource: its result and the installer errors as (code, message)."""
        lines = self.client("configdsn", window, str(request), self.driver_section, *pairs)
        self.assertTrue(lines[0].startswith("configdsn rc="), lines)
        errors = [tuple(line[len("installer="):].split("|", 1)) for line in lines[1:] if line.startswith("installer=")]
        return int(lines[0].split("=")[1]), [(int(code), message) for code, message in errors]

    def odbc_ini(self):
        with open(os.path.join(self.dir, "odbc.ini")) as f:
            text = f.read()
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        parser.read_string(text)
        return text, {name: dict(parser[name]) for name in parser.sections()}

    def odbcinst_install(self, template):
        path = os.path.join(self.dir, "more.tmpl")
        with open(path, "w") as f:
            f.write(template)
        subprocess.run(["odbcinst", "-i", "-s", "-l", "-f", path], env=self.env, check=True, capture_output=True)

    def test_add_modify_and_remove_never_writing_the_password(self):
        self.odbcinst_install("[ds1]\nDriver=%s\nSERVER=h1\nUID=u\nPORT=%d\n" % (self.driver_section, self.emulator.port))
        # Modify: the attributes change what is stored; the rest stays.
        self.assertEqual(self.configdsn(ODBC_CONFIG_DSN, "DSN=ds1", "SERVER=127.0.0.1", "PWD=Never-Stored-1",
                                        "ACCOUNT=%s" % self.account), (1, []))
        # Add, as a system data source: the driver's description joins the dialog's keys.
        self.assertEqual(self.configdsn(ODBC_ADD_SYS_DSN, "DSN=ds2", "SERVER=127.0.0.1", "PORT=%d" % self.emulator.port,
                                        "ACCOUNT=%s" % self.account, "CABundleFile=%s" % self.emulator.ca_file,
                                        "PWD=Never-Stored-2"), (1, []))
        text, sections = self.odbc_ini()
        self.assertNotIn("Never-Stored", text)
        for name in ("ds1", "ds2"):
            self.assertNotIn("PWD", sections[name])
        self.assertEqual({k: sections["ds1"][k] for k in ("Driver", "SERVER", "UID", "PORT", "ACCOUNT")},
                         {"Driver": self.driver_section, "SERVER": "127.0.0.1", "UID": "u",
                          "PORT": str(self.emulator.port), "ACCOUNT": self.account})
        self.assertEqual(sections["ds2"]["Driver"], self.driver_section)
        self.assertEqual(sections["ds2"]["Description"], self.driver_description)
        self.assertEqual(sections["ds2"]["TRACING"], "4")
        self.assertNotIn("Setup", sections["ds2"])
        self.assertNotIn("UsageCount", sections["ds2"])
        # The saved data source logs in, the password given at connect.
        lines = self.client("connect", "DSN=ds2;UID=alice;PWD=Alice-Secret-7q")
        self.assertEqual(lines[0], "rc=0", lines)
        # Remove: the section goes, the others stay.
        self.assertEqual(self.configdsn(ODBC_REMOVE_DSN, "DSN=ds2"), (1, []))
        self.assertEqual(sorted(self.odbc_ini()[1]), ["cxemulator", "ds1"])

    def test_text_that_would_break_the_ini_file_is_refused(self):
        before, _ = self.odbc_ini()
        cases = [(("DSN=bad[name", "SERVER=h"), 9), (("DSN=two\nlines", "SERVER=h"), 9),
                 (("DSN=ok", "SERVER=h\n[evil]\nDriver=/tmp/evil.so"), 8), (("DSN=ok", "k]ey=v"), 8)]
        for pairs, code in cases:
            rc, errors = self.configdsn(ODBC_ADD_DSN, *pairs)
            self.assertEqual(rc, 0, pairs)
            self.assertEqual(errors[0][0], code, (pairs, errors))
        self.assertEqual(self.odbc_ini()[0], before)

    def test_a_dialog_cannot_be_shown_here(self):
        rc, errors = self.configdsn(ODBC_ADD_DSN, "DSN=ds3", "SERVER=h", window="window")
        self.assertEqual(rc, 0)
        self.assertIn("cannot prompt", errors[0][1])
        self.assertNotIn("ds3", self.odbc_ini()[1])
