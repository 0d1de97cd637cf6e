"""The session heartbeat through the driver manager: a session whose service forgets it after a
short idle time stays valid while the application is idle, and one session whose heartbeats are
refused does not stop those of the others."""
import copy
import json

import pyodbc_heartbeat
from odbc_case import EMULATOR_ACCOUNTS
from test_login import LoginCase

# Master tokens valid for 4 s give a heartbeat every second; a session idle for 3 s expires.
CONFIG = dict(copy.deepcopy(EMULATOR_ACCOUNTS), session={"masterValidityInSeconds": 4, "idleExpirySeconds": 3})
IDLE_SECONDS = 8
KEEP_ALIVE = ";CLIENT_SESSION_KEEP_ALIVE=true"


class Heartbeat(LoginCase):
    emulator_config = CONFIG

    def renewals(self):
        return [json.loads(r["body"])["data"] for r in self.emulator.requests("/session/token-request")]

    def heartbeats(self):
        return self.emulator.requests("/session/heartbeatSync")

    def test_a_keep_alive_session_stays_valid_while_idle(self):
        alice = self.base + ";UID=alice;PWD=Alice-Secret-7q"
        rows = self.pyodbc(pyodbc_heartbeat.idle_then_query, IDLE_SECONDS, alice + KEEP_ALIVE)
        self.assertEqual(rows, [[(1,)]])
        self.assertEqual(self.renewals(), [])
        self.assertGreaterEqual(len(self.heartbeats()), 3)
        self.assertTrue(self.logins()[0]["SESSION_PARAMETERS"]["CLIENT_SESSION_KEEP_ALIVE"])

        # Without the heartbeat the same idle time needs a renewal.
        self.emulator.reset()
        self.pyodbc(pyodbc_heartbeat.idle_then_query, IDLE_SECONDS, alice)
        self.assertEqual(len(self.renewals()), 1)
        self.assertEqual(self.heartbeats(), [])

    def test_refused_heartbeats_of_one_session_leave_the_others_alive(self):
        self.emulator.control("POST", "fail-heartbeat", {"user": "carol"})
        rows = self.pyodbc(pyodbc_heartbeat.idle_then_query, IDLE_SECONDS,
                           self.base + ";UID=carol;PWD=Carol-Secret-5m" + KEEP_ALIVE,
                           self.base + ";UID=alice;PWD=Alice-Secret-7q" + KEEP_ALIVE)
        self.assertEqual(rows, [[(1,)], [(1,)]])
        # Only carol's session expired while idle.
        self.assertEqual(len(self.renewals()), 1)
        self.assertGreaterEqual(len(self.heartbeats()), 6)
