"""The kit's statements and results through the unixODBC driver manager, over the test driver
(in-memory tables), with isql, pyodbc (Debian's, under /usr/bin/python3) and a C client."""
import datetime
import decimal

import pyodbc_testdriver
from odbc_case import OdbcCase

LONG_TEXT = "".join("[%06d]" % i for i in range(8750))[:70000]

TYPES_ROWS = [
    ("abc       ", "Hello, world", "Gr\u00fc\u00dfe, \u4e16\u754c", LONG_TEXT, True, 127, -32768, 2147483647,
     -9223372036854775808, decimal.Decimal("12345.6789"), 1.5, 3.141592653589793, datetime.date(2024, 2, 29),
     datetime.time(23, 59, 58), datetime.datetime(2024, 2, 29, 12, 34, 56, 123456), b"\xde\xad\xbe\xef",
     b"\x00\x01\x7f\x80\xff", "01234567-89ab-cdef-0123-456789abcdef"),
    ("xyz       ", "", "", "short", False, -128, 32767, -2147483648, 9223372036854775807, decimal.Decimal("-0.0001"),
     -2.25, -1e300, datetime.date(1970, 1, 1), datetime.time(0, 0, 0),
     datetime.datetime(1999, 12, 31, 23, 59, 59, 999999), b"\x00\x00\x00\x00", b"",
     "00000000-0000-0000-0000-000000000000"),
    (None,) * 18,
]


def normalise(row):
    """pyodbc values made comparable: bytearray as bytes."""
    return tuple(bytes(value) if isinstance(value, (bytearray, memoryview)) else value for value in row)


class TestDriverCase(OdbcCase):
    """The test driver registered as CxTestDriver, with the DSN tdsn."""

    driver_variable = "CX_E2E_TESTDRIVER"
    client_variable = "CX_E2E_TESTDRIVER_CLIENT"
    driver_section = "CxTestDriver"
    driver_description = "Test driver on the kit"
    dsn = "tdsn"

    def dsn_sections(self):
        return "[%s]\nDriver=%s\n" % (self.dsn, self.driver_section)

    def connection_string(self):
        return "DSN=" + self.dsn

    def scenario(self, name):
        """The lines the C client printed for one scenario, after checking it ran to its end."""
        lines = self.client(self.connection_string(), name)
        self.assertEqual(lines[-1], "done", "\n".join(lines))
        return lines

    @staticmethod
    def outcome(lines, label):
        """The rc of the labelled call and the SQLSTATEs of the diagnostics that follow it."""
        for i, line in enumerate(lines):
            if line.startswith(label + " rc="):
                states = []
                for follow in lines[i + 1:]:
                    if not follow.startswith("diag="):
                        break
                    states.append(follow[5:10])
                return int(line.split("rc=")[1]), states
        raise AssertionError("no %r in:\n%s" % (label, "\n".join(lines)))

    @staticmethod
    def values(lines, prefix):
        return [line[len(prefix) + 1:] for line in lines if line.startswith(prefix + " ")]


class IsqlTest(TestDriverCase):
    # isql calls the ANSI functions and declares ODBC 2 behaviour.
    def test_select_prints_every_type_and_statements_print_row_counts(self):
        out = self.isql(self.dsn, "SELECT * FROM types", "CREATE TABLE t (a INTEGER)", "DELETE FROM t")
        for text in ("Hello, world", "12345.6789", "2024-02-29 12:34:56.123456", "2147483647",
                     "-9223372036854775808", "DEADBEEF", "3 rows fetched"):
            self.assertIn(text, out)
        self.assertIn("SQLRowCount returns 0", out)

    def test_errors_reach_isql_with_their_states(self):
        out = self.isql(self.dsn, "SELECT * FROM nowhere", "FROBNICATE", "CREATE TABLE types (a INTEGER)")
        # Under ODBC 2 behaviour the manager shows the states in their ODBC 2 form.
        self.assertRegex(out, r"\[(42S02|S0002)\]")
        self.assertIn("nowhere does not exist", out)
        self.assertRegex(out, r"\[(42000|37000)\]")
        self.assertIn("frobnicate", out)
        self.assertRegex(out, r"\[(42S01|S0001)\]")


class PyodbcTest(TestDriverCase):
    # pyodbc calls the W functions.
    def test_every_column_type_is_fetched(self):
        rows = self.on_connection(pyodbc_testdriver.select_all, "SELECT * FROM types")
        self.assertEqual(len(rows), 3)
        for got, expected in zip(rows, TYPES_ROWS):
            got = list(normalise(got))
            if got[17] is not None:
                got[17] = str(got[17]).lower()
            self.assertEqual(tuple(got), expected)

    def test_description_names_and_types(self):
        description = self.on_connection(pyodbc_testdriver.describe, "SELECT * FROM types")
        self.assertEqual([d[0] for d in description][:3], ["c_char", "c_varchar", "c_wvarchar"])
        types = {name: kind for name, kind, _ in description}
        self.assertEqual(types["c_integer"], "int")
        self.assertEqual(types["c_numeric"], "Decimal")
        self.assertEqual(types["c_timestamp"], "datetime")
        self.assertEqual(types["c_date"], "date")
        self.assertEqual(types["c_double"], "float")
        self.assertEqual(types["c_bit"], "bool")
        self.assertTrue(all(nullable for _, _, nullable in description))

    PARAM_TABLE = ("CREATE TABLE p (s VARCHAR(20), w WVARCHAR(20), b BIT, i INTEGER, g BIGINT, n NUMERIC(12,4), "
                   "r DOUBLE, d DATE, t TIME, ts TIMESTAMP(6), v VARBINARY(10))")
    # Whole seconds: pyodbc sends the fraction of a datetime only as far as the type information
    # it reads at connect allows; fractions go through fast_executemany's described parameters.
    PARAM_VALUES = ("text", "\u00e9t\u00e9 \u6771", True, -12345, 1 << 40, decimal.Decimal("-1234.5678"), 0.125,
                    datetime.date(2020, 2, 29), datetime.time(1, 2, 3), datetime.datetime(2021, 3, 4, 5, 6, 7),
                    b"\x00\xff\x10")

    def test_parameters_of_each_type_round_trip(self):
        rows = self.on_connection(pyodbc_testdriver.insert_and_select, self.PARAM_TABLE,
                                  "INSERT INTO p VALUES (?,?,?,?,?,?,?,?,?,?,?)", [self.PARAM_VALUES, (None,) * 11],
                                  "SELECT * FROM p")
        self.assertEqual(normalise(rows[0]), self.PARAM_VALUES)
        self.assertEqual(rows[1], (None,) * 11)

    def test_fast_executemany_sends_parameter_arrays(self):
        rows = [(i, "name%d" % i, i / 4, datetime.datetime(2020, 1, 1) + datetime.timedelta(seconds=i, microseconds=i),
                 decimal.Decimal(i) / 100) for i in range(2500)]
        got, deleted = self.on_connection(
            pyodbc_testdriver.fast_executemany,
            "CREATE TABLE f (n INTEGER, s VARCHAR(20), d DOUBLE, ts TIMESTAMP(6), x NUMERIC(10,2))",
            "INSERT INTO f VALUES (?, ?, ?, ?, ?)", rows, "SELECT * FROM f", "DELETE FROM f")
        self.assertEqual(len(got), 2500)
        self.assertEqual(got, rows)
        self.assertEqual(deleted, 2500)

    def test_row_counts_and_more_results(self):
        self.assertEqual(self.on_connection(pyodbc_testdriver.row_counts_and_more_results),
                         [1, 2, 0, 2, True, [1, 2, 3], False])

    def test_statement_reused_after_its_cursor_closed(self):
        self.assertEqual(self.on_connection(pyodbc_testdriver.statement_reused_after_close), [1, 100, "Hello, world"])

    def test_cancel_from_another_thread_ends_a_waiting_execute(self):
        self.assertEqual(self.on_connection(pyodbc_testdriver.cancel_waiting_execute), ["HY008", "reused"])

    def test_errors_carry_their_states(self):
        cases = [("SELECT * FROM missing", (), "42S02"),
                 ("SELECT ? FROM types", (), "42000"),
                 ("INSERT INTO e VALUES (?, ?)", (1 << 20, "x"), "22003"),
                 ("INSERT INTO e VALUES (?, ?)", (1, "long"), "22001"),
                 ("INSERT INTO e VALUES (?, ?)", ("twelve", "x"), "22018")]
        states = self.on_connection(pyodbc_testdriver.states_of, "CREATE TABLE e (n SMALLINT, s VARCHAR(3))",
                                    [(sql, parameters) for sql, parameters, _ in cases])
        self.assertEqual(states, [state for _, _, state in cases])


class CClientTest(TestDriverCase):
    def test_parameters_of_every_c_type(self):
        lines = self.scenario("params")
        self.assertEqual(self.outcome(lines, "prepare"), (0, []))
        self.assertIn("numparams 16", lines)
        self.assertEqual(self.outcome(lines, "execute"), (0, []))
        self.assertIn("execute rowcount=1 rc=0", lines)
        self.assertIn("execute-nulls rowcount=1 rc=0", lines)
        rows = self.values(lines, "row")
        self.assertEqual(len(rows), 2)
        self.assertEqual(rows[0].split("|"), [
            "ab  ", "varchar text", "w\u00fcd", "1", "-12", "-1234", "123456789", "-1234567890123", "-1234.567",
            "0.5", "-2.75", "2023-12-31", "13:14:15", "2001-02-03 04:05:06.789", "01ABFF",
            "11223344-5566-7788-99AA-BBCCDDEEFF00"])
        self.assertEqual(rows[1], "|".join(["NULL"] * 16))

    def test_parameter_arrays_in_both_orientations(self):
        lines = self.scenario("param-arrays")
        self.assertEqual(self.outcome(lines, "columnwise"), (1, ["22001"]))     # SQL_SUCCESS_WITH_INFO
        self.assertIn("columnwise processed=5 statuses=0,0,0,5,0", lines)
        self.assertIn("columnwise rowcount=4 rc=0", lines)
        self.assertEqual(self.outcome(lines, "rowwise"), (0, []))
        self.assertIn("rowwise processed=3 statuses=0,0,0", lines)
        self.assertIn("rowwise rowcount=3 rc=0", lines)
        self.assertEqual(self.values(lines, "row"),
                         ["1|one", "2|two", "3|three", "5|five", "100|r0", "101|NULL", "102|r2"])
        self.assertIn("delete rowcount=7 rc=0", lines)

    def test_data_at_execution(self):
        lines = self.scenario("data-at-exec")
        self.assertEqual(self.outcome(lines, "execute")[0], 99)                     # SQL_NEED_DATA
        self.assertEqual(self.outcome(lines, "execdirect-while-needing-data"), (-1, ["HY010"]))
        self.assertEqual(self.outcome(lines, "paramdata")[0], 99)
        self.assertIn("token 2", lines)
        self.assertIn("insert rowcount=1 rc=0", lines)
        self.assertEqual(self.outcome(lines, "paramdata-after"), (-1, ["HY010"]))
        self.assertEqual(self.values(lines, "row"), ["7|in two parts"])

    def test_cancel_from_a_second_thread_and_the_query_timeout(self):
        lines = self.scenario("cancel")
        self.assertEqual(self.outcome(lines, "wait"), (-1, ["HY008"]))
        self.assertEqual(self.outcome(lines, "cancel"), (0, []))
        self.assertEqual(self.outcome(lines, "wait-again"), (0, []))
        self.assertIn("timeout 1", lines)
        self.assertEqual(self.outcome(lines, "wait-timeout"), (-1, ["HYT00"]))

    def test_function_sequence_and_descriptor_index_errors(self):
        lines = self.scenario("sequence")
        for label in ("execute-unprepared", "fetch-unexecuted", "numparams-unprepared"):
            self.assertEqual(self.outcome(lines, label), (-1, ["HY010"]), label)
        self.assertEqual(self.outcome(lines, "closecursor-none"), (-1, ["24000"]))
        self.assertEqual(self.outcome(lines, "describeparam-0"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "describeparam-3"), (-1, ["07009"]))
        self.assertIn("describeparam-1 type=4 size=10 digits=0", lines)
        self.assertIn("describeparam-2 type=93 size=23 digits=3", lines)
        self.assertEqual(self.outcome(lines, "bindparameter-0"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "bindparameter-badtype"), (-1, ["HY003"]))
        self.assertEqual(self.outcome(lines, "execute-unbound"), (-1, ["07002"]))
        self.assertEqual(self.outcome(lines, "getdata-before-fetch"), (-1, ["24000"]))
        self.assertEqual(self.outcome(lines, "getdata-99"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "getdata-badtype"), (-1, ["HY003"]))
        self.assertEqual(self.outcome(lines, "describecol-0"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "describecol-19"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "bindcol-19"), (-1, ["07009"]))
        self.assertEqual(self.outcome(lines, "prepare-while-open"), (-1, ["24000"]))
        self.assertEqual(self.outcome(lines, "closecursor"), (0, []))
        self.assertEqual(self.outcome(lines, "closecursor-again"), (-1, ["24000"]))

    def test_freed_handles_are_refused_without_crashing(self):
        lines = self.scenario("freed")
        self.assertIn("free-stmt rc=0", lines)
        self.assertIn("execdirect-freed rc=-2", lines)
        self.assertIn("free-stmt-again rc=-2", lines)
        self.assertIn("free-connected-dbc rc=-1", lines)
        self.assertIn("disconnect rc=0", lines)

    def test_bound_columns_of_every_type_and_reuse_after_close(self):
        lines = self.scenario("bound")
        bound = self.values(lines, "bound")
        self.assertEqual(len(bound), 4)       # two rows with values, twice
        self.assertEqual(bound[0].split("|"), [
            "abc       ", "Hello, world", "Gr??e, ??", "70000", "[000000][000001", "1", "127", "-32768",
            "2147483647", "-9223372036854775808", "12345.6789", "1.5", "3.14159265358979", "2024-02-29",
            "23:59:58", "2024-02-29 12:34:56.123456000", "4:deef", "5", "01234567-89ab"])
        self.assertEqual(bound[1].split("|")[5:10], ["0", "-128", "32767", "-2147483648", "9223372036854775807"])
        self.assertEqual(bound[2], bound[0])
        self.assertEqual(lines.count("nulls 18"), 2)
        # The cut long text warns (01004) on its row.
        self.assertIn("01004", self.outcome(lines, "fetch")[1])

    def test_long_values_in_parts(self):
        lines = self.scenario("parts")
        self.assertIn("parts 71 truncated 70 first-length 70000 total 70000", lines)
        self.assertIn("in-order 1", lines)
        self.assertEqual(self.outcome(lines, "getdata-after-last"), (100, []))     # SQL_NO_DATA
        self.assertIn("binary-part rc=1 length=5 first=0001", lines)

    def test_row_arrays_with_offsets_and_statuses(self):
        lines = self.scenario("row-arrays")
        self.assertEqual(self.values(lines, "columnwise"), [
            "fetched=1000 first=1 last=1000 status0=0 statuslast=0",
            "fetched=1000 first=1001 last=2000 status0=0 statuslast=0",
            "fetched=500 first=2001 last=2500 status0=0 statuslast=0",
            "norow=3",
            "total=2500 untouched=0"])
        self.assertIn("truncating fetched=12 name0=row-0 length0=5 status0=0 name11=row-1 status11=6", lines)
        self.assertEqual(self.outcome(lines, "fetch")[0], 0)
        rowwise = self.values(lines, "rowwise")
        self.assertEqual(rowwise[0],
                         "fetched=1000 first=1 last=1000 d1=249.75 s2=name999 length=7 ts2=2000-01-01 16:39:00.999000000")
        self.assertEqual(rowwise[1],
                         "fetched=500 first=1001 last=1500 d1=374.75 s2=name499 length=7 ts2=2000-01-02 00:59:00.499000000")
        self.assertEqual(rowwise[2], "total=1500 untouched=0")

    def test_more_results_then_reuse(self):
        lines = self.scenario("more-results")
        self.assertEqual(lines.count("first rowcount=2 rc=0"), 2)
        self.assertEqual(lines.count("first columns=0"), 2)
        self.assertEqual(lines.count("second columns=1"), 2)
        self.assertEqual(self.values(lines, "row"), ["1", "2", "3"] * 2)
        self.assertEqual(self.outcome(lines, "moreresults-end"), (100, []))
