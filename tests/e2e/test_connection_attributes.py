"""Connection properties, attributes and transactions of a logged-in connection, through the C
client, against the emulator."""
from odbc_case import EmulatorDriverCase


class ConnectionAttributes(EmulatorDriverCase):
    def session(self, user, password, *ops, keys=""):
        """Runs ops on one connection; returns {op: (rc, value, first diagnostic)} and the texts
        of the query requests the emulator received."""
        lines = self.client("session", self.base + ";UID=%s;PWD=%s%s" % (user, password, keys), *ops)
        connect = [line for line in lines if line.startswith("rc=")]
        self.assertEqual(connect[:1], ["rc=0"], lines)
        results, last = {}, None
        for line in lines:
            if line.startswith("rc="):
                last = None
                continue
            if line.startswith("diag="):
                if last and results[last][2] is None:
                    results[last] = results[last][:2] + (line[len("diag="):],)
                continue
            op, _, rest = line.partition(" rc=")
            rc, _, value = rest.partition(" value=")
            results[op] = (int(rc), value or None, None)
            last = op
        return results, [(q["sqlText"], q.get("isInternal")) for q in self.emulator_queries()]

    def test_info_and_attributes_answer_without_any_query(self):
        info = {"getinfo:s:6": "Caldrix", "getinfo:s:7": "2.21.0", "getinfo:s:13": "Caldrix",
                "getinfo:s:17": "Caldrix", "getinfo:s:18": "8.42.0", "getinfo:s:16": "DB", "getinfo:s:47": "alice",
                "getinfo:s:42": "database", "getinfo:u16:46": "3", "getinfo:u16:100": "65535",
                "getinfo:u32:70": str(0xa38daf), "getattr:u:101": "0", "getattr:u:102": "1",
                "getattr:s:109": "DB"}
        results, queries = self.session("alice", "Alice-Secret-7q", *info,
                                        "setattr:u:103:7", "getattr:u:103", "setattr:u:113:9", "getattr:u:113",
                                        keys=";DATABASE=DB")
        for op, value in info.items():
            self.assertEqual(results[op][:2], (0, value), op)
        self.assertEqual(results["getattr:u:103"][:2], (0, "7"))
        self.assertEqual(results["getattr:u:113"][:2], (0, "9"))
        self.assertEqual(queries, [])

    def test_autocommit_commit_and_rollback_send_only_what_changes(self):
        ops = ["endtran:commit", "setattr:u:102:1", "setattr:u:102:0", "getattr:u:102", "setattr:u:102:0",
               "endtran:commit", "endtran:rollback", "setattr:u:102:1", "getattr:u:102"]
        results, queries = self.session("alice", "Alice-Secret-7q", *ops)
        self.assertTrue(all(rc == 0 for rc, _, _ in results.values()), results)
        self.assertEqual(results["getattr:u:102"][1], "1")
        self.assertEqual(queries, [("alter session set autocommit=false", True), ("commit", None),
                                   ("rollback", None), ("alter session set autocommit=true", True)])

    def test_autocommit_off_from_the_login_reply_is_reported_without_a_request(self):
        results, queries = self.session("carol", "Carol-Secret-5m", "getattr:u:102", "getinfo:s:16", "endtran:commit")
        self.assertEqual(results["getattr:u:102"][:2], (0, "0"))
        self.assertEqual(results["getinfo:s:16"][:2], (0, None), "no DATABASE key: no database name")
        self.assertEqual(queries, [("commit", None)])

    def test_current_catalog_runs_use_and_cannot_add_sql(self):
        results, queries = self.session("alice", "Alice-Secret-7q", "setattr:s:109:OTHER", "getinfo:s:16",
                                        "setattr:s:109:DB", "setattr:s:109:X; drop table t", "getattr:s:109",
                                        keys=";DATABASE=DB;SCHEMA=PUBLIC")
        self.assertEqual(results["getinfo:s:16"][:2], (0, "OTHER"))
        self.assertEqual(results["getattr:s:109"][:2], (0, "X; drop table t"))
        self.assertEqual(queries, [("use OTHER", True), ("use DB.PUBLIC", True), ('use "X; drop table t"', True)])

    def test_current_catalog_set_before_connect_is_made_current(self):
        results, queries = self.session("alice", "Alice-Secret-7q", "pre:setattr:s:109:SALES", "pre:getinfo:s:16",
                                        "getinfo:s:16", "getattr:s:109")
        self.assertEqual(results["setattr:s:109:SALES"][0], 0)
        self.assertEqual(results["getinfo:s:16"][:2], (0, "SALES"))
        self.assertEqual(results["getattr:s:109"][:2], (0, "SALES"))
        self.assertEqual(queries, [("use SALES", True)])

    def test_custom_attributes(self):
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468", "setattr:p:16468:0x1234",
                                  "getattr:p:16468", "setattr:s:16469:my_app", "getattr:s:16469",
                                  "setattr:s:16469:my app", "getattr:s:16469", "setattr:u:16470:1", "getattr:u:16645")
        self.assertEqual(results["getattr:p:16468"][0], 0, "the pointer read after it was set")
        rc, _, diag = results["setattr:p:16468:0x1234"]
        self.assertEqual(rc, 0, diag)
        self.assertEqual(results["setattr:s:16469:my_app"][0], 0)
        self.assertEqual(results["setattr:s:16469:my app"][0], 0)
        # The last read of 16469 follows the name with a blank, which the settings filtered.
        rc, _, diag = results["getattr:s:16469"]
        self.assertEqual(rc, -1)
        self.assertIn("attribute value mismatch for APPLICATION", diag)
        for op in ("setattr:u:16470:1", "getattr:u:16645"):
            self.assertEqual(results[op][0], -1, op)
            self.assertTrue(results[op][2].startswith("HY092"), results[op])

    def test_custom_attribute_read_before_it_is_set(self):
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468", "setattr:p:16468:0x1234",
                                  "getattr:p:16468")
        self.assertEqual(results["getattr:p:16468"][:2], (0, str(0x1234)))
        results, _ = self.session("alice", "Alice-Secret-7q", "getattr:p:16468")
        rc, _, diag = results["getattr:p:16468"]
        self.assertEqual(rc, -1)
        self.assertIn("Attribute not set", diag)
