"""Self-tests of the emulator's query endpoints and result chunks."""

import gzip
import http.server
import json
import os
import sys
import threading
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))

from emulator_fixture import EmulatorCase  # noqa: E402

ACCOUNTS = {"acct": {"users": {"u": {"password": "p", "database": "DB", "schema": "S"}}}}
CONFIG = {
    "accounts": ACCOUNTS,
    "sql": ["create table t (id integer primary key, name text, score real, raw blob)",
            "insert into t values (1, 'one', 1.5, x'0aff'), (2, null, 2.0, null)",
            "create table big (n integer)",
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2500) "
            "insert into big select x from c",
            "create table typed (a number(38,2), n number(10) not null, i integer, r double, "
            "v varchar(10), s string, c char, b binary(8), o boolean, d date, tm time(3), "
            "ts timestamp, ltz timestamp_ltz(6), tz timestamp_tz, var variant, obj object, "
            "arr array)",
            "insert into typed (n) values (1)",
            "create table bound (k integer, d date, t time(9), ts timestamp_ntz(9), b binary, "
            "o boolean, f number(10,2), r double, s varchar)"],
    "query": {"inline_rows": 1000, "chunk_rows": 700, "hold_seconds": 0.2},
}
SSE_HEADERS = ("x-amz-server-side-encryption-customer-algorithm",
               "x-amz-server-side-encryption-customer-key")
ROWTYPE = [{"name": "A", "type": "text"}, {"name": "B", "type": "fixed"}]


class QueryCase(EmulatorCase):
    """Logs in before every test and talks to the query endpoints as the driver does."""

    options = {"config": CONFIG}

    def setUp(self):
        super().setUp()
        self.login()

    def login(self):
        data = self.post("/session/v1/login-request", {"data": {
            "ACCOUNT_NAME": "acct", "LOGIN_NAME": "u", "PASSWORD": "p"}})["data"]
        self.token, self.master = data["token"], data["masterToken"]

    def send(self, method, path, body=None, headers=None, token=None, conn=None):
        headers = dict(headers or {})
        if token:
            headers["Authorization"] = 'Caldrix Token="%s"' % token
        conn = conn or self.conn
        conn.request(method, path, body=body, headers=headers)
        reply = conn.getresponse()
        return reply.status, dict(reply.getheaders()), reply.read()

    def post(self, path, body, token=None):
        status, _, raw = self.send("POST", path, json.dumps(body).encode(),
                                   {"Content-Type": "application/json"}, token)
        self.assertEqual(status, 200, raw)
        return json.loads(raw)

    def query(self, sql, request_id="rq1", **members):
        body = dict({"sqlText": sql, "describeOnly": False, "sequenceId": 1, "bindings": None},
                    **members)
        status, _, raw = self.send("POST", "/queries/v1/query-request?requestId=" + request_id,
                                   gzip.compress(json.dumps(body).encode()),
                                   {"Content-Type": "application/json",
                                    "content-encoding": "gzip"}, self.token)
        self.assertEqual(status, 200, raw)
        return json.loads(raw)

    def data(self, sql, **members):
        reply = self.query(sql, **members)
        self.assertTrue(reply["success"], (sql, reply))
        return reply["data"]

    def poll(self, url, conn=None):
        status, _, raw = self.send("GET", url + "?requestId=p&request_guid=g", token=self.token,
                                   conn=conn)
        self.assertEqual(status, 200, raw)
        return json.loads(raw)

    def renew(self):
        reply = self.post("/session/token-request", {"data": {"oldSessionToken": self.token,
                                                              "requestType": 0}}, self.master)
        self.assertTrue(reply["success"], reply)
        self.token = reply["data"]["sessionToken"]

    def get_chunk(self, url, headers):
        path = urllib.parse.urlsplit(url)
        return self.send("GET", path.path + "?" + path.query, headers=headers)

    def all_rows(self, data):
        """The inline rows and those of every chunk, in order, checking each chunk's size."""
        rows = list(data["rowset"])
        headers = data.get("chunkHeaders") or dict(zip(SSE_HEADERS, ("AES256", data.get("qrmk"))))
        for chunk in data.get("chunks", []):
            status, reply_headers, body = self.get_chunk(chunk["url"], headers)
            self.assertEqual(status, 200)
            if reply_headers.get("Content-Encoding") == "gzip":
                body = gzip.decompress(body)
            self.assertEqual(len(body), chunk["uncompressedSize"])
            parsed = json.loads(b"[" + body + b"]")
            self.assertEqual(len(parsed), chunk["rowCount"])
            rows += parsed
        self.assertEqual(len(rows), data["returned"])
        return rows


def described(entry):
    return (entry["type"], entry["precision"], entry["scale"], entry["length"],
            entry["byteLength"], entry["nullable"])


class Queries(QueryCase):
    def test_select_gives_rowtype_and_text_cells(self):
        data = self.data("select id, name, score, raw from t order by id")
        self.assertEqual([(c["name"], c["type"]) for c in data["rowtype"]],
                         [("id", "fixed"), ("name", "text"), ("score", "real"), ("raw", "binary")])
        self.assertEqual(data["rowset"], [["1", "one", "1.5", "0AFF"], ["2", None, "2.0", None]])
        self.assertEqual((data["returned"], data["statementTypeId"]), (2, 0x1000))
        self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"]), ("DB", "S"))
        self.assertTrue(data["queryId"])
        formats = {p["name"]: p["value"] for p in data["parameters"]}
        self.assertEqual(formats["DATE_OUTPUT_FORMAT"], "YYYY-MM-DD")

    def test_bindings_and_dml_counts(self):
        data = self.data("insert into t (id, name) values (?, ?)",
                         bindings={"1": {"type": "FIXED", "value": ["10", "11", "12"]},
                                   "2": {"type": "TEXT", "value": ["a", None, "c"]}})
        self.assertEqual(data["rowset"], [["3"]])
        self.assertEqual(data["rowtype"][0]["name"], "number of rows inserted")
        self.assertEqual((data["statementTypeId"], data["numberOfBinds"]), (0x3000, 2))
        data = self.data("update t set name = 'z' where id >= ?",
                         bindings={"1": {"type": "FIXED", "value": ["11", "12"]}})
        self.assertEqual((data["rowtype"][0]["name"], data["rowset"]),
                         ("number of rows updated", [["3"]]))   # 2 + 1, summed over the runs
        data = self.data("select name from t where id = ?",
                         bindings={"1": {"type": "FIXED", "value": "12"}})
        self.assertEqual(data["rowset"], [["z"]])
        data = self.data("delete from t where id > 2")
        self.assertEqual((data["rowtype"][0]["name"], data["rowset"]),
                         ("number of rows deleted", [["3"]]))

    def test_ddl_replies_with_a_status(self):
        for sql in ("create table fresh (a integer)", "create or replace table fresh (b text)",
                    "drop table fresh"):
            data = self.data(sql)
            self.assertEqual((data["statementTypeId"], data["rowset"]),
                             (0x6000, [["Statement executed successfully."]]), sql)
        self.assertEqual(self.query("select * from fresh")["data"]["sqlState"], "42S02")

    def test_session_commands_change_the_session_only(self):
        for sql in ("commit", "ROLLBACK;"):
            data = self.data(sql)
            self.assertEqual(data["rowset"], [["Statement executed successfully."]])
        data = self.data("alter session set autocommit = false")
        self.assertIn({"name": "AUTOCOMMIT", "value": False}, data["parameters"])
        cases = (("use other", ("OTHER", "S")), ('use "Mixed"."Sch""ema"', ("Mixed", 'Sch"ema')),
                 ('use "X; drop table t"', ("X; drop table t", 'Sch"ema')))
        for sql, (database, schema) in cases:
            data = self.data(sql)
            self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"]),
                             (database, schema), sql)
        for sql in ("use X; drop table t", "use a.b.c", 'use "open'):
            reply = self.query(sql)
            self.assertFalse(reply["success"], sql)
            self.assertEqual(reply["data"]["sqlState"], "42000", sql)
        self.assertEqual(self.data("select count(*) from t")["rowset"], [["2"]])

    def test_expired_session_and_missing_token(self):
        self.emu.control("POST", "expire-session", {})
        self.assertEqual(self.query("select 1")["code"], "390112")
        self.token = None
        self.assertEqual(self.query("select 1")["code"], "390111")

    def test_large_result_comes_in_chunks(self):
        data = self.data("select n from big order by n")
        self.assertEqual((data["returned"], data["total"], len(data["rowset"])), (2500, 2500, 1000))
        self.assertEqual([c["rowCount"] for c in data["chunks"]], [700, 700, 100])
        self.assertEqual([int(r[0]) for r in self.all_rows(data)], list(range(1, 2501)))

    def test_injected_query_error(self):
        self.emu.control("POST", "query-error", {"sql": "show tables", "code": "002043",
                                                 "sqlState": "02000", "message": "none"})
        reply = self.query("show tables")
        self.assertEqual((reply["code"], reply["message"], reply["data"]["sqlState"]),
                         ("002043", "none", "02000"))
        self.assertTrue(reply["data"]["queryId"])
        self.assertEqual(self.query("show tables")["data"]["sqlState"], "42000")  # once only


class ColumnTypes(QueryCase):
    def test_declared_types_give_the_rowtype(self):
        expected = {
            "a": ("fixed", 38, 2, None, None, True), "n": ("fixed", 10, 0, None, None, False),
            "i": ("fixed", 38, 0, None, None, True), "r": ("real", None, None, None, None, True),
            "v": ("text", None, None, 10, 40, True),
            "s": ("text", None, None, 16777216, 16777216, True),
            "c": ("text", None, None, 1, 4, True), "b": ("binary", None, None, 8, 8, True),
            "o": ("boolean", None, None, None, None, True),
            "d": ("date", None, None, None, None, True), "tm": ("time", 0, 3, None, None, True),
            "ts": ("timestamp_ntz", 0, 9, None, None, True),
            "ltz": ("timestamp_ltz", 0, 6, None, None, True),
            "tz": ("timestamp_tz", 0, 9, None, None, True),
            "var": ("variant", None, None, 16777216, 16777216, True),
            "obj": ("object", None, None, 16777216, 16777216, True),
            "arr": ("array", None, None, 16777216, 16777216, True),
        }
        for describe_only in (False, True):
            data = self.data("select * from typed", describeOnly=describe_only)
            self.assertEqual({c["name"]: described(c) for c in data["rowtype"]}, expected)
            for entry in data["rowtype"]:
                self.assertEqual(entry["collation"], None)

    def test_types_through_aliases_joins_casts_and_values(self):
        cases = [
            ("select q.a as x from (select a from typed) q", "x", ("fixed", 38, 2)),
            ("select t2.ts from typed t1 join typed t2 on t1.n = t2.n", "ts",
             ("timestamp_ntz", 0, 9)),
            ("select n::number(5,1) from typed", "n::number(5,1)", ("fixed", 5, 1)),
            ("select cast(n as varchar(3)) as v3 from typed", "v3", ("text", None, None)),
            ("select d::timestamp_tz(3) from typed", "d::timestamp_tz(3)",
             ("timestamp_tz", 0, 3)),
            ("select to_date('2024-01-01') x", "x", ("date", None, None)),
            ("select parse_json('[1]') j", "j", ("variant", None, None)),
            ("select current_timestamp", "current_timestamp", ("timestamp_ltz", 0, 9)),
            ("select n::text::boolean from typed", "n::text::boolean", ("boolean", None, None)),
            ("select 1 + 1", "1 + 1", ("fixed", 38, 0)),
            ("select 1.5 as f", "f", ("real", None, None)),
            ("select 'x' as s", "s", ("text", None, None)),
            ("select x'00' as b", "b", ("binary", None, None)),
            ("select null as z", "z", ("text", None, None)),
        ]
        for sql, name, kind in cases:
            (entry,) = self.data(sql)["rowtype"]
            self.assertEqual((entry["name"], entry["type"], entry["precision"], entry["scale"]),
                             (name,) + kind, sql)

    def test_star_keeps_the_types_around_it(self):
        data = self.data("select 1 as first, *, d::text as last from typed")
        kinds = [c["type"] for c in data["rowtype"]]
        self.assertEqual((kinds[0], kinds[1], kinds[-2], kinds[-1]),
                         ("fixed", "fixed", "array", "text"))
        self.assertEqual(len(kinds), 19)

    def test_cells_in_the_service_encodings(self):
        cases = [
            ("cast(1.5 as number(10,2))", "1.50"), ("cast(-7 as number(10,3))", "-7.000"),
            ("cast('0.125' as number(10,2))", "0.13"), ("'12'::number", "12"),
            ("cast(2.5 as double)", "2.5"), ("1e300::float", "1e+300"),
            ("'x\u00e9\U0001F600'::varchar", "x\u00e9\U0001F600"),
            ("x'00ff'::binary", "00FF"), ("'0aff'::binary", "0AFF"),
            ("true::boolean", "1"), ("'no'::boolean", "0"), ("to_boolean('YES')", "1"),
            ("'2024-01-02'::date", "19724"), ("'1969-12-31'::date", "-1"),
            ("'0001-01-01'::date", "-719162"), ("'2024-01-02 23:59:59'::date", "19724"),
            ("'01:02:03.5'::time(3)", "3723.500"), ("'01:02:03.5'::time(0)", "3723"),
            ("'23:59:59.123456789'::time", "86399.123456789"),
            ("'2024-01-02 03:04:05.123456789'::timestamp_ntz", "1704164645.123456789"),
            ("'2024-01-02T03:04:05.5'::timestamp_ntz(3)", "1704164645.500"),
            ("'1969-12-31 23:59:59.75'::timestamp_ntz(2)", "-0.25"),
            ("'1970-01-01 00:00:00'::timestamp_ntz(0)", "0"),
            ("'2024-01-02 03:04:05+01:00'::timestamp_ltz(0)", "1704161045"),
            ("'2024-01-02 03:04:05+01:00'::timestamp_ntz(0)", "1704164645"),
            ("'2024-01-02 03:04:05 -02:30'::timestamp_tz(3)", "1704173645.000 1290"),
            ("'2024-01-02 03:04:05'::timestamp_tz(0)", "1704164645 1440"),
            ("to_timestamp_tz('2024-01-02 03:04:05Z')", "1704164645.000000000 1440"),
            ("parse_json('{\"a\": [1, 2]}')", '{\n  "a": [\n    1,\n    2\n  ]\n}'),
            ("'plain'::variant", '"plain"'), ("null::date", None),
            ("try_cast('x' as date)", None),
        ]
        for expression, cell in cases:
            data = self.data("select " + expression)
            self.assertEqual(data["rowset"], [[cell]], expression)

    def test_stored_values_in_typed_columns(self):
        self.data("insert into typed (n, a, v, o, d, tm, ts, ltz, tz, b) values (2, 3, 'é', 'true', "
                  "'2024-01-02', '01:02:03', '2024-01-02 03:04:05', 1700000000, "
                  "'2024-01-02 03:04:05 +05:30', '0aff')")
        data = self.data("select a, v, o, d, tm, ts, ltz, tz, b from typed where n = 2")
        self.assertEqual(data["rowset"], [["3.00", "é", "1", "19724", "3723.000", "1704164645.000000000",
                                           "1700000000.000000", "1704144845.000000000 1770",
                                           "0AFF"]])
        null_row = self.data("select * from typed where n = 1")["rowset"][0]
        self.assertEqual(null_row[1], "1")
        self.assertEqual([cell for i, cell in enumerate(null_row) if i != 1], [None] * 16)


class Bindings(QueryCase):
    BOUND = {"1": {"type": "FIXED", "value": "1"}, "2": {"type": "DATE", "value": "86400000"},
             "3": {"type": "TIME", "value": "3723500000000"},
             "4": {"type": "TIMESTAMP_NTZ", "value": "-750000000"},
             "5": {"type": "BINARY", "value": "0AFF"}, "6": {"type": "BOOLEAN", "value": "true"},
             "7": {"type": "FIXED", "value": "-12.5"}, "8": {"type": "REAL", "value": "1.500000000"},
             "9": {"type": "TEXT", "value": "\u00e9\U0001F600"}}

    def test_each_binding_type_is_stored_as_the_service_reads_it(self):
        data = self.data("insert into bound values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         bindings=self.BOUND)
        self.assertEqual(data["rowset"], [["1"]])
        data = self.data("select * from bound")
        self.assertEqual(data["rowset"], [["1", "1", "3723.500000000", "-0.750000000", "0AFF",
                                           "1", "-12.50", "1.5", "\u00e9\U0001F600"]])
        # A bound value compares equal to the same value bound before.
        data = self.data("select k from bound where ts = ? and d = ? and o = ?",
                         bindings={"1": self.BOUND["4"], "2": self.BOUND["2"],
                                   "3": {"type": "BOOLEAN", "value": "1"}})
        self.assertEqual(data["rowset"], [["1"]])

    def test_array_bindings_run_once_per_element(self):
        data = self.data("insert into bound (k, ts, s) values (?, ?, ?)", bindings={
            "1": {"type": "FIXED", "value": ["1", "2", "3"]},
            "2": {"type": "TIMESTAMP", "value": ["0", None, "1000000005"]},
            "3": {"type": "TEXT", "value": ["a", "b", None]}})
        self.assertEqual(data["rowset"], [["3"]])
        data = self.data("select k, ts, s from bound order by k")
        self.assertEqual(data["rowset"], [["1", "0.000000000", "a"], ["2", None, "b"],
                                          ["3", "1.000000005", None]])

    def test_named_bindings(self):
        data = self.data("select :first || :second as joined", bindings={
            "first": {"type": "TEXT", "value": "a"}, "second": {"type": "TEXT", "value": "b"}})
        self.assertEqual(data["rowset"], [["ab"]])

    def test_a_null_of_no_declared_type(self):
        data = self.data("select ?, ? is null", bindings={"1": {"type": "ANY"}, "2": {"type": "ANY"}})
        self.assertEqual(data["rowset"], [[None, "1"]])

    def test_bad_bindings_fail_as_the_service_does(self):
        cases = [
            ({"1": {"type": "FIXED", "value": "abc"}}, "select ?", "100038", "22018"),
            ({"1": {"type": "DATE", "value": "yesterday"}}, "select ?", "100040", "22007"),
            ({"1": {"type": "BOOLEAN", "value": "maybe"}}, "select ?", "100037", "22018"),
            ({"1": {"type": "BINARY", "value": "XYZ"}}, "select ?", "100115", "22018"),
            ({"1": {"type": "GUID", "value": "x"}}, "select ?", "002040", "22023"),
            (None, "select ?", "002049", "07002"),
            ({"1": {"type": "FIXED", "value": ["1", "2"]}, "2": {"type": "FIXED", "value": ["1"]}},
             "insert into bound (k, f) values (?, ?)", "002049", "07002"),
            ({"1": {"type": "FIXED", "value": ["1"]}, "2": {"type": "FIXED", "value": "1"}},
             "insert into bound (k, f) values (?, ?)", "002049", "07002"),
            ({"1": {"type": "FIXED", "value": ["1", "2"]}}, "select ?", "002057", "0A000"),
        ]
        for bindings, sql, code, state in cases:
            reply = self.query(sql, bindings=bindings)
            self.assertFalse(reply["success"], bindings)
            self.assertEqual((reply["code"], reply["data"]["sqlState"]), (code, state), bindings)
            self.assertTrue(reply["data"]["queryId"])
        self.assertEqual(self.data("select count(*) from bound")["rowset"], [["0"]])


class DescribeAndCurrentObjects(QueryCase):
    def test_describe_only_runs_nothing(self):
        data = self.data("insert into bound (k) values (?)", describeOnly=True)
        self.assertEqual((data["rowset"], data["numberOfBinds"], data["statementTypeId"]),
                         ([], 1, 0x3000))
        self.assertEqual(data["rowtype"][0]["name"], "number of rows inserted")
        data = self.data("select k, s from bound where k = ? and s = :2", describeOnly=True)
        self.assertEqual(([c["name"] for c in data["rowtype"]], data["numberOfBinds"]),
                         (["k", "s"], 2))
        self.assertEqual((data["rowset"], data["returned"], "chunks" in data), ([], 0, False))
        data = self.data("(select 1 as one)", describeOnly=True)
        self.assertEqual((data["statementTypeId"], data["rowtype"][0]["type"]), (0x1000, "fixed"))
        for sql in ("create table described (a integer)", "use database elsewhere",
                    "alter session set AUTOCOMMIT = false", "delete from t"):
            data = self.data(sql, describeOnly=True)
            self.assertEqual(data["rowset"], [], sql)
        data = self.data("select count(*) from t")
        self.assertEqual((data["rowset"], data["finalDatabaseName"]), ([["2"]], "DB"))
        self.assertNotIn({"name": "AUTOCOMMIT", "value": False}, data["parameters"])
        self.assertEqual(self.query("select * from described")["data"]["sqlState"], "42S02")
        reply = self.query("select * from missing", describeOnly=True)
        self.assertEqual(reply["data"]["sqlState"], "42S02")

    def test_current_objects_by_bound_identifiers(self):
        use = "USE /* ODBC:setCurrentObjects */ %s IDENTIFIER(?)"
        cases = [("ROLE", "My Role", "finalRoleName", "My Role"),
                 ("WAREHOUSE", "wh", "finalWarehouseName", "WH"),
                 ("DATABASE", '"Quoted"', "finalDatabaseName", "Quoted"),
                 ("SCHEMA", "s2", "finalSchemaName", "S2")]
        for kind, name, member, final in cases:
            data = self.data(use % kind, bindings={"1": {"type": "TEXT", "value": name}},
                             isInternal=True)
            self.assertEqual(data[member], final, kind)
        data = self.data("select /* ODBC:setCurrentObjects */ 1", isInternal=True)
        self.assertEqual(data["rowset"], [["1"]])
        self.assertEqual([data[m] for m in ("finalRoleName", "finalWarehouseName",
                                            "finalDatabaseName", "finalSchemaName")],
                         ["My Role", "WH", "Quoted", "S2"])
        data = self.data("use schema d3.s3")
        self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"]), ("D3", "S3"))
        data = self.data("use role identifier('r1')")
        self.assertEqual(data["finalRoleName"], "R1")
        reply = self.query(use % "ROLE")
        self.assertEqual(reply["data"]["sqlState"], "07002")

    def test_created_database_and_schema_become_current(self):
        data = self.data("create database if not exists fresh")
        self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"], data["rowset"]),
                         ("FRESH", "PUBLIC", [["Database FRESH successfully created."]]))
        data = self.data('create or replace schema "Inner"')
        self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"]), ("FRESH", "Inner"))
        data = self.data("drop schema if exists other")
        self.assertEqual(data["rowset"], [["Schema OTHER successfully dropped."]])

    def test_alter_session_parameters_come_with_every_reply(self):
        self.data("alter session set TIMESTAMP_OUTPUT_FORMAT = 'YYYY', "
                  "ODBC_USE_CUSTOM_SQL_DATA_TYPES = 'true', CLIENT_PREFETCH_THREADS = 2")
        parameters = {p["name"]: p["value"] for p in self.data("select 1")["parameters"]}
        self.assertEqual((parameters["TIMESTAMP_OUTPUT_FORMAT"],
                          parameters["ODBC_USE_CUSTOM_SQL_DATA_TYPES"],
                          parameters["CLIENT_PREFETCH_THREADS"]), ("YYYY", True, 2))
        self.data("alter session unset TIMESTAMP_OUTPUT_FORMAT")
        parameters = {p["name"]: p["value"] for p in self.data("select 1")["parameters"]}
        self.assertEqual(parameters["TIMESTAMP_OUTPUT_FORMAT"], "YYYY-MM-DD HH24:MI:SS.FF3 TZHTZM")
        for sql in ("alter session set AUTOCOMMIT = 'perhaps'", "alter session set",
                    "alter session set X 1"):
            self.assertFalse(self.query(sql)["success"], sql)


class SqlErrors(QueryCase):
    def test_sql_errors_carry_codes_states_and_query_ids(self):
        cases = [
            ("select * from missing", "002003", "42S02", "Object 'missing' does not exist"),
            ("select nope from t", "000904", "42000", "invalid identifier 'nope'"),
            ("selec 1", "001003", "42000", "syntax error line 1 at position 0 unexpected 'selec'"),
            ("select (1", "001003", "42000", "SQL compilation error"),
            ("select nofunc(1)", "002140", "42601", "Unknown function NOFUNC"),
            ("insert into t (id) values (1)", "100072", "23000", "UNIQUE"),
            ("create table t (a integer)", "002002", "42710", "already exists"),
            ("select 1; select 2", "000008", "0A000", "statement count"),
            ("select 'x'::date", "100040", "22007", "Date 'x' is not recognized"),
            ("select 'abc'::number", "100038", "22018", "Numeric value 'abc' is not recognized"),
            ("select 'abcd'::varchar(2)", "100078", "22001", "too long"),
            ("select 1::", "001003", "42000", "type name"),
        ]
        for sql, code, state, text in cases:
            reply = self.query(sql)
            self.assertFalse(reply["success"], sql)
            self.assertEqual((reply["code"], reply["data"]["sqlState"]), (code, state), sql)
            self.assertIn(text, reply["message"], sql)
            self.assertTrue(reply["data"]["queryId"].startswith("q-"), sql)


class LongRunning(QueryCase):
    def finish(self, reply, limit=100):
        """Polls a still-running reply until it ends; (final reply, polls made)."""
        polls = 0
        while reply["code"] in ("333333", "333334") and polls < limit:
            reply = self.poll(reply["data"]["getResultUrl"])
            polls += 1
        return reply, polls

    def test_system_wait_runs_for_its_time(self):
        reply = self.query("select system$wait(1) as w, 7")
        self.assertEqual(reply["code"], "333334")
        query_id = reply["data"]["queryId"]
        self.assertEqual(reply["data"]["getResultUrl"], "/queries/%s/result" % query_id)
        final, polls = self.finish(reply)
        self.assertTrue(final["success"], final)
        self.assertGreaterEqual(polls, 1)
        self.assertEqual(final["data"]["rowset"], [["waited 1 seconds", "7"]])
        self.assertEqual(final["data"]["queryId"], query_id)

    def test_slow_query_for_polls_and_its_still_running_code(self):
        self.emu.control("POST", "slow-query", {"sql": "select 7", "polls": 2, "code": 333333})
        reply = self.query("select 7")
        self.assertEqual(reply["code"], "333333")
        final, polls = self.finish(reply)
        self.assertEqual((final["data"]["rowset"], polls), ([["7"]], 2))
        self.assertEqual(self.data("select 7")["rowset"], [["7"]])   # only the next one is slow

    def test_abort_wakes_the_poll_that_waits(self):
        self.emu.control("POST", "slow-query", {"sql": "select 8", "seconds": 600, "hold": 30})
        started = {}

        def first_request():
            # The query request itself is held; the abort arrives meanwhile on another
            # connection, and the held request answers at once (the client's time-out bounds it).
            started["reply"] = self.query("select 8", request_id="held")

        worker = threading.Thread(target=first_request)
        worker.start()
        other = self.emu.connection()
        try:
            for _ in range(100):
                status, _, raw = self.send("POST", "/queries/v1/abort-request?requestId=a",
                                           json.dumps({"requestId": "held"}).encode(),
                                           {"Content-Type": "application/json"}, self.token,
                                           conn=other)
                if json.loads(raw)["success"]:
                    break
                threading.Event().wait(0.05)
        finally:
            other.close()
        worker.join(15)
        self.assertFalse(worker.is_alive())
        reply = started["reply"]
        self.assertEqual((reply["code"], reply["data"]["sqlState"]), ("604", "57014"))
        self.assertFalse(self.post("/queries/v1/abort-request", {"requestId": "held"},
                                   self.token)["success"])

    def test_abort_then_poll_answers_canceled(self):
        self.emu.control("POST", "slow-query", {"sql": "select 8", "polls": 5})
        url = self.query("select 8")["data"]["getResultUrl"]
        self.assertTrue(self.post("/queries/v1/abort-request",
                                  {"requestId": "rq1", "sqlText": "select 8"}, self.token)["success"])
        reply = self.poll(url)
        self.assertEqual((reply["code"], reply["data"]["sqlState"]), ("604", "57014"))
        self.assertEqual(self.poll(url)["data"]["sqlState"], "02000")      # gone after that

    def test_session_expires_on_the_query_request_once(self):
        self.emu.control("POST", "expire-on", {"path": "/queries/v1/query-request"})
        reply = self.query("insert into bound (k) values (1)")
        self.assertEqual((reply["code"], reply["data"]["sqlState"]), ("390112", "08001"))
        self.renew()
        self.assertEqual(self.data("insert into bound (k) values (1)")["rowset"], [["1"]])
        self.assertEqual(self.data("select count(*) from bound")["rowset"], [["1"]])

    def test_session_expires_on_the_repeated_query_request(self):
        self.emu.control("POST", "expire-on", {"path": "/queries/v1/query-request", "times": 2})
        self.assertEqual(self.query("select 1")["code"], "390112")
        self.renew()
        self.assertEqual(self.query("select 1")["code"], "390112")
        self.renew()
        self.assertTrue(self.query("select 1")["success"])

    def test_session_expires_while_polling(self):
        self.emu.control("POST", "slow-query", {"sql": "select 9", "polls": 2})
        self.emu.control("POST", "expire-on", {"path": "/queries/*/result"})
        url = self.query("select 9")["data"]["getResultUrl"]
        self.assertEqual(self.poll(url)["code"], "390112")
        self.renew()
        reply, polls = self.finish(self.poll(url))      # the same URL goes on where it was
        self.assertEqual((reply["data"]["rowset"], polls), ([["9"]], 1))

    def test_bad_slow_query_controls_are_refused(self):
        for body in ({"sql": "x"}, {"sql": "x", "polls": 0}, {"sql": "x", "seconds": -1},
                     {"sql": "x", "polls": 1, "code": "604"}):
            status, _, _ = self.send("POST", "/__emulator/slow-query", json.dumps(body).encode())
            self.assertEqual(status, 400, body)


class ScriptedResults(QueryCase):
    def register(self, **layout):
        return self.emu.control("POST", "results", dict({"rowtype": ROWTYPE}, **layout))["data"]

    def test_registered_result_answers_its_query(self):
        self.register(sql="select scripted", rowset=[["x", "1"]], chunks=[[["y", "2"]]])
        data = self.data("select scripted")
        self.assertEqual((data["rowset"], data["returned"], len(data["chunks"])),
                         ([["x", "1"]], 2, 1))
        described_only = self.data("select scripted", describeOnly=True)
        self.assertEqual((described_only["rowset"], "chunks" in described_only), ([], False))

    def test_chunk_headers_are_checked_and_logged(self):
        data = self.register(chunks=[[["a\u00e9\"", None]]], chunkHeaders={"x-h": "v1"})
        self.assertNotIn("qrmk", data)
        (chunk,) = data["chunks"]
        self.assertEqual(self.get_chunk(chunk["url"], {})[0], 403)
        status, _, body = self.get_chunk(chunk["url"], {"x-h": "v1"})
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(b"[" + body + b"]"), [["a\u00e9\"", None]])
        self.assertEqual(len(body), chunk["uncompressedSize"])
        deliveries = self.emu.control("GET", "chunk-deliveries")["deliveries"]
        self.assertEqual([d["missing"] for d in deliveries], [["x-h"], []])

    def test_gzip_chunk(self):
        data = self.register(rows=[["r%d" % i, str(i)] for i in range(50)], chunk_rows=20,
                             gzip=[False, True], chunkHeaders={"a": "b"})
        plain = self.get_chunk(data["chunks"][0]["url"], {"a": "b"})
        zipped = self.get_chunk(data["chunks"][1]["url"], {"a": "b"})
        self.assertNotIn("Content-Encoding", plain[1])
        self.assertEqual(zipped[1]["Content-Encoding"], "gzip")
        self.assertEqual(len(gzip.decompress(zipped[2])), data["chunks"][1]["uncompressedSize"])
        self.assertEqual([c["rowCount"] for c in data["chunks"]], [20, 20, 10])

    def test_per_chunk_faults(self):
        data = self.register(chunks=[[["a", "1"], ["b", "2"]]], chunkHeaders={"a": "b"})
        url = data["chunks"][0]["url"]
        path = urllib.parse.urlsplit(url).path
        self.emu.faults(path, [{"status": 403}, {"truncate": 5}, {"corrupt": True}])
        self.assertEqual(self.get_chunk(url, {"a": "b"})[0], 403)
        self.assertEqual(len(self.get_chunk(url, {"a": "b"})[2]), 5)
        with self.assertRaises(ValueError):
            json.loads(b"[" + self.get_chunk(url, {"a": "b"})[2] + b"]")
        self.assertEqual(len(self.get_chunk(url, {"a": "b"})[2]),
                         data["chunks"][0]["uncompressedSize"])

    def test_malformed_result_layouts_are_refused(self):
        for layout in ({"chunks": [["not a row"]]}, {"rows": "x"}, {"chunkHeaders": []}):
            status, _, _ = self.send("POST", "/__emulator/results", json.dumps(layout).encode())
            self.assertEqual(status, 400, layout)


GENERATED_ROWS = 6000
LARGE_CONFIG = {
    "accounts": ACCOUNTS,
    "sql": ["create table gen (i integer, d number(12,2), f double, s varchar(20), "
            "ts timestamp_ntz(9), l timestamp_ltz(3), dt date, b boolean, x binary)",
            "insert into gen with recursive c(x) as (select 1 union all select x + 1 from c "
            "where x < %d) select x, x * 0.25, x / 4.0, case when x %% 7 = 0 then null "
            "else 'n\u00e9' || x end, datetime(1700000000 + x, 'unixepoch'), 1600000000 + x, "
            "date(19000 * 86400 + x * 86400, 'unixepoch'), x %% 2, x'ab' from c"
            % GENERATED_ROWS],
    "query": {"inline_rows": 100, "chunk_rows": 1000, "chunk_gzip": True,
              "max_result_bytes": 1000000},
}


class StoredDescriptions(http.server.BaseHTTPRequestHandler):
    """A stage store that answers HEAD with the material description kept for each file."""

    descriptions = {}

    def do_HEAD(self):
        description = self.descriptions.get(urllib.parse.unquote(self.path))
        self.send_response(200 if description else 404)
        if description:
            self.send_header("x-amz-meta-x-amz-matdesc", json.dumps(description))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class Transfers(QueryCase):
    def setUp(self):
        super().setUp()
        store = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StoredDescriptions)
        threading.Thread(target=store.serve_forever, daemon=True).start()
        self.addCleanup(store.server_close)
        self.addCleanup(store.shutdown)
        StoredDescriptions.descriptions = {}
        self.stage_info = {"locationType": "S3", "location": "bucket/stage/", "path": "stage/",
                           "endPoint": "http://127.0.0.1:%d" % store.server_address[1], "creds": {}}
        self.emu.control("POST", "stage", {"stageInfo": self.stage_info})
        self.folder = tempfile.mkdtemp()
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(name)

    def test_every_reply_has_a_master_key_of_its_own_and_a_get_answers_each_file_with_its_puts(self):
        puts = [self.data("PUT file://%s/%s @s AUTO_COMPRESS=FALSE" % (self.folder, name), request_id=name)
                for name in ("a.txt", "b.txt")]
        materials = [put["encryptionMaterial"] for put in puts]
        self.assertNotEqual(materials[0]["queryStageMasterKey"], materials[1]["queryStageMasterKey"])
        self.assertNotEqual(materials[0]["smkId"], materials[1]["smkId"])
        # The store keeps each PUT's query id and smkId with the file it stored ("b.txt" second).
        for name, material in zip(("a.txt", "b.txt"), materials):
            StoredDescriptions.descriptions["/bucket/stage/" + name] = {
                "queryId": material["queryId"], "smkId": str(material["smkId"]), "keySize": "128"}

        get = self.data("GET @s file://%s/out/" % self.folder)
        self.assertEqual(get["src_locations"], ["a.txt", "b.txt"])
        self.assertEqual(get["encryptionMaterial"], materials)

        # A file the store keeps no description for gets a key no earlier reply had.
        self.emu.control("POST", "stage", {"stageInfo": self.stage_info, "files": ["a.txt", "other.txt"]})
        get = self.data("GET @s file://%s/out/" % self.folder)
        self.assertEqual(get["encryptionMaterial"][0], materials[0])
        self.assertNotIn(get["encryptionMaterial"][1]["queryStageMasterKey"],
                         [m["queryStageMasterKey"] for m in materials])


class LargeResults(QueryCase):
    options = {"config": LARGE_CONFIG}

    @staticmethod
    def expected_row(x):
        return [str(x), "%.2f" % (x * 0.25), repr(x / 4.0),
                None if x % 7 == 0 else "n\u00e9%d" % x, "%d.000000000" % (1700000000 + x),
                "%d.000" % (1600000000 + x), str(19000 + x), str(x % 2), "AB"]

    def test_every_row_of_a_generated_table_arrives_in_gzip_chunks(self):
        data = self.data("select * from gen order by i")
        self.assertEqual((data["returned"], len(data["rowset"])), (GENERATED_ROWS, 100))
        self.assertEqual([c["rowCount"] for c in data["chunks"]], [1000] * 5 + [900])
        rows = self.all_rows(data)
        self.assertEqual(rows, [self.expected_row(x) for x in range(1, GENERATED_ROWS + 1)])

    def test_a_column_typed_by_its_values_widens_across_chunks(self):
        data = self.data("select case when i > 2500 then i * 0.5 else i end as w, "
                         "case when i > 1 then i end as late from gen order by i")
        self.assertEqual([c["type"] for c in data["rowtype"]], ["real", "fixed"])
        rows = self.all_rows(data)
        self.assertEqual(rows[0], ["1", None])
        self.assertEqual(rows[2500], ["1250.5", "2501"])
        self.assertEqual([float(r[0]) for r in rows[:2500]], [float(x) for x in range(1, 2501)])

    def test_old_results_are_dropped_past_the_byte_limit(self):
        first = self.data("select * from gen")
        second = self.data("select * from gen")
        headers = dict(zip(SSE_HEADERS, ("AES256", first["qrmk"])))
        self.assertEqual(self.get_chunk(first["chunks"][0]["url"], headers)[0], 404)
        self.assertEqual(len(self.all_rows(second)), GENERATED_ROWS)


if __name__ == "__main__":
    unittest.main()
