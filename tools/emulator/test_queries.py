"""Self-tests of the emulator's query endpoints and result chunks."""

import gzip
import json
import os
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))

from emulator_fixture import EmulatorCase  # noqa: E402

CONFIG = {
    "accounts": {"acct": {"users": {"u": {"password": "p", "database": "DB", "schema": "S"}}}},
    "sql": ["create table t (id integer primary key, name text, score real, raw blob)",
            "insert into t values (1, 'one', 1.5, x'0aff'), (2, null, 2.0, null)",
            "create table big (n integer)",
            "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2500) "
            "insert into big select x from c"],
    "query": {"inline_rows": 1000, "chunk_rows": 700},
}

ROWTYPE = [{"name": "A", "type": "text"}, {"name": "B", "type": "fixed"}]


class Queries(EmulatorCase):
    options = {"config": CONFIG}

    def setUp(self):
        super().setUp()
        self.token = self.post("/session/v1/login-request", {"data": {
            "ACCOUNT_NAME": "acct", "LOGIN_NAME": "u", "PASSWORD": "p"}})["data"]["token"]

    def send(self, method, path, body=None, headers=None, token=None):
        headers = dict(headers or {})
        if token:
            headers["Authorization"] = 'Caldrix Token="%s"' % token
        self.conn.request(method, path, body=body, headers=headers)
        reply = self.conn.getresponse()
        return reply.status, dict(reply.getheaders()), reply.read()

    def post(self, path, body, token=None):
        status, _, raw = self.send("POST", path, json.dumps(body).encode(),
                                   {"Content-Type": "application/json"}, token)
        self.assertEqual(status, 200, raw)
        return json.loads(raw)

    def query(self, sql, **members):
        body = dict({"sqlText": sql, "describeOnly": False, "sequenceId": 1, "bindings": None},
                    **members)
        status, _, raw = self.send("POST", "/queries/v1/query-request?requestId=rq1",
                                   gzip.compress(json.dumps(body).encode()),
                                   {"Content-Type": "application/json",
                                    "content-encoding": "gzip"}, self.token)
        self.assertEqual(status, 200)
        return json.loads(raw)

    def get_chunk(self, url, headers):
        path = urllib.parse.urlsplit(url)
        return self.send("GET", path.path + "?" + path.query, headers=headers)

    # --- queries over the database -----------------------------------------------------------

    def test_select_gives_rowtype_and_text_cells(self):
        reply = self.query("select id, name, score, raw from t order by id")
        self.assertTrue(reply["success"], reply)
        data = reply["data"]
        self.assertEqual([(c["name"], c["type"]) for c in data["rowtype"]],
                         [("id", "fixed"), ("name", "text"), ("score", "real"), ("raw", "binary")])
        self.assertEqual(data["rowset"], [["1", "one", "1.5", "0AFF"], ["2", None, "2.0", None]])
        self.assertEqual((data["returned"], data["statementTypeId"]), (2, 0x1000))
        self.assertEqual((data["finalDatabaseName"], data["finalSchemaName"]), ("DB", "S"))

    def test_bindings_and_dml_counts(self):
        reply = self.query("insert into t (id, name) values (?, ?)",
                           bindings={"1": {"type": "FIXED", "value": ["10", "11", "12"]},
                                     "2": {"type": "TEXT", "value": ["a", None, "c"]}})
        self.assertEqual(reply["data"]["rowset"], [["3"]])
        self.assertEqual(reply["data"]["rowtype"][0]["name"], "number of rows inserted")
        self.assertEqual(reply["data"]["statementTypeId"], 0x3000)
        reply = self.query("select name from t where id = ?",
                           bindings={"1": {"type": "FIXED", "value": "12"}})
        self.assertEqual(reply["data"]["rowset"], [["c"]])

    def test_describe_only_runs_nothing(self):
        reply = self.query("delete from t", describeOnly=True)
        self.assertTrue(reply["success"])
        self.assertEqual(self.query("select count(*) from t")["data"]["rowset"], [["2"]])
        reply = self.query("/* c */ select id from t", describeOnly=True)
        self.assertEqual((reply["data"]["rowset"], reply["data"]["rowtype"][0]["name"]),
                         ([], "id"))

    def test_sql_errors_carry_sql_states(self):
        for sql, state in (("select * from missing", "42S02"), ("selec 1", "42000"),
                           ("insert into t (id) values (1)", "23000")):
            reply = self.query(sql)
            self.assertFalse(reply["success"], sql)
            self.assertEqual(reply["data"]["sqlState"], state, sql)

    def test_expired_session_and_missing_token(self):
        self.emu.control("POST", "expire-session", {})
        self.assertEqual(self.query("select 1")["code"], "390112")
        self.token = None
        self.assertEqual(self.query("select 1")["code"], "390111")

    def test_large_result_comes_in_chunks(self):
        data = self.query("select n from big order by n")["data"]
        self.assertEqual((data["returned"], len(data["rowset"])), (2500, 1000))
        self.assertEqual([c["rowCount"] for c in data["chunks"]], [700, 700, 100])
        headers = {"x-amz-server-side-encryption-customer-algorithm": "AES256",
                   "x-amz-server-side-encryption-customer-key": data["qrmk"]}
        numbers = [int(r[0]) for r in data["rowset"]]
        for chunk in data["chunks"]:
            status, _, body = self.get_chunk(chunk["url"], headers)
            self.assertEqual(status, 200)
            self.assertEqual(len(body), chunk["uncompressedSize"])
            numbers += [int(r[0]) for r in json.loads(b"[" + body + b"]")]
        self.assertEqual(numbers, list(range(1, 2501)))

    def test_slow_query_polls_then_finishes(self):
        self.emu.control("POST", "slow-query", {"sql": "select 7", "polls": 2})
        reply = self.query("select 7")
        self.assertEqual(reply["code"], "333334")
        url = reply["data"]["getResultUrl"]
        status, _, raw = self.send("GET", url + "?requestId=x", token=self.token)
        self.assertEqual(json.loads(raw)["code"], "333334")
        status, _, raw = self.send("GET", url + "?requestId=y", token=self.token)
        self.assertEqual(json.loads(raw)["data"]["rowset"], [["7"]])

    def test_abort_cancels_the_running_query(self):
        self.emu.control("POST", "slow-query", {"sql": "select 8", "polls": 5})
        url = self.query("select 8")["data"]["getResultUrl"]
        self.assertTrue(self.post("/queries/v1/abort-request",
                                  {"requestId": "rq1", "sqlText": "select 8"}, self.token)["success"])
        reply = json.loads(self.send("GET", url, token=self.token)[2])
        self.assertEqual((reply["code"], reply["data"]["sqlState"]), ("604", "57014"))
        self.assertFalse(self.post("/queries/v1/abort-request",
                                   {"requestId": "rq1"}, self.token)["success"])

    # --- scripted results and chunks ---------------------------------------------------------

    def register(self, **layout):
        return self.emu.control("POST", "results", dict({"rowtype": ROWTYPE}, **layout))["data"]

    def test_registered_result_answers_its_query(self):
        self.register(sql="select scripted", rowset=[["x", "1"]], chunks=[[["y", "2"]]])
        data = self.query("select scripted")["data"]
        self.assertEqual((data["rowset"], data["returned"], len(data["chunks"])),
                         ([["x", "1"]], 2, 1))
        described = self.query("select scripted", describeOnly=True)["data"]
        self.assertEqual((described["rowset"], "chunks" in described), ([], False))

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


if __name__ == "__main__":
    unittest.main()
