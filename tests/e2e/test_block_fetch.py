"""Block fetch through the driver manager, bulk converters on and off, against SQLGetData of the
same rows: for every C type an application can bind and for a chunked result with a column of
every service type (NULLs, empty and cut texts, cells that are no value of their type), the
buffers, indicators, row statuses, return codes and SQLSTATEs must be the same."""
import collections
import os
import re

from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

ROWS = 200  # an inline rowset and two chunks; each bad cell is a diagnostic record to read

# The C types: name -> (ODBC number, the kit's code for it).
C_TYPES = collections.OrderedDict([
    ("CHAR", (1, 0)), ("BIT", (-7, 1)), ("WCHAR", (-8, 2)), ("BINARY", (-2, 3)), ("NUMERIC", (2, 4)),
    ("STINYINT", (-26, 5)), ("UTINYINT", (-28, 6)), ("TINYINT", (-6, 7)), ("SBIGINT", (-25, 8)),
    ("UBIGINT", (-27, 9)), ("SSHORT", (-15, 10)), ("USHORT", (-17, 11)), ("SHORT", (5, 12)),
    ("SLONG", (-16, 13)), ("ULONG", (-18, 14)), ("LONG", (4, 15)), ("FLOAT", (7, 16)), ("DOUBLE", (8, 17)),
    ("TYPE_DATE", (91, 18)), ("TYPE_TIME", (92, 19)), ("TYPE_TIMESTAMP", (93, 20)),
    ("INTERVAL_DAY", (103, 21)), ("INTERVAL_DAY_TO_HOUR", (108, 22)), ("INTERVAL_DAY_TO_MINUTE", (109, 23)),
    ("INTERVAL_DAY_TO_SECOND", (110, 24)), ("INTERVAL_HOUR", (104, 25)), ("INTERVAL_HOUR_TO_MINUTE", (111, 26)),
    ("INTERVAL_HOUR_TO_SECOND", (112, 27)), ("INTERVAL_MINUTE", (105, 28)),
    ("INTERVAL_MINUTE_TO_SECOND", (113, 29)), ("INTERVAL_MONTH", (102, 30)), ("INTERVAL_SECOND", (106, 31)),
    ("INTERVAL_YEAR", (101, 32)), ("INTERVAL_YEAR_TO_MONTH", (107, 33)), ("GUID", (-11, 34)),
    ("DEFAULT", (99, None))])
CUT_TYPES = ("CHAR", "WCHAR", "BINARY", "DEFAULT")  # also read into buffers too small for the values
# The C types some columns have no bulk converter for: read once with every column bound too.
FALLBACK_CHECKS = ("BIT", "SLONG", "TYPE_TIMESTAMP", "INTERVAL_DAY", "GUID")
# The C types in groups of about equal reading time, one test each.
GROUPS = {"text": ["CHAR", "BIT", "WCHAR", "BINARY", "NUMERIC"],
          "integers": [name for name in C_TYPES if (C_TYPES[name][1] or 0) in range(5, 16)],
          "floats and dates": ["FLOAT", "DOUBLE", "TYPE_DATE", "TYPE_TIME", "TYPE_TIMESTAMP", "GUID", "DEFAULT"],
          "intervals": [name for name in C_TYPES if (C_TYPES[name][1] or 0) in range(21, 34)]}

GOLDEN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "unit", "driver",
                      "CXBulkTable_golden.txt")


def bulk_pairs():
    """The (kit SQL code, kit C code) pairs the connection's bulk table converts."""
    def codes(ranges):
        for part in ranges.split(","):
            first, _, last = part.partition("-")
            yield from range(int(first), int(last or first) + 1)
    pairs = set()
    with open(GOLDEN) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "fallback":
                pairs -= {(int(fields[1]), c) for c in codes(fields[2])}
            else:
                pairs |= {(int(fields[0]), c) for c in codes(fields[2])}
    return pairs


def column(name, kind, **members):
    entry = {"name": name, "database": "", "schema": "", "table": "", "nullable": True, "type": kind,
             "length": None, "byteLength": None, "precision": None, "scale": None, "collation": None}
    entry.update(members)
    return entry


# Each column and the kit's SQL code it arrives as (a driver timestamp travels as TIMESTAMP and
# the semi-structured kinds as VARCHAR).
ROWTYPE = [
    column("big", "fixed", precision=18, scale=0),
    column("dec", "fixed", precision=12, scale=2),
    column("dbl", "real"),
    column("txt", "text", length=40, byteLength=160),
    column("bin", "binary", length=8, byteLength=8),
    column("flag", "boolean"),
    column("day", "date"),
    column("tod", "time", scale=9),
    column("ntz", "timestamp_ntz", scale=9),
    column("ltz", "timestamp_ltz", scale=3),
    column("tz", "timestamp_tz", scale=3),
    column("var", "variant", length=16777216, byteLength=16777216),
    column("chr", "char", length=6, byteLength=6),
    column("arr", "array", length=16777216, byteLength=16777216),
]
KIT_ROWS = {"big": 57, "dec": 50, "dbl": 61, "txt": 40, "bin": 46, "flag": 45, "day": 62, "tod": 63,
            "ntz": 64, "ltz": 64, "tz": 64, "var": 40, "chr": 39, "arr": 40}


def cell(kind, n):
    """Row n's text of a column kind; NULL every 11th row, a bad cell every 97th in a few kinds."""
    if n % 11 == 3:
        return None
    bad = n % 97 == 5
    texts = {
        "big": lambda: "12x" if bad else str((n * 7919) % 100000 - 50000),
        "dec": lambda: "%d.%02d" % ((n * 37) % 100000 - 500, n % 100),
        "dbl": lambda: "1e400" if bad else repr(n / 7.0 - 100),
        "txt": lambda: "" if n % 13 == 0 else "text %d %s" % (n, "\u00e9\u4e2d" * (n % 5)),
        "bin": lambda: "0aF" if bad else "%08x" % ((n * 2654435761) % 4294967296),
        "flag": lambda: "1" if n % 2 else "0",
        "day": lambda: str(n * 3 - 3000),
        "tod": lambda: "%d.%09d" % (n * 31 % 86400, n * 1234567 % 1000000000),
        "ntz": lambda: "%d.%09d" % (1600000000 + n * 3607, n * 7654321 % 1000000000),
        "ltz": lambda: "%d.%03d" % (1500000000 + n * 61, n % 1000),
        "tz": lambda: "%d.%03d %d" % (1500000000 + n * 61, n % 1000, 1440 + (n % 5) * 30 - 60),
        "var": lambda: '{"n": %d}' % n,
        "chr": lambda: "c%05d" % n,
        "arr": lambda: "[%d, %d]" % (n, -n),
    }
    return texts[kind]()


def rows():
    return [[cell(c["name"], n) for c in ROWTYPE] for n in range(ROWS)]


def sections(lines):
    """shape name -> its lines."""
    out, current = collections.OrderedDict(), None
    for line in lines:
        if line.startswith("shape="):
            current = out.setdefault(line[len("shape="):], [])
        elif current is not None:
            current.append(line)
    return out


class BlockFetch(EmulatorDriverCase):
    client_variable = "CX_E2E_BLOCK_FETCH_CLIENT"
    emulator_config = dict(EMULATOR_ACCOUNTS)

    def register(self, sql, bulk, custom_types):
        self.emulator.control("POST", "results", {
            "sql": sql, "rowtype": ROWTYPE, "rows": rows(), "inline_rows": 50, "chunk_rows": 75,
            "parameters": [{"name": "ODBC_USE_BULK_FETCHING", "value": bulk},
                           {"name": "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "value": custom_types},
                           {"name": "ODBC_TREAT_DECIMAL_AS_INT", "value": True},
                           {"name": "TIMESTAMP_NTZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF9"},
                           {"name": "TIMESTAMP_TZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM"}]})

    def read(self, sql, c_type, capacity, columns):
        lines = self.client("DSN=" + self.dsn, str(c_type), str(capacity), sql, columns)
        self.assertIn("connect rc=0", lines)
        return sections(lines)

    def compare(self, c_type, capacity, columns):
        """Bulk on and off agree in every shape, and every shape agrees with SQLGetData."""
        bulk = self.read("select bulk", c_type, capacity, columns)
        plain = self.read("select plain", c_type, capacity, columns)
        expected_rows = [line for line in plain["getdata"] if line.startswith("row=")]
        self.assertEqual(len(expected_rows), ROWS)
        self.assertEqual(list(bulk), list(plain))
        for shape in plain:
            if shape == "getdata":
                continue
            self.assertEqual(bulk[shape], plain[shape], shape)
            bound_rows = [line for line in plain[shape] if line.startswith("row=")]
            if bound_rows or plain[shape][:2] != ["fetch=-1 0", "states=07006"]:
                # (A pair without any conversion fails the bound fetch as a whole, where
                # SQLGetData fails each value.)
                self.assertEqual(bound_rows, expected_rows, shape)
        return bulk

    def compare_c_types(self, custom_types, names):
        self.register("select bulk", True, custom_types)
        self.register("select plain", False, custom_types)
        pairs = bulk_pairs()
        covered = set()
        for name in names:
            c_type, kit_code = C_TYPES[name]
            # The columns whose pair has a bulk converter, so that the block goes through them.
            columns = [i + 1 for i, c in enumerate(ROWTYPE)
                       if kit_code is None or (KIT_ROWS[c["name"]], kit_code) in pairs]
            for capacity in ((8, 200) if name in CUT_TYPES else (64,)):
                if columns:
                    with self.subTest(c_type=name, capacity=capacity):
                        self.compare(c_type, capacity, ",".join(map(str, columns)))
                        covered |= {(KIT_ROWS[ROWTYPE[i - 1]["name"]], kit_code) for i in columns}
            if name in FALLBACK_CHECKS:
                # With one column that has none, the whole block is read value by value.
                with self.subTest(c_type=name, columns="all"):
                    self.compare(c_type, 64, "all")
        kit_codes = {C_TYPES[name][1] for name in names}
        reachable = {(row, c) for row, c in pairs if row in set(KIT_ROWS.values()) and c in kit_codes}
        self.assertEqual(reachable - covered, set(), "every pair a result column reaches is read")

    def test_standard_types_into_text_and_bits(self):
        self.compare_c_types(False, GROUPS["text"])

    def test_standard_types_into_integers(self):
        self.compare_c_types(False, GROUPS["integers"])

    def test_standard_types_into_floats_dates_and_defaults(self):
        self.compare_c_types(False, GROUPS["floats and dates"])

    def test_standard_types_into_intervals(self):
        self.compare_c_types(False, GROUPS["intervals"])

    def test_driver_types_into_text_and_bits(self):
        self.compare_c_types(True, GROUPS["text"])

    def test_driver_types_into_integers(self):
        self.compare_c_types(True, GROUPS["integers"])

    def test_driver_types_into_floats_dates_and_defaults(self):
        self.compare_c_types(True, GROUPS["floats and dates"])

    def test_driver_types_into_intervals(self):
        self.compare_c_types(True, GROUPS["intervals"])

    def test_blocks_go_through_the_bulk_converters_only_when_the_result_says_so(self):
        logs = os.path.join(self.dir, "logs")
        os.mkdir(logs)
        self.set_driver_settings("LogLevel=6\nLogPath=%s\nDisableOCSPCheck=true\n" % logs)
        self.register("select bulk", True, True)
        self.register("select plain", False, True)
        for sql, bulk in (("select bulk", True), ("select plain", False)):
            with self.subTest(sql=sql):
                for name in os.listdir(logs):
                    os.remove(os.path.join(logs, name))
                self.read(sql, 1, 64, "all")
                text = ""
                for name in os.listdir(logs):
                    with open(os.path.join(logs, name), errors="replace") as f:
                        text += f.read()
                self.assertEqual(re.search(r"BulkFetch\W.*row count: \d+", text) is not None, bulk)
