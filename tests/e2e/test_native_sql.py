"""Native SQL through the driver manager: SQLNativeSql and SQLNativeSqlW with TRANSLATE off and
on, the same texts executed (the text the emulator received), and the login prompt where no
dialog can be shown, through the C client against the emulator."""
from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase

# (text, with TRANSLATE off, with TRANSLATE on); an "error STATE" when the call fails.
TEXTS = [
    ("SELECT {fn UCASE(name)} FROM t", "SELECT UCASE(name) FROM t", "SELECT UCASE(name) FROM T"),
    ("select {fn CONVERT(n, SQL_BIGINT)} from db..t", "select CAST(n AS BIGINT) from db..t",
     "SELECT CAST(n AS DECIMAL(38, 0)) FROM DB..T"),
    ("select * from t where d = {d '2024-01-31'}", "select * from t where d = DATE '2024-01-31'",
     "SELECT * FROM T WHERE d = DATE '2024-01-31'"),
    ("select a.x from {oj a left outer join b on a.id = b.id}", "select a.x from a left outer join b on a.id = b.id",
     "SELECT a.x FROM A LEFT OUTER JOIN B ON a.id = b.id"),
    ("select '{fn UCASE(x)}' from \"My T\"", "select '{fn UCASE(x)}' from \"My T\"",
     "SELECT '{fn UCASE(x)}' FROM \"My T\""),
    ("insert into t select {fn LCASE(s)} from u", "insert into t select LCASE(s) from u",
     "insert into t SELECT LCASE(s) FROM U"),
    ("insert into t values ({ts '2024-01-31 10:00:00'})", "insert into t values (TIMESTAMP '2024-01-31 10:00:00')",
     "insert into t values (TIMESTAMP '2024-01-31 10:00:00')"),
    ("select {fn UCASE('\u00e4\u4e2d\U0001F600')} from t", "select UCASE('\u00e4\u4e2d\U0001F600') from t",
     "SELECT UCASE('\u00e4\u4e2d\U0001F600') FROM T"),
    ("select {fn UCASE(a) from t", "error 42000", "error 42000"),
    ("select {d '2024-02-30'} from t", "error 22007", "error 22007"),
]


class NativeSql(EmulatorDriverCase):
    emulator_config = dict(EMULATOR_ACCOUNTS, sql=["create table t (name text, n integer, d date, s text)",
                                                   "create table u (s text)"])
    login = ";UID=alice;PWD=Alice-Secret-7q"

    def native(self, translate, wide):
        """Each text of TEXTS through SQLNativeSql (or W) on one connection: the answers in order."""
        op = "nativesqlw:" if wide else "nativesql:"
        lines = self.client("session", self.base + self.login + ";TRANSLATE=" + translate,
                            *[op + text for text, _, _ in TEXTS])
        self.assertEqual(lines[0], "rc=0", lines)
        answers = []
        for line in lines[1:]:
            if line.startswith("nativesql"):
                answers.append(None if line.endswith(" rc=0") else "error")
            elif line.startswith("native="):
                answers[-1] = line[len("native="):]
            elif line.startswith("diag=") and answers and answers[-1] == "error":
                answers[-1] = "error " + line[len("diag="):].split("|")[0]
        return answers

    def test_translation_off_rewrites_only_the_escapes(self):
        for wide in (False, True):
            self.assertEqual(self.native("off", wide), [off for _, off, _ in TEXTS])

    def test_translation_on_regenerates_queries(self):
        for wide in (False, True):
            self.assertEqual(self.native("on", wide), [on for _, _, on in TEXTS])

    def test_a_prompt_without_a_display_is_im008_and_without_a_window_28000(self):
        without_server = "DRIVER={%s};PORT=%d;ACCOUNT=%s%s" % (self.driver_section, self.emulator.port, self.account,
                                                               self.login)
        cases = [("complete", "window", without_server, "IM008"), ("required", "window", without_server, "IM008"),
                 ("prompt", "window", self.base + self.login, "IM008"),
                 ("complete", "none", without_server, "28000"), ("noprompt", "window", without_server, "28000")]
        for mode, window, text, state in cases:
            lines = self.client("prompt", mode, window, text)
            self.assertEqual(lines[0], "rc=-1", (mode, window, lines))
            self.assertTrue(lines[1].startswith("diag=%s|" % state), (mode, window, lines))
        self.assertEqual(self.emulator.requests("/session/v1/login-request"), [])

    def sent_texts(self, translate, op):
        """Each text of TEXTS executed with `op` on one connection: what the emulator received, one
        entry a statement that reached it (a describe-only request and its run count once)."""
        before = len(self.emulator_queries())
        lines = self.client("session", self.base + self.login + ";TRANSLATE=" + translate,
                            *[op + text for text, _, _ in TEXTS])
        self.assertEqual(lines[0], "rc=0", lines)
        sent = []
        for query in self.emulator_queries()[before:]:
            if not sent or sent[-1] != query["sqlText"]:
                sent.append(query["sqlText"])
        return sent

    def test_executed_texts_reach_the_service_as_sqlnativesql_shows_them(self):
        """What the ODBC layer refuses (a malformed escape) is never sent."""
        for translate, column in (("off", 1), ("on", 2)):
            expected = [row[column] for row in TEXTS if not row[column].startswith("error")]
            self.assertEqual(self.sent_texts(translate, "execdirect:"), expected, translate)

    def test_noscan_sends_the_escapes_as_written(self):
        self.assertEqual(self.sent_texts("off", "execdirect-noscan:"), [text for text, _, _ in TEXTS])

