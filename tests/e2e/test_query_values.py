"""Results of the driver against the emulator through pyodbc, iusql and both kinds of connection
string: a million rows read through chunks with every row checked, with one and with eight
prefetch threads; edge values of the service's types; cursor.description; nextset."""
import datetime
import decimal
import glob
import os
import re
import zlib

import pyodbc_queries
import pyodbc_values
from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

MILLION = 1000000
SEQUENCE = ("with recursive r(n) as (select 1 union all select n + 1 from r where n < %d) "
            "select n, n * 7 %% 1000, 'row' || n from r" % MILLION)


def column(name, kind, nullable=True, **members):
    entry = {"name": name, "database": "", "schema": "", "table": "", "nullable": nullable, "type": kind,
             "length": None, "byteLength": None, "precision": None, "scale": None, "collation": None}
    entry.update(members)
    return entry


def download_threads(asked, parser2, chunks):
    """The chunk-download threads of a result: one with the older row parser; with the newer one
    as the session asks, at most half the processors (two on a machine of one to three)."""
    if not parser2:
        return 1
    processors = os.cpu_count() or 0
    if processors == 0:
        threads = 1
    elif processors < 4:
        threads = 2
    else:
        threads = min(processors // 2, asked)
    return min(threads, chunks)


class MillionRows(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, query={"inline_rows": 1000, "chunk_rows": 20000})
    CHUNKS = (MILLION - 1000) // 20000 + 1

    def threads_started(self, log_dir):
        """The download threads each result of the processes logging into log_dir started."""
        started = []
        for name in sorted(glob.glob(os.path.join(log_dir, "caldrix_odbc_generic*.log"))):
            with open(name, errors="replace") as f:
                started += [int(n) for n in re.findall(r"(\d+) download threads created", f.read())]
        return started

    def expected_checksum(self):
        checksum = 0
        for n in range(1, MILLION + 1):
            checksum = zlib.crc32(("%d|%d|row%d\n" % (n, n * 7 % 1000, n)).encode(), checksum)
        return checksum

    def test_every_row_arrives_in_order_with_each_prefetch_setting(self):
        expected = self.expected_checksum()
        # (session settings, as every query reply carries them; whether chunks travel over more
        # than one connection at a time). Chunks are fetched ahead by several threads only with
        # the newer row parser.
        # (session settings, as every query reply carries them: the threads asked for, the parser)
        cases = [(1, True), (8, True), (8, False)]
        for asked, parser2 in cases:
            settings = "CLIENT_PREFETCH_THREADS = %d, ODBC_USE_NEW_JSON_PARSER2 = %s" % (
                asked, "true" if parser2 else "false")
            threads = download_threads(asked, parser2, self.CHUNKS)
            with self.subTest(settings=settings, threads=threads):
                # The generic log (info level: no line per row) tells how many threads started.
                log_dir = os.path.join(self.dir, "log-%d-%s" % (asked, parser2))
                os.mkdir(log_dir)
                self.set_driver_settings("LogLevel=4\nLogPath=%s\nDisableOCSPCheck=true\n" % log_dir)
                before = len(self.emulator.requests())
                count, first_wrong, checksum = self.on_connection(
                    pyodbc_values.checked_sequence, "alter session set " + settings, SEQUENCE, 10000)
                self.assertEqual((count, first_wrong), (MILLION, None))
                self.assertEqual(checksum, expected)
                self.assertEqual(self.threads_started(log_dir), [threads])
                chunks = [r for r in self.emulator.requests()[before:] if r["path"].startswith("/chunks/")]
                self.assertEqual(len(chunks), self.CHUNKS)
                # Several threads fetch over connections of their own, one thread over one.
                self.assertEqual(len({r["connection"] for r in chunks}) > 1, threads > 1)


class EdgeValues(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=[
        "create table d (id integer not null, code varchar(10) not null, amount number(10,3), "
        "note text, bits binary(16), stamp timestamp_ntz(3))",
        "insert into d values (1, 'a', 1.5, null, null, null)"])

    def test_exact_decimals_at_38_digits(self):
        # The emulator keeps decimals as doubles, so the service's exact cells come as a registered
        # reply: the driver must carry every digit through to Decimal.
        cells = ["99999999999999999999999999999999999999", "-99999999999999999999999999999999999999",
                 "0.00000000000000000000000000000000000001", "-1234567890123456789012345678.9012345678"]
        sql = "select exact decimals"
        self.emulator.control("POST", "results", {
            "sql": sql, "rowtype": [column("c%d" % n, "fixed", precision=38, scale=scale)
                                    for n, scale in enumerate([0, 0, 38, 10])],
            "rowset": [cells]})
        self.assertEqual(self.on_connection(pyodbc_values.values, sql), [decimal.Decimal(c) for c in cells])

    def test_negative_zero_empty_text_null_and_4_byte_utf8(self):
        got = self.on_connection(pyodbc_values.values,
                                 "select cast('-0' as double), cast('0' as double), '', cast(null as text), "
                                 "'\U0001f600 \U00010348 \u00e9\u4e2d', cast('1e308' as double)")
        self.assertEqual(got, [(0.0, True), (0.0, False), "", None, "\U0001f600 \U00010348 \u00e9\u4e2d",
                               (1e308, False)])

    def test_extreme_temporal_values_of_each_kind(self):
        # (expression, the Python value)
        cases = [
            ("'0001-01-01'::date", datetime.date(1, 1, 1)),
            ("'9999-12-31'::date", datetime.date(9999, 12, 31)),
            ("'00:00:00'::time(9)", datetime.time(0, 0)),
            ("'23:59:59.999999999'::time(9)", datetime.time(23, 59, 59, 999999)),
            ("'0001-01-01 00:00:00'::timestamp_ntz(9)", datetime.datetime(1, 1, 1)),
            ("'9999-12-31 23:59:59.999999999'::timestamp_ntz(9)", datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)),
            ("'1969-12-31 23:59:59.75'::timestamp_ntz(9)", datetime.datetime(1969, 12, 31, 23, 59, 59, 750000)),
            ("'0001-01-01 00:00:00'::timestamp_ltz(9)", datetime.datetime(1, 1, 1)),
            ("'9999-12-31 23:59:59.999999999'::timestamp_ltz(9)", datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)),
            ("'0001-01-01 00:00:00 +00:00'::timestamp_tz(9)", datetime.datetime(1, 1, 1)),
            ("'9999-12-31 23:59:59.999999999 +00:00'::timestamp_tz(9)",
             datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)),
        ]
        got = self.on_connection(pyodbc_values.values, "select " + ", ".join(sql for sql, _ in cases))
        for (sql, expected), value in zip(cases, got):
            with self.subTest(sql=sql):
                self.assertEqual(value, expected)

    def test_16_mb_text(self):
        sql = "select replace(hex(zeroblob(8388606)), '00', 'ab') || 'tail'"
        self.assertEqual(self.on_connection(pyodbc_values.values, sql), [(16777216, "abababab", "ababtail")])

    def test_description_names_types_sizes_and_nullability_then_no_next_set(self):
        description, rows, more, again = self.on_connection(
            pyodbc_values.description_and_sets, "select id, code, amount as \"Amount\", note, bits, stamp from d")
        self.assertEqual(description, [
            ("id", "Decimal", 38, 38, 0, False),
            ("code", "str", 10, 10, 0, False),
            ("Amount", "Decimal", 10, 10, 3, True),
            ("note", "str", 16777216, 16777216, 0, True),
            ("bits", "bytearray", 16, 16, 0, True),
            ("stamp", "datetime", 23, 23, 3, True)])
        self.assertEqual(rows, [(1, "a", decimal.Decimal("1.500"), None, None, None)])
        self.assertEqual((more, again), (False, 1))


class ConnectionStringsAndIusql(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=["create table w (id integer, word varchar(20))",
                                                   "insert into w values (1, 'caf\u00e9'), (2, '\U0001f600!')"])

    def test_dsn_and_driver_strings_give_the_same_rows(self):
        strings = {"DSN": "DSN=" + self.dsn,
                   "DRIVER": self.base + ";UID=alice;PWD=Alice-Secret-7q;DATABASE=DB;SCHEMA=PUBLIC;WAREHOUSE=WH"}
        for kind, text in strings.items():
            with self.subTest(kind=kind):
                _, rows = self.on_connection(pyodbc_queries.select, "select id, word from w order by id",
                                             connection_string=text)
                self.assertEqual(rows, [(1, "caf\u00e9"), (2, "\U0001f600!")])

    def test_iusql_inserts_and_selects_wide_text(self):
        out = self.isql(self.dsn, "insert into w values (3, 'gr\u00fc\u00df \U0001f600')",
                        "select word from w where id = 3", program="iusql")
        self.assertIn("SQLRowCount returns 1", out)
        self.assertIn("gr\u00fc\u00df \U0001f600", out)
        self.assertIn("1 rows fetched", out)
