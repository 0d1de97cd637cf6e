"""Query endpoints over an in-memory SQLite database, with long-running queries and aborts."""

import json
import re
import secrets
import sqlite3
import threading

from server import Reply, envelope

STILL_RUNNING = "333334"
CANCELED = "604"

TYPE_IDS = [
    (("select", "with", "values"), 0x1000), (("explain",), 0x2000),
    (("insert", "update", "delete", "merge", "replace"), 0x3000), (("copy",), 0x3600),
    (("show",), 0x4400), (("desc", "describe"), 0x4500),
    (("create", "alter", "drop", "grant", "use", "revoke", "undrop", "truncate"), 0x6000),
]
LEADING_COMMENTS = re.compile(r"^(\s+|--[^\n]*\n|/\*.*?\*/)*", re.S)
DML_NAMES = {"insert": "number of rows inserted", "replace": "number of rows inserted",
             "update": "number of rows updated", "delete": "number of rows deleted",
             "merge": "number of rows updated"}


def first_keyword(sql):
    match = re.match(r"[A-Za-z]+", sql[LEADING_COMMENTS.match(sql).end():])
    return match.group(0).lower() if match else ""


TRANSACTION_COMMAND = re.compile(r"^\s*(commit|rollback)\s*;?\s*$", re.I)
AUTOCOMMIT_COMMAND = re.compile(r"^\s*alter\s+session\s+set\s+autocommit\s*=\s*(true|false)\s*;?\s*$", re.I)
USE_COMMAND = re.compile(r"^\s*use\s+(.*?)\s*;?\s*$", re.I | re.S)
IDENTIFIER = re.compile(r'"((?:[^"]|"")+)"|([A-Za-z_][A-Za-z0-9_$]*)')


def identifier_path(text):
    """The names of a dotted identifier path (quoted ones as written, others upper-cased), or
    None when the text is not one."""
    names, position = [], 0
    while True:
        match = IDENTIFIER.match(text, position)
        if not match:
            return None
        names.append(match.group(1).replace('""', '"') if match.group(1) else match.group(2).upper())
        position = match.end()
        if position == len(text):
            return names
        if text[position] != ".":
            return None
        position += 1


def type_id(keyword):
    for keywords, code in TYPE_IDS:
        if keyword in keywords:
            return code
    return 0


def failure(code, message, sql_state, query_id=None):
    data = {"sqlState": sql_state}
    if query_id:
        data["queryId"] = query_id
    return Reply.json(envelope(data, False, code, message))


def column(name, kind):
    entry = {"name": name, "database": "", "schema": "", "table": "", "nullable": True,
             "type": kind, "length": None, "byteLength": None, "precision": None, "scale": None}
    if kind == "fixed":
        entry.update(precision=38, scale=0)
    elif kind in ("text", "binary"):
        entry.update(length=16777216, byteLength=16777216)
    return entry


def column_kind(values):
    present = [v for v in values if v is not None]
    if present and all(isinstance(v, int) for v in present):
        return "fixed"
    if present and all(isinstance(v, (int, float)) for v in present):
        return "real"
    if present and all(isinstance(v, bytes) for v in present):
        return "binary"
    return "text"


def cell(value):
    """The service sends every cell as text (or null)."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value.hex().upper()
    if isinstance(value, float):
        return repr(value)
    return str(value)


def binding_value(binding):
    kind, value = str(binding.get("type", "TEXT")).upper(), binding.get("value")
    convert = {"FIXED": int, "REAL": float,
               "BOOLEAN": lambda v: 1 if str(v).lower() in ("true", "1") else 0}.get(kind, str)
    if isinstance(value, list):
        return [None if v is None else convert(v) for v in value]
    return None if value is None else convert(value)


def parameters_of(bindings):
    """Positional parameters, and whether they are arrays (one execution per element)."""
    if not bindings:
        return [], False
    values = [binding_value(bindings[key]) for key in sorted(bindings, key=int)]
    if values and all(isinstance(v, list) for v in values):
        return [list(row) for row in zip(*values)], True
    return values, False


class Database:
    """One SQLite database behind a lock, rebuilt from the config's statements on reset."""

    def __init__(self, statements):
        self._statements = list(statements)
        self._lock = threading.Lock()
        self._db = None
        self.reset()

    def reset(self):
        with self._lock:
            if self._db:
                self._db.close()
            self._db = sqlite3.connect(":memory:", check_same_thread=False,
                                       isolation_level=None)
            for statement in self._statements:
                self._db.execute(statement)

    def run(self, sql, params, many, fetch):
        """(description, rows, rowcount); raises sqlite3.Error."""
        with self._lock:
            cursor = self._db.executemany(sql, params) if many else self._db.execute(sql, params)
            rows = cursor.fetchall() if fetch and cursor.description else []
            return cursor.description, rows, cursor.rowcount


class QueryEndpoints:
    def __init__(self, service, session_endpoints, results, config):
        settings = config.get("query", {})
        if not isinstance(settings, dict):
            raise ValueError('"query" must be an object')
        self._inline_rows = int(settings.get("inline_rows", 1000))
        self._chunk_rows = int(settings.get("chunk_rows", 1000))
        self._chunk_gzip = bool(settings.get("chunk_gzip", False))
        self._sessions = session_endpoints
        self._results = results
        self.database = Database(config.get("sql", []))
        self._lock = threading.Lock()
        self._running = {}                 # query id -> running query
        self._slow = {}                    # sql text -> polls before it finishes
        service.endpoint("POST", "/queries/v1/query-request", self._query)
        service.endpoint("POST", "/queries/v1/abort-request", self._abort)
        service.endpoint_prefix("/queries", self._poll)
        service.control_op("POST", "slow-query", self._control_slow)
        service.on_reset(self._reset)

    def _reset(self):
        self.database.reset()
        with self._lock:
            self._running.clear()
            self._slow.clear()

    # --- endpoints ---------------------------------------------------------------------------

    def _query(self, request):
        session, refused = self._sessions.session_of(request)
        if refused:
            return refused
        try:
            body = json.loads(request["body"])
        except ValueError:
            body = None
        if not isinstance(body, dict) or not isinstance(body.get("sqlText"), str):
            return failure("000900", "The query request is malformed.", "42601")
        with self._lock:
            polls = self._slow.pop(body["sqlText"], 0)
            if polls > 0:
                query_id = "q-" + secrets.token_hex(8)
                self._running[query_id] = {"body": body, "session": session, "polls": polls,
                                           "request_id": dict(request["params"]).get("requestId"),
                                           "aborted": False}
        if polls > 0:
            return self._still_running(query_id)
        return self._execute(body, session)

    def _poll(self, request):
        parts = request["path"].split("/")       # /queries/<id>/result
        if len(parts) != 4 or parts[3] != "result" or request["method"] != "GET":
            return Reply.json(envelope(None, False, 404, "no such endpoint"), 404)
        session, refused = self._sessions.session_of(request)
        if refused:
            return refused
        with self._lock:
            running = self._running.get(parts[2])
            if running is None:
                return failure("000709", "Statement %s not found." % parts[2], "02000")
            if running["aborted"]:
                del self._running[parts[2]]
                return failure(CANCELED, "SQL execution canceled", "57014", parts[2])
            running["polls"] -= 1
            if running["polls"] > 0:
                return self._still_running(parts[2])
            del self._running[parts[2]]
        return self._execute(running["body"], session)

    def _abort(self, request):
        session, refused = self._sessions.session_of(request)
        if refused:
            return refused
        try:
            body = json.loads(request["body"])
        except ValueError:
            body = {}
        with self._lock:
            for running in self._running.values():
                if running["request_id"] and running["request_id"] == body.get("requestId"):
                    running["aborted"] = True
                    return Reply.json(envelope())
        return failure("000605", "Identified SQL statement is not currently executing.", "01000")

    @staticmethod
    def _still_running(query_id):
        return Reply.json(envelope({"queryId": query_id,
                                    "getResultUrl": "/queries/%s/result" % query_id},
                                   False, STILL_RUNNING, "Query execution in progress."))

    # --- execution ---------------------------------------------------------------------------

    def _session_command(self, sql, session):
        """The reply data of commit, rollback, autocommit and use commands, else None. Raises
        ValueError for a use command whose argument is not an identifier path."""
        if TRANSACTION_COMMAND.match(sql):
            return self._no_rows_result(first_keyword(sql), 0, 0)
        autocommit = AUTOCOMMIT_COMMAND.match(sql)
        if autocommit:
            value = autocommit.group(1).lower() == "true"
            data = self._no_rows_result("alter", 0x6000, 0)
            data["parameters"] = [{"name": "AUTOCOMMIT", "value": value}]
            return data
        use = USE_COMMAND.match(sql)
        if use:
            names = identifier_path(use.group(1))
            if not names or len(names) > 2:
                raise ValueError(use.group(1))
            info = session.setdefault("info", {})
            info["databaseName"] = names[0]
            if len(names) == 2:
                info["schemaName"] = names[1]
            return self._no_rows_result("use", 0x6000, 0)
        return None

    def _execute(self, body, session):
        sql = body["sqlText"]
        describe_only = body.get("describeOnly") is True
        try:
            command = self._session_command(sql, session)
        except ValueError as error:
            return failure("001003", "SQL compilation error: bad identifier %s" % error, "42000")
        if command is not None:
            return Reply.json(envelope(self._finish(command, session)))
        scripted = self._results.for_sql(sql)
        if scripted is not None:
            if describe_only:
                scripted.update(rowset=[], returned=0)
                scripted.pop("chunks", None)
            return Reply.json(envelope(self._finish(scripted, session)))
        keyword = first_keyword(sql)
        code = type_id(keyword)
        if describe_only and code != 0x1000:
            return Reply.json(envelope(self._finish(self._no_rows_result(keyword, code, None),
                                                    session)))
        try:
            params, many = parameters_of(body.get("bindings"))
            description, rows, rowcount = self.database.run(sql, params, many, fetch=True)
        except sqlite3.Error as error:
            return self._sql_failure(error)
        except (ValueError, TypeError) as error:
            return failure("002049", "Bad binding: %s" % error, "22018")
        if not description:
            return Reply.json(envelope(self._finish(self._no_rows_result(keyword, code, rowcount),
                                                    session)))
        columns = [column(d[0], column_kind([row[i] for row in rows]))
                   for i, d in enumerate(description)]
        text_rows = [] if describe_only else [[cell(v) for v in row] for row in rows]
        return Reply.json(envelope(self._finish(self._rows_result(columns, text_rows), session)))

    def _rows_result(self, columns, rows):
        if len(rows) <= self._inline_rows:
            return {"rowtype": columns, "rowset": rows, "returned": len(rows),
                    "statementTypeId": 0x1000, "queryId": "q-" + secrets.token_hex(8),
                    "numberOfBinds": 0}
        _, data = self._results.register({"rowtype": columns, "rows": rows,
                                          "inline_rows": self._inline_rows,
                                          "chunk_rows": self._chunk_rows,
                                          "gzip": self._chunk_gzip})
        return data

    @staticmethod
    def _no_rows_result(keyword, code, rowcount):
        if code == 0x3000:
            name = DML_NAMES.get(keyword, "number of rows affected")
            rows = [] if rowcount is None else [[str(max(rowcount, 0))]]
            columns = [dict(column(name, "fixed"), nullable=False, precision=19)]
        else:
            rows = [] if rowcount is None else [["Statement executed successfully."]]
            columns = [column("status", "text")]
        return {"rowtype": columns, "rowset": rows, "returned": len(rows),
                "statementTypeId": code, "queryId": "q-" + secrets.token_hex(8),
                "numberOfBinds": 0}

    @staticmethod
    def _sql_failure(error):
        text = str(error)
        if "no such table" in text or "no such column" in text:
            return failure("002003", text, "42S02")
        if "syntax error" in text or "incomplete input" in text:
            return failure("001003", text, "42000")
        if isinstance(error, sqlite3.IntegrityError):
            return failure("100072", text, "23000")
        return failure("100000", text, "42000")

    def _finish(self, data, session):
        info = session.get("info") or {}
        data.setdefault("parameters", [])
        data.setdefault("finalDatabaseName", info.get("databaseName") or "")
        data.setdefault("finalSchemaName", info.get("schemaName") or "")
        data.setdefault("finalWarehouseName", info.get("warehouseName") or "")
        data.setdefault("finalRoleName", info.get("roleName") or "")
        return data

    # --- control -----------------------------------------------------------------------------

    def _control_slow(self, query, body):
        """{"sql": text, "polls": N}: the next query with that text runs for N result polls."""
        polls = int(body["polls"])
        if polls < 1:
            raise ValueError("polls must be at least 1")
        with self._lock:
            self._slow[str(body["sql"])] = polls
