"""Statements of the driver against the emulator through the driver manager: SELECT of the
service's types into Python values, parameters of every type pyodbc sends, executemany with and
without fast_executemany, the fetch calls, row counts, SQLGetTypeInfo and errors with pyodbc,
and a session through isql."""
import datetime
import decimal

import pyodbc_queries
from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase
from pyodbc_child import OdbcError

TABLE = ("create table t (i integer, r double, d decimal(12,2), s varchar(50), b binary(8), f boolean, dt date, "
         "ts timestamp_ntz(6), v variant)")


class Queries(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=[TABLE])

    def test_select_of_each_type_gives_python_values_and_a_description(self):
        self.on_connection(pyodbc_queries.run,
                           "insert into t values (-7, -1.5e300, -12.50, 'gr\u00fc\u00dfe \U0001f600', X'00FF', true, "
                           "'2024-02-29', '1999-12-31 23:59:59.999999', parse_json('{\"a\": 1}'))",
                           "insert into t values (null, null, null, '', null, null, null, null, null)")
        description, rows = self.on_connection(pyodbc_queries.select, "select * from t order by i")
        self.assertEqual([d[:2] for d in description],
                         [("i", "Decimal"), ("r", "float"), ("d", "Decimal"), ("s", "str"), ("b", "bytearray"),
                          ("f", "bool"), ("dt", "date"), ("ts", "datetime"), ("v", "str")])
        self.assertEqual(description[2][3:6], (12, 2, True), "precision, scale, nullable")
        self.assertEqual(description[3][2], 50)
        self.assertEqual(rows[0], (None, None, None, "", None, None, None, None, None))
        self.assertEqual(rows[1][:8], (decimal.Decimal("-7"), -1.5e300, decimal.Decimal("-12.50"),
                                       "gr\u00fc\u00dfe \U0001f600", b"\x00\xff", True, datetime.date(2024, 2, 29),
                                       datetime.datetime(1999, 12, 31, 23, 59, 59, 999999)))
        self.assertEqual(rows[1][8].split(), ["{", "\"a\":", "1", "}"])

    def test_parameters_of_every_python_type_round_trip(self):
        values = (12, 0.1, decimal.Decimal("-0.25"), "caf\u00e9 \u4e2d", b"\x01\x02", False, datetime.date(1969, 12, 31),
                  datetime.datetime(2024, 2, 29, 12, 34, 56, 123456), None)
        self.assertEqual(self.on_connection(pyodbc_queries.execute, "insert into t values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                            *values), 1)
        sent = self.emulator_queries()[-1]
        self.assertFalse(sent["describeOnly"])
        self.assertEqual([sent["bindings"][str(n)]["type"] for n in range(1, 6)],
                         ["FIXED", "REAL", "FIXED", "TEXT", "BINARY"])
        _, rows = self.on_connection(pyodbc_queries.select, "select * from t where i = ?", 12)
        self.assertEqual(rows, [values[:8] + (None,)])

    def test_executemany_is_one_request_with_fast_executemany_and_one_a_row_without(self):
        rows = [(1, "a"), (2, None), (3, "c")]
        before = len(self.emulator_queries())
        self.on_connection(pyodbc_queries.insert_many, "insert into t (i, s) values (?, ?)", rows, True)
        fast = [q for q in self.emulator_queries()[before:] if not q["describeOnly"]]
        self.assertEqual(len(fast), 1)
        self.assertEqual(fast[0]["bindings"]["2"]["value"], ["a", None, "c"])
        before = len(self.emulator_queries())
        self.on_connection(pyodbc_queries.insert_many, "insert into t (i, s) values (?, ?)", rows, False)
        slow = [q for q in self.emulator_queries()[before:] if not q["describeOnly"]]
        self.assertEqual(len(slow), 3)
        _, stored = self.on_connection(pyodbc_queries.select, "select i, s from t order by i, s")
        self.assertEqual([(int(i), s) for i, s in stored], sorted(rows + rows, key=lambda r: (r[0], r[1] or "")))

    def test_fetch_calls_and_row_counts(self):
        counts = self.on_connection(pyodbc_queries.run, "insert into t (i) values (1), (2), (3), (4)",
                                    "update t set s = 'x' where i > 1", "delete from t where i = 4",
                                    "create table u (n integer)")
        self.assertEqual(counts, [4, 3, 1, -1])
        first, some, rest, more = self.on_connection(pyodbc_queries.fetch_in_steps, "select i from t order by i")
        self.assertEqual((first, some, rest, more), ((1,), [(2,), (3,)], [], False))

    def test_commit_and_rollback_with_autocommit_off(self):
        self.on_connection(pyodbc_queries.transaction, ["insert into t (i) values (1)"],
                           ["insert into t (i) values (2)"], autocommit=False)
        texts = [q["sqlText"] for q in self.emulator_queries()]
        self.assertIn("rollback", texts)
        self.assertIn("commit", texts)

    def test_type_info(self):
        everything = self.on_connection(pyodbc_queries.type_info)
        self.assertEqual(len(everything), 23)
        self.assertEqual([row[1] for row in everything], sorted(row[1] for row in everything))
        self.assertEqual(self.on_connection(pyodbc_queries.type_info, 93), [("TIMESTAMP", 93, 35)])

    def test_bad_sql_gives_the_services_state_and_message(self):
        with self.assertRaises(OdbcError) as caught:
            self.on_connection(pyodbc_queries.run, "select * from nowhere")
        self.assertEqual(caught.exception.state, "42S02")
        self.assertIn("does not exist", caught.exception.message)

    def test_isql_creates_inserts_and_selects(self):
        out = self.isql(self.dsn, "create table people (id integer, name varchar(20))",
                        "insert into people values (1, 'Ada'), (2, 'Grace')", "select name from people order by id")
        self.assertIn("SQLRowCount returns 2", out)
        self.assertIn("| Ada", out)
        self.assertIn("| Grace", out)
        self.assertIn("2 rows fetched", out)
