"""Statements through the driver manager with query_client, for the calls pyodbc does not make:
a prepared statement executed again with new parameters, SQLGetData in pieces, bound row
arrays, SQLCancel from a second thread, the query time-out, a session that expires between
polls, a refused renewal and the service's errors."""
import json
import threading
import time

from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

# Texts long enough for many pieces, whose numbered parts show a piece lost, doubled or moved.
LONG_TEXT = "".join("%06d," % n for n in range(15000))
WIDE_TEXT = "".join("%d\U0001f600\u00e9" % n for n in range(3000))
LONG_BINARY = bytes((n * 7 + n // 256) % 256 for n in range(40000))
LONG_QUERY = "select system$wait(30)"


def lines_starting(lines, prefix):
    return [line[len(prefix):] for line in lines if line.startswith(prefix)]


class QueryClient(EmulatorDriverCase):
    client_variable = "CX_E2E_QUERY_CLIENT"
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=[
        "create table t (i integer, s varchar(20))",
        "insert into t values " + ", ".join("(%d, 'text %d')" % (n, n) for n in range(1, 26)),
        "insert into t values (null, null)",
        "create table big (s text, b binary, u text)",
        "insert into big values ('%s', '%s', '%s')" % (LONG_TEXT, LONG_BINARY.hex(), WIDE_TEXT),
    ])

    def query_client(self, mode, sql, *args):
        lines = self.client("DSN=" + self.dsn, mode, sql, *map(str, args))
        self.assertIn("connect rc=0", lines)
        return lines

    def control(self, name, body):
        self.emulator.control("POST", name, body)

    def test_prepared_statement_runs_again_with_new_parameters(self):
        lines = self.query_client("reuse", "select s from t where i = ?", 3, 17, 99, 25)
        self.assertEqual(lines_starting(lines, "execute rc="), ["0"] * 4)
        self.assertEqual(lines_starting(lines, "row="), ["text 3", "text 17", "text 25"])
        sent = [q for q in self.emulator_queries() if q["sqlText"] == "select s from t where i = ?"]
        self.assertEqual([q["describeOnly"] for q in sent], [True] + [False] * 4, "described once")
        self.assertEqual([q["bindings"]["1"]["value"] for q in sent[1:]], ["3", "17", "99", "25"])

    def test_get_data_in_pieces(self):
        # (column, C type, buffer, what the pieces put together, most bytes a piece holds)
        cases = [("s", "char", 4096, LONG_TEXT, 4095), ("s", "char", 2, LONG_TEXT, 1),
                 ("b", "binary", 1000, LONG_BINARY.hex().upper(), 1000),
                 # Pieces that end inside a character put the same bytes together.
                 ("u", "char", 8, WIDE_TEXT, 7)]
        for column, kind, size, expected, room in cases:
            with self.subTest(kind=kind, size=size):
                lines = self.query_client("pieces", "select %s from big" % column, kind, size)
                self.assertEqual(lines_starting(lines, "data="), [expected])
                total = len(expected) // 2 if kind == "binary" else len(expected.encode())
                pieces = [tuple(map(int, p.split())) for p in lines_starting(lines, "piece=")]
                self.assertEqual(sum(got for _, got in pieces), total)
                self.assertTrue(all(0 < got <= room for _, got in pieces), pieces[:5])
                # Each piece's indicator is the length still to come (or "no total").
                remaining = total
                for indicator, got in pieces:
                    self.assertIn(indicator, (remaining, -4))
                    remaining -= got
                self.assertNotIn("diag=", "".join(lines))

    def test_bound_row_arrays(self):
        lines = self.query_client("arrays", "select i, s from t order by i nulls last", 10)
        self.assertEqual(lines_starting(lines, "fetched="), ["10", "10", "6"])
        self.assertEqual(lines_starting(lines, "row="),
                         ["%d|text %d" % (n, n) for n in range(1, 26)] + ["<null>|<null>"])
        self.assertEqual(set(lines_starting(lines, "status=")), {"0"})
        self.assertIn("fetch rc=100", lines)

    def test_cancel_from_another_thread_ends_the_call_with_HY008_and_aborts_the_query(self):
        lines = self.query_client("cancel", LONG_QUERY, 500)
        self.assertIn("cancel rc=0", lines)
        self.assertIn("execute rc=-1", lines)
        self.assertEqual([d.split("|")[0] for d in lines_starting(lines, "diag=")], ["HY008"])
        self.assertLess(int(lines_starting(lines, "elapsed_ms=")[0]), 1000)
        query = self.emulator.requests("/queries/v1/query-request")[-1]
        aborts = self.emulator.requests("/queries/v1/abort-request")
        self.assertEqual(len(aborts), 1)
        request_id = dict(query["params"])["requestId"]
        self.assertEqual(json.loads(aborts[0]["body"])["requestId"], request_id)

    def test_query_timeout_gives_HYT00_within_the_time_out_and_a_second(self):
        lines = self.query_client("timeout", LONG_QUERY, 2)
        self.assertIn("timeout rc=0", lines)
        self.assertIn("execute rc=-1", lines)
        self.assertEqual([d.split("|")[0] for d in lines_starting(lines, "diag=")], ["HYT00"])
        elapsed = int(lines_starting(lines, "elapsed_ms=")[0])
        self.assertGreaterEqual(elapsed, 1900)
        self.assertLess(elapsed, 3000)
        self.assertEqual(len(self.emulator.requests("/queries/v1/abort-request")), 1)

    def test_session_expiring_between_polls_is_renewed_unseen(self):
        self.control("slow-query", {"sql": "select 42 as answer", "polls": 3})
        self.control("expire-on", {"path": "/queries/*/result", "skip": 1, "times": 1})
        lines = self.query_client("run", "select 42 as answer")
        self.assertEqual(lines_starting(lines, "row="), ["42"])
        self.assertNotIn("diag=", "".join(lines))
        self.assertEqual(len(self.emulator.requests("/session/token-request")), 1)
        polls = [r for r in self.emulator.requests() if r["path"].endswith("/result")]
        self.assertGreaterEqual(len(polls), 4, "the expired poll is asked again")

    def test_refused_renewal_logs_in_again(self):
        self.control("slow-query", {"sql": "select 42 as answer", "polls": 3})
        self.control("expire-on", {"path": "/queries/*/result", "skip": 1, "times": 1})
        self.control("refuse-renewal", {"code": 390114, "times": -1})
        lines = self.query_client("run", "select 42 as answer")
        self.assertEqual(lines_starting(lines, "row="), ["42"])
        self.assertEqual(len(self.emulator.requests("/session/v1/login-request")), 2)

    def test_refused_renewal_without_a_new_login_gives_a_clear_error(self):
        # The password changes once the client has logged in (the query request is then held for
        # a second before the first poll), so logging in again fails as well.
        self.control("slow-query", {"sql": "select 42 as answer", "seconds": 3})
        self.control("expire-on", {"path": "/queries/*/result", "times": -1})
        self.control("refuse-renewal", {"code": 390114, "times": -1})
        outcome = {}
        client = threading.Thread(target=lambda: outcome.update(lines=self.query_client("run", "select 42 as answer")))
        client.start()
        self.addCleanup(client.join, 60)
        deadline = time.monotonic() + 30
        while not self.emulator.requests("/session/v1/login-request") and time.monotonic() < deadline:
            time.sleep(0.02)
        self.control("users", {"account": "testacct", "user": "alice", "password": "Changed-Secret-0x"})
        client.join(60)
        lines = outcome["lines"]
        self.assertIn("execute rc=-1", lines)
        self.assertEqual(lines_starting(lines, "row="), [])
        diags = [d.split("|", 2) for d in lines_starting(lines, "diag=")]
        self.assertEqual([d[:2] for d in diags], [["28000", "390100"]])
        self.assertTrue(diags[0][2].endswith("] Incorrect username or password was specified."), diags)
        self.assertEqual(len(self.emulator.requests("/session/token-request")), 1)

    def test_dates_times_and_timestamps_as_text_take_the_sessions_output_formats(self):
        self.env["TZ"] = "UTC"   # the client's local time, for TIMESTAMP_LTZ
        select = ("select '2024-02-29'::date, '13:04:05.123'::time(3), "
                  "'2024-02-29 13:04:05.123456'::timestamp_ntz(6), '2024-02-29 13:04:05.5 +05:30'::timestamp_tz(3), "
                  "'2024-02-29 13:04:05'::timestamp_ltz(0), cast(null as date)")
        formats = ("alter session set DATE_OUTPUT_FORMAT = 'DD-MON-YYYY', TIME_OUTPUT_FORMAT = 'HH12:MI:SS.FF AM', "
                   "TIMESTAMP_NTZ_OUTPUT_FORMAT = 'MM/DD/YYYY HH24:MI:SS.FF6', "
                   "TIMESTAMP_TZ_OUTPUT_FORMAT = 'DY, DD MON YYYY HH24:MI:SS TZH:TZM', "
                   "TIMESTAMP_OUTPUT_FORMAT = 'YYYY-MM-DD HH24:MI TZD'")
        # (statements, the row as text): the session's defaults, then formats of its own
        cases = [([select], "2024-02-29|13:04:05|2024-02-29 13:04:05.123|2024-02-29 13:04:05.500 +0530|"
                            "2024-02-29 13:04:05.000 Z|<null>"),
                 ([formats, select], "29-Feb-2024|01:04:05.123 PM|02/29/2024 13:04:05.123456|"
                                     "Thu, 29 Feb 2024 13:04:05 +05:30|2024-02-29 13:04 UTC|<null>")]
        for statements, row in cases:
            for mode in ("run", "wide"):
                with self.subTest(statements=len(statements), mode=mode):
                    lines = self.query_client(mode, *statements)
                    self.assertNotIn("diag=", "".join(lines))
                    self.assertEqual(lines_starting(lines, "row="), [row])

    def test_a_session_that_keeps_expiring_while_polling_ends_with_a_clear_error(self):
        # Every poll finds the session expired again, however often it is renewed.
        self.control("slow-query", {"sql": "select 42 as answer", "seconds": 60})
        self.control("expire-on", {"path": "/queries/*/result", "times": -1})
        lines = self.query_client("run", "select 42 as answer")
        self.assertIn("execute rc=-1", lines)
        diags = [d.split("|", 2) for d in lines_starting(lines, "diag=")]
        self.assertEqual(len(diags), 1, lines)
        self.assertEqual(diags[0][:2], ["HY000", "390112"])
        self.assertTrue(diags[0][2].endswith(
            "] The session expired again after each of its 11 renewal(s) while the query ran, so the query was "
            "given up (service code 390112: Session token has expired.)"), diags)
        self.assertEqual(len(self.emulator.requests("/session/token-request")), 11)

    def test_bad_sql_gives_the_services_state_code_and_message(self):
        self.control("query-error", {"sql": "select 1 / 0", "code": "100051", "sqlState": "22012",
                                     "message": "Division by zero"})
        # (statement, SQLSTATE, native code, start of the message)
        cases = [("select * from nowhere", "42S02", "2003", "SQL compilation error:"),
                 ("selec 1", "42000", "1003", "SQL compilation error:"),
                 ("select 1 / 0", "22012", "100051", "Division by zero")]
        for sql, state, native, message in cases:
            with self.subTest(sql=sql):
                lines = self.query_client("run", sql)
                self.assertIn("execute rc=-1", lines)
                diag = lines_starting(lines, "diag=")[0].split("|", 2)
                self.assertEqual(diag[:2], [state, native])
                self.assertIn(message, diag[2])
