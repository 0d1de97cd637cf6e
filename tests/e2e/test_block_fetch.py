"""Block fetch through the driver manager, bulk converters on and off, against SQLGetData of the
same rows: for every C type an application can bind and for a chunked result with a column of
every service type (NULLs, empty and cut texts, cells that are no value of their type), the
buffers, indicators, row statuses, return codes and SQLSTATEs must be the same."""
import collections

from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

ROWS = 2500

# ODBC numbers of the C types, by name.
C_TYPES = collections.OrderedDict([
    ("CHAR", 1), ("WCHAR", -8), ("BIT", -7), ("BINARY", -2), ("NUMERIC", 2), ("STINYINT", -26),
    ("UTINYINT", -28), ("TINYINT", -6), ("SBIGINT", -25), ("UBIGINT", -27), ("SSHORT", -15),
    ("USHORT", -17), ("SHORT", 5), ("SLONG", -16), ("ULONG", -18), ("LONG", 4), ("FLOAT", 7),
    ("DOUBLE", 8), ("TYPE_DATE", 91), ("TYPE_TIME", 92), ("TYPE_TIMESTAMP", 93), ("GUID", -11),
    ("DEFAULT", 99)] + [("INTERVAL_%d" % n, 100 + n) for n in range(1, 14)])


def column(name, kind, **members):
    entry = {"name": name, "database": "", "schema": "", "table": "", "nullable": True, "type": kind,
             "length": None, "byteLength": None, "precision": None, "scale": None, "collation": None}
    entry.update(members)
    return entry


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
]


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
            "sql": sql, "rowtype": ROWTYPE, "rows": rows(), "inline_rows": 150, "chunk_rows": 700,
            "parameters": [{"name": "ODBC_USE_BULK_FETCHING", "value": bulk},
                           {"name": "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "value": custom_types},
                           {"name": "TIMESTAMP_NTZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF9"},
                           {"name": "TIMESTAMP_TZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM"}]})

    def read(self, sql, c_type, capacity):
        lines = self.client("DSN=" + self.dsn, str(c_type), str(capacity), sql)
        self.assertIn("connect rc=0", lines)
        return sections(lines)

    def compare_every_c_type(self, custom_types):
        self.register("select bulk", True, custom_types)
        self.register("select plain", False, custom_types)
        bulk_rows_seen = 0
        for name, c_type in C_TYPES.items():
            for capacity in ((8, 200) if name in ("CHAR", "WCHAR", "BINARY", "DEFAULT") else (64,)):
                with self.subTest(c_type=name, capacity=capacity):
                    bulk = self.read("select bulk", c_type, capacity)
                    plain = self.read("select plain", c_type, capacity)
                    expected_rows = [line for line in plain["getdata"] if line.startswith("row=")]
                    self.assertEqual(len(expected_rows), ROWS)
                    for shape in plain:
                        if shape == "getdata":
                            continue
                        # Same return codes, row counts, SQLSTATEs and rows with and without bulk.
                        self.assertEqual(bulk[shape], plain[shape], shape)
                        self.assertEqual([l for l in plain[shape] if l.startswith("row=")], expected_rows, shape)
                    bulk_rows_seen += sum(1 for l in bulk["column1000"] if l.startswith("row="))
        self.assertEqual(bulk_rows_seen, ROWS * sum(2 if n in ("CHAR", "WCHAR", "BINARY", "DEFAULT") else 1
                                                    for n in C_TYPES))

    def test_standard_types(self):
        self.compare_every_c_type(custom_types=False)

    def test_driver_types(self):
        self.compare_every_c_type(custom_types=True)
