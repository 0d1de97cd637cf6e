"""A private unixODBC configuration: odbcinst.ini with one driver and odbc.ini with its DSNs,
installed with odbcinst into a folder of the test's own (ODBCSYSINI)."""

import os
import subprocess


def install_config(directory, driver_section, driver_ini, dsn_ini):
    """Registers `driver_ini` (the driver's section body) as [driver_section] and the DSN
    sections `dsn_ini`; returns the environment that points the driver manager there."""
    open(os.path.join(directory, "odbc.ini"), "w").close()
    open(os.path.join(directory, "odbcinst.ini"), "w").close()
    env = dict(os.environ, ODBCSYSINI=directory, ODBCINI=os.path.join(directory, "odbc.ini"))
    driver_tmpl = os.path.join(directory, "driver.tmpl")
    with open(driver_tmpl, "w") as f:
        f.write("[%s]\n%s" % (driver_section, driver_ini))
    dsn_tmpl = os.path.join(directory, "dsn.tmpl")
    with open(dsn_tmpl, "w") as f:
        f.write(dsn_ini)
    subprocess.run(["odbcinst", "-i", "-d", "-f", driver_tmpl], env=env, check=True, capture_output=True)
    subprocess.run(["odbcinst", "-i", "-s", "-l", "-f", dsn_tmpl], env=env, check=True, capture_output=True)
    return env
