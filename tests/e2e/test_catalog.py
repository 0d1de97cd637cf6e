"""The catalog functions through unixODBC against the emulator's SHOW commands: the rows, the
result columns, and the exact SHOW text each call sent (the emulator records how it understood
it, so an argument that changed the statement shows up as a different kind, pattern or scope)."""
import json
import unittest

import pyodbc_catalog
from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

QUOTED = 'Q"uo\\te%_\u00fc'    # a table name with a quote, a backslash, both wildcards and a non-ASCII letter

SEED = [
    "create table CUSTOMERS (ID integer primary key, NAME varchar(40), ACTIVE boolean, SEEN timestamp_ntz,"
    " BORN date, AT_TIME time(3), PIC binary(16), RATE double, DOC variant, CODE char(3), PRICE number(10,2),"
    " LTZ timestamp_ltz(3), TZ timestamp_tz, TAGS array, PROPS object)",
    "create table ORDERS (ID integer primary key, CUSTOMER_ID integer not null references CUSTOMERS(ID)"
    " on delete cascade, AMOUNT number(10,2), PLACED date)",
    "create view ACTIVE_CUSTOMERS as select ID, NAME from CUSTOMERS",
    "create table MY_T (A integer)",
    "create table MYXT (A integer)",
    'create table "%s" (B integer)' % QUOTED.replace('"', '""'),
    "attach ':memory:' as SALES",
    "create table SALES.REGIONS (CODE text primary key)",
]
TABLE_COLUMNS = ["table_cat", "table_schem", "table_name", "table_type", "remarks"]


def pattern_literal(pattern):
    """The single-quoted literal a pattern must become: quotes and backslashes doubled."""
    return "'" + pattern.replace("'", "''").replace("\\", "\\\\") + "'"


class CatalogCase(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=SEED, catalog={"databases": ["OTHER"]})

    def shows(self):
        return self.emulator.control("GET", "show-commands")["commands"]

    def call(self, function, **kwargs):
        """(column names, rows, the SHOW commands the call sent)."""
        before = len(self.shows())
        names, rows = self.on_connection(function, kwargs)
        return names, [tuple(row) for row in rows], self.shows()[before:]


class Tables(CatalogCase):
    def test_ordinary_calls_send_the_narrowest_show_and_deliver_its_rows(self):
        objects = "show objects /* ODBC:TableMetadataSource */ "
        cases = [
            # (arguments, SHOW text, (name, schema, type) of the rows)
            ({}, objects + "in account",
             {("ACTIVE_CUSTOMERS", "PUBLIC", "VIEW"), ("CUSTOMERS", "PUBLIC", "TABLE"), ("ORDERS", "PUBLIC", "TABLE"),
              ("MY_T", "PUBLIC", "TABLE"), ("MYXT", "PUBLIC", "TABLE"), (QUOTED, "PUBLIC", "TABLE"),
              ("REGIONS", "SALES", "TABLE")}),
            (dict(table="CUST%"), objects + "like 'CUST%' in account", {("CUSTOMERS", "PUBLIC", "TABLE")}),
            (dict(table="%"), objects + "in account", None),
            (dict(table="MY_T"), objects + "like 'MY_T' in account",
             {("MY_T", "PUBLIC", "TABLE"), ("MYXT", "PUBLIC", "TABLE")}),
            (dict(table="MY\\_T"), objects + "like 'MY\\\\_T' in account", {("MY_T", "PUBLIC", "TABLE")}),
            (dict(catalog="DB", schema="SALES"), objects + 'in schema "DB"."SALES"', {("REGIONS", "SALES", "TABLE")}),
            (dict(catalog="DB", schema="SAL%"), objects + 'in database "DB"', {("REGIONS", "SALES", "TABLE")}),
            (dict(tableType="VIEW"), "show views /* ODBC:TableMetadataSource */ in account",
             {("ACTIVE_CUSTOMERS", "PUBLIC", "VIEW")}),
            (dict(tableType="'TABLE'", table="ORD%"), "show tables /* ODBC:TableMetadataSource */ like 'ORD%' in account",
             {("ORDERS", "PUBLIC", "TABLE")}),
            (dict(tableType="TABLE, VIEW", table="ACT%"), objects + "like 'ACT%' in account",
             {("ACTIVE_CUSTOMERS", "PUBLIC", "VIEW")}),
            (dict(tableType="SYSTEM TABLE"), None, set()),
            (dict(catalog="DB", schema="NOPE"), objects + 'in schema "DB"."NOPE"', set()),
            (dict(table="NO_SUCH%"), objects + "like 'NO_SUCH%' in account", set()),
        ]
        for arguments, show, expected in cases:
            with self.subTest(arguments=arguments):
                names, rows, sent = self.call(pyodbc_catalog.tables, **arguments)
                self.assertEqual(names, TABLE_COLUMNS)
                self.assertEqual([s["sql"] for s in sent], [show] if show else [])
                if expected is not None:
                    self.assertEqual({(r[2], r[1], r[3]) for r in rows}, expected)
                    self.assertTrue(all(r[0] == "DB" and r[4] == "comment on " + r[2] for r in rows), rows)

    def test_arguments_with_quotes_backslashes_and_sql_cannot_change_the_command(self):
        escaped = QUOTED.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
        cases = [
            (escaped, {QUOTED}),
            ("ORD\\", set()),                                       # a trailing backslash
            ("x' in account; drop table CUSTOMERS; --", set()),
            ("x\\' in account --", set()),
            ("%\u00fc", {QUOTED}),
        ]
        for pattern, expected in cases:
            with self.subTest(pattern=pattern):
                _, rows, sent = self.call(pyodbc_catalog.tables, table=pattern)
                self.assertEqual([s["sql"] for s in sent],
                                 ["show objects /* ODBC:TableMetadataSource */ like %s in account"
                                  % pattern_literal(pattern)])
                self.assertEqual((sent[0]["kind"], sent[0]["pattern"], sent[0]["scope"]),
                                 ("objects", pattern, [None, None, None]))
                self.assertEqual({r[2] for r in rows}, expected)
        _, rows, _ = self.call(pyodbc_catalog.tables, table="CUSTOMERS")
        self.assertEqual(len(rows), 1, "the table is still there")

    def test_a_schema_name_with_a_quote_stays_inside_its_quotes(self):
        _, rows, sent = self.call(pyodbc_catalog.tables, catalog="DB", schema='A"."B')
        self.assertEqual(sent[0]["sql"], 'show objects /* ODBC:TableMetadataSource */ in schema "DB"."A"".""B"')
        self.assertEqual(sent[0]["scope"], ["DB", 'A"."B', None])
        self.assertEqual(rows, [])

    def test_the_enumerations(self):
        cases = [
            (dict(catalog="%", schema="", table=""), ["show databases in account"], 0, ["DB", "OTHER"]),
            (dict(catalog="", schema="%", table=""), ["show schemas in account"], 1, ["PUBLIC", "SALES"]),
            (dict(catalog="", schema="", table="", tableType="%"), [], 3, ["TABLE", "SYSTEM TABLE", "VIEW"]),
        ]
        for arguments, shows, column, values in cases:
            with self.subTest(arguments=arguments):
                names, rows, sent = self.call(pyodbc_catalog.tables, **arguments)
                self.assertEqual(names, TABLE_COLUMNS)
                self.assertEqual([s["sql"] for s in sent], shows)
                self.assertEqual([r[column] for r in rows], values)
                self.assertTrue(all(v is None for r in rows for i, v in enumerate(r) if i != column), rows)


class Columns(CatalogCase):
    def test_every_service_type_and_the_standard_columns(self):
        names, rows, sent = self.call(pyodbc_catalog.columns, catalog="DB", schema="PUBLIC", table="CUSTOMERS")
        self.assertEqual(names[:4] + names[-6:], ["table_cat", "table_schem", "table_name", "column_name",
                                                  "sql_data_type", "sql_datetime_sub", "char_octet_length",
                                                  "ordinal_position", "is_nullable"][:4] +
                         ["column_def", "sql_data_type", "sql_datetime_sub", "char_octet_length",
                          "ordinal_position", "is_nullable"])
        self.assertEqual(len(names), 18)
        self.assertEqual([s["sql"] for s in sent],
                         ['show /* ODBC:ColumnMetadataSource */ columns in table "DB"."PUBLIC"."CUSTOMERS"'])
        index = {name: i for i, name in enumerate(names)}
        picked = [tuple(row[index[c]] for c in ("column_name", "data_type", "type_name", "column_size",
                                                 "decimal_digits", "num_prec_radix", "nullable", "sql_data_type",
                                                 "sql_datetime_sub", "char_octet_length", "ordinal_position",
                                                 "is_nullable"))
                  for row in rows]
        self.assertEqual(picked, [
            ("ID", 3, "DECIMAL", 38, 0, 10, 0, 3, None, None, 1, "NO"),
            ("NAME", 12, "VARCHAR", 40, 0, None, 1, 12, None, 160, 2, "YES"),
            ("ACTIVE", -7, "BOOLEAN", 1, 0, None, 1, -7, None, None, 3, "YES"),
            ("SEEN", 93, "TIMESTAMP", 35, 9, None, 1, 9, 3, None, 4, "YES"),
            ("BORN", 91, "DATE", 10, 0, None, 1, 9, 1, None, 5, "YES"),
            ("AT_TIME", 92, "TIME", 18, 3, None, 1, 9, 2, None, 6, "YES"),
            ("PIC", -2, "BINARY", 16, 0, None, 1, -2, None, 16, 7, "YES"),
            ("RATE", 8, "DOUBLE", 38, 0, 10, 1, 8, None, None, 8, "YES"),
            ("DOC", 12, "VARIANT", 16777216, 0, None, 1, 12, None, 16777216, 9, "YES"),
            ("CODE", 12, "VARCHAR", 3, 0, None, 1, 12, None, 12, 10, "YES"),
            ("PRICE", 3, "DECIMAL", 10, 2, 10, 1, 3, None, None, 11, "YES"),
            ("LTZ", 93, "TIMESTAMP", 35, 3, None, 1, 9, 3, None, 12, "YES"),
            ("TZ", 93, "TIMESTAMP", 35, 9, None, 1, 9, 3, None, 13, "YES"),
            ("TAGS", 12, "ARRAY", 16777216, 0, None, 1, 12, None, 16777216, 14, "YES"),
            ("PROPS", 12, "STRUCT", 16777216, 0, None, 1, 12, None, 16777216, 15, "YES"),
        ])
        self.assertTrue(all(row[index["column_def"]] == "" and row[index["table_cat"]] == "DB" for row in rows))

    def test_a_column_pattern_keeps_the_tables_ordinal_positions(self):
        _, rows, sent = self.call(pyodbc_catalog.columns, catalog="DB", schema="PUBLIC", table="ORDERS",
                                  column="AMO%")
        self.assertEqual([s["sql"] for s in sent],
                         ['show /* ODBC:ColumnMetadataSource */ columns in table "DB"."PUBLIC"."ORDERS"'])
        self.assertEqual([(r[3], r[16]) for r in rows], [("AMOUNT", 3)])

    def test_scopes_and_nothing_found(self):
        show = "show /* ODBC:ColumnMetadataSource */ columns in "
        cases = [
            (dict(table="ORDERS"), show + "account", 4),
            (dict(catalog="DB", schema="SAL%", table="REGIONS"), show + 'database "DB"', 1),
            (dict(catalog="DB", schema="PUBLIC", table="ORD%"), show + 'schema "DB"."PUBLIC"', 4),
            (dict(catalog="DB", schema="PUBLIC", table="MY\\_T"), show + 'table "DB"."PUBLIC"."MY_T"', 1),
            (dict(catalog="DB", schema="PUBLIC", table="NOPE"), show + 'table "DB"."PUBLIC"."NOPE"', 0),
            (dict(catalog="NOPE"), show + 'database "NOPE"', 0),
            (dict(catalog="DB", schema="PUBLIC", table=QUOTED.replace("%", "\\%").replace("_", "\\_")),
             show + 'table "DB"."PUBLIC"."%s"' % QUOTED.replace('"', '""'), 1),
        ]
        for arguments, text, count in cases:
            with self.subTest(arguments=arguments):
                _, rows, sent = self.call(pyodbc_catalog.columns, **arguments)
                self.assertEqual([s["sql"] for s in sent], [text])
                self.assertEqual(len(rows), count, rows)
                self.assertEqual([r[16] for r in rows], list(range(1, count + 1)))


class Keys(CatalogCase):
    def test_primary_keys(self):
        show = "show primary keys /* ODBC:PrimaryKeysMetadataSource */ in "
        cases = [
            (dict(table="ORDERS", catalog="DB", schema="PUBLIC"), show + 'table "DB"."PUBLIC"."ORDERS"',
             [("DB", "PUBLIC", "ORDERS", "ID", 1, "PK_ORDERS")]),
            (dict(table="REGIONS"), show + "account", [("DB", "SALES", "REGIONS", "CODE", 1, "PK_REGIONS")]),
            (dict(table="REGIONS", catalog="DB"), show + 'database "DB"',
             [("DB", "SALES", "REGIONS", "CODE", 1, "PK_REGIONS")]),
            (dict(table=QUOTED, catalog="DB", schema="PUBLIC"),
             show + 'table "DB"."PUBLIC"."%s"' % QUOTED.replace('"', '""'), []),
            (dict(table="NOPE", catalog="DB", schema="PUBLIC"), show + 'table "DB"."PUBLIC"."NOPE"', []),
        ]
        for arguments, text, expected in cases:
            with self.subTest(arguments=arguments):
                names, rows, sent = self.call(pyodbc_catalog.primary_keys, **arguments)
                self.assertEqual(names, ["table_cat", "table_schem", "table_name", "column_name", "key_seq",
                                         "pk_name"])
                self.assertEqual([s["sql"] for s in sent], [text])
                self.assertEqual(rows, expected)

    def test_foreign_keys_from_both_sides(self):
        row = ("DB", "PUBLIC", "CUSTOMERS", "ID", "DB", "PUBLIC", "ORDERS", "CUSTOMER_ID", 1, 3, 0, "FK_ORDERS_0",
               "PK_CUSTOMERS", 7)
        show = "show exported keys /* ODBC:ForeignKeysMetadataSource */ in "
        cases = [
            (dict(table="CUSTOMERS", catalog="DB", schema="PUBLIC"), show + 'table "DB"."PUBLIC"."CUSTOMERS"', [row]),
            (dict(foreignTable="ORDERS"), show + "account", [row]),
            (dict(foreignTable="CUSTOMERS"), show + "account", []),
            (dict(table="ORDERS", catalog="DB", schema="PUBLIC"), show + 'table "DB"."PUBLIC"."ORDERS"', []),
        ]
        for arguments, text, expected in cases:
            with self.subTest(arguments=arguments):
                names, rows, sent = self.call(pyodbc_catalog.foreign_keys, **arguments)
                self.assertEqual(len(names), 14)
                self.assertEqual([s["sql"] for s in sent], [text])
                self.assertEqual(rows, expected)

    def test_unknown_rule_and_deferrability_texts_are_null_not_cascade(self):
        sql = 'show exported keys /* ODBC:ForeignKeysMetadataSource */ in table "DB"."PUBLIC"."P"'
        cells = ["x", "DB", "PUBLIC", "P", "ID", "DB", "PUBLIC", "C", "P_ID", "1"]
        rowtype = [{"name": "c%d" % i, "type": "text", "length": 100, "byteLength": 400, "nullable": True}
                   for i in range(16)]
        rows = [cells + ["set null", "SET DEFAULT", "FK", "PK", "", ""],
                cells[:9] + ["2", "RESTRICT", "SET NULL", "FK", "PK", "INITIALLY DEFERRED", ""]]
        self.emulator.control("POST", "results", {"sql": sql, "rowtype": rowtype, "rowset": rows,
                                                  "returned": 2, "statementTypeId": 0x4400})
        _, got, _ = self.call(pyodbc_catalog.foreign_keys, table="P", catalog="DB", schema="PUBLIC")
        self.assertEqual([(r[8], r[9], r[10], r[13]) for r in got], [(1, None, 4, None), (2, 1, 2, 5)])


class Browsing(CatalogCase):
    def test_isql_help_lists_tables_and_the_columns_of_one(self):
        out = self.isql(self.dsn, "help")
        for name in ("CUSTOMERS", "ORDERS", "ACTIVE_CUSTOMERS", "REGIONS"):
            self.assertIn(name, out)
        out = self.isql(self.dsn, "help ORDERS")
        for name in ("CUSTOMER_ID", "AMOUNT", "PLACED", "DECIMAL", "DATE"):
            self.assertIn(name, out)
        self.assertNotIn("AT_TIME", out)
        kinds = [s["kind"] for s in self.shows()]
        self.assertIn("columns", kinds)
        self.assertTrue({"objects", "tables"} & set(kinds), kinds)

    def test_type_info_sends_nothing(self):
        before = len(self.emulator.requests("/queries/v1/query-request"))
        names, rows = self.on_connection(pyodbc_catalog.type_info)
        self.assertEqual(names[:3], ["type_name", "data_type", "column_size"])
        self.assertIn(("DECIMAL", 3), [(r[0], r[1]) for r in rows])
        self.assertEqual(len(self.emulator.requests("/queries/v1/query-request")), before)


class FromCClient(CatalogCase):
    """ODBC 2 result columns and SQL_ATTR_METADATA_ID, which pyodbc cannot set."""

    client_variable = "CX_E2E_CATALOG_CLIENT"

    def run_client(self, version, metadata_id, function, *arguments):
        """(rc line, [(column name, SQL type)], [row values], the SHOW texts sent)."""
        before = len(self.shows())
        lines = self.client(str(version), str(metadata_id), "DSN=" + self.dsn, function, *arguments)
        rc = [line for line in lines if line.startswith(function + " rc=")]
        columns = [tuple(line[4:].rsplit("|", 1)) for line in lines if line.startswith("col=")]
        rows = [line[4:].split("|") for line in lines if line.startswith("row=")]
        return rc, [(name, int(kind)) for name, kind in columns], rows, [c["sql"] for c in self.shows()[before:]]

    def test_odbc2_names_and_date_codes(self):
        rc, columns, rows, sent = self.run_client(2, 0, "tables", "DB", "PUBLIC", "ORDERS", "-")
        self.assertEqual(rc, ["tables rc=0"])
        self.assertEqual([c[0] for c in columns], ["TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE",
                                                   "REMARKS"])
        self.assertEqual(rows, [["DB", "PUBLIC", "ORDERS", "TABLE", "comment on ORDERS"]])
        self.assertEqual(sent, ['show objects /* ODBC:TableMetadataSource */ like \'ORDERS\' in schema "DB"."PUBLIC"'])
        for version, names, date_type in ((2, ("PRECISION", "LENGTH", "SCALE", "RADIX"), "9"),
                                          (3, ("COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX"),
                                           "91")):
            with self.subTest(version=version):
                rc, columns, rows, _ = self.run_client(version, 0, "columns", "DB", "PUBLIC", "ORDERS", "PLACED")
                self.assertEqual(rc, ["columns rc=0"])
                self.assertEqual(tuple(c[0] for c in columns[6:10]), names)
                self.assertEqual(len(columns), 18)
                self.assertEqual([(r[3], r[4], r[13], r[14], r[16]) for r in rows],
                                 [("PLACED", date_type, "9", "1", "4")])

    def test_metadata_id_makes_arguments_identifiers(self):
        cases = [
            # (METADATA_ID, table argument, SHOW text sent, table names returned)
            (0, "MY_T", "show objects /* ODBC:TableMetadataSource */ like 'MY_T' in account", ["MY_T", "MYXT"]),
            (1, "MY_T", "show objects /* ODBC:TableMetadataSource */ like 'MY\\\\_T' in account", ["MY_T"]),
            (1, "my_t", "show objects /* ODBC:TableMetadataSource */ like 'MY\\\\_T' in account", ["MY_T"]),
            (1, '"my_t"', "show objects /* ODBC:TableMetadataSource */ like 'my\\\\_t' in account", []),
        ]
        for metadata_id, table, text, names in cases:
            with self.subTest(metadata_id=metadata_id, table=table):
                rc, _, rows, sent = self.run_client(3, metadata_id, "tables", "-", "PUBLIC", table, "-")
                self.assertEqual(rc, ["tables rc=0"])
                self.assertEqual(sent, [text])
                self.assertEqual(sorted(r[2] for r in rows), sorted(names))
        rc, _, _, sent = self.run_client(3, 1, "tables", "-", "-", "MY_T", "-")
        self.assertEqual(rc, ["tables rc=-1"], "a null schema is refused while the arguments are identifiers")
        self.assertEqual(sent, [])


class ConnectionContext(CatalogCase):
    """With CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX a null catalog (and schema) argument
    means the session's current database (and schema)."""

    emulator_config = dict(CatalogCase.emulator_config, accounts={"testacct": {"users": {"alice": {
        "password": "Alice-Secret-7q", "database": "DB", "schema": "SALES",
        "parameters": [{"name": "CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", "value": True}]}}}})

    def test_null_catalog_and_schema_take_the_current_ones(self):
        cases = [
            (pyodbc_catalog.tables, {}, 'show objects /* ODBC:TableMetadataSource */ in schema "DB"."SALES"',
             ["REGIONS"]),
            (pyodbc_catalog.tables, dict(schema="PUBLIC", table="ORD%"),
             'show objects /* ODBC:TableMetadataSource */ like \'ORD%\' in schema "DB"."PUBLIC"', ["ORDERS"]),
            (pyodbc_catalog.tables, dict(catalog="DB"), 'show objects /* ODBC:TableMetadataSource */ in database "DB"',
             None),
            (pyodbc_catalog.columns, dict(table="REGIONS"),
             'show /* ODBC:ColumnMetadataSource */ columns in table "DB"."SALES"."REGIONS"', ["REGIONS"]),
            (pyodbc_catalog.primary_keys, dict(table="REGIONS"),
             'show primary keys /* ODBC:PrimaryKeysMetadataSource */ in table "DB"."SALES"."REGIONS"', ["REGIONS"]),
        ]
        for function, arguments, text, tables in cases:
            with self.subTest(function=function.__name__, arguments=arguments):
                _, rows, sent = self.call(function, **arguments)
                self.assertEqual([s["sql"] for s in sent], [text])
                if tables is not None:
                    self.assertEqual(sorted({r[2] for r in rows}), tables)


class CustomTypes(CatalogCase):
    """With ODBC_USE_CUSTOM_SQL_DATA_TYPES the columns carry the driver's own types."""

    emulator_config = dict(CatalogCase.emulator_config, accounts={"testacct": {"users": {"alice": {
        "password": "Alice-Secret-7q", "database": "DB", "schema": "PUBLIC",
        "parameters": [{"name": "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "value": True}]}}}})

    def test_driver_types_with_their_codes(self):
        names, rows, _ = self.call(pyodbc_catalog.columns, catalog="DB", schema="PUBLIC", table="CUSTOMERS")
        index = {name: i for i, name in enumerate(names)}
        picked = {row[3]: tuple(row[index[c]] for c in ("data_type", "type_name", "sql_data_type", "sql_datetime_sub",
                                                         "char_octet_length"))
                  for row in rows}
        self.assertEqual(picked["SEEN"], (2002, "TIMESTAMP_NTZ", 2002, 3, None))
        self.assertEqual(picked["LTZ"], (2000, "TIMESTAMP_LTZ", 2000, 3, None))
        self.assertEqual(picked["TZ"], (2001, "TIMESTAMP_TZ", 2001, 3, None))
        self.assertEqual(picked["TAGS"], (2003, "ARRAY", 2003, None, 16777216))
        self.assertEqual(picked["PROPS"], (2004, "STRUCT", 2004, None, 16777216))
        self.assertEqual(picked["DOC"], (2005, "VARIANT", 2005, None, 16777216))
        self.assertEqual(picked["BORN"], (91, "DATE", 9, 1, None))


if __name__ == "__main__":
    unittest.main()
