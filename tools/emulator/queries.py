"""Query endpoints over an in-memory SQLite database, with long-running queries and aborts."""

import json
import threading

import catalog
import cells
import commands
import replies
import running
import servicetypes
import sqltext
import transfers
from database import Database
from errors import ServiceError
from server import Reply, envelope

STILL_RUNNING_CODES = ("333333", "333334")
CANCELED = "604"
DEFAULT_PARAMETERS = [
    {"name": "TIMESTAMP_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3 TZHTZM"},
    {"name": "TIMESTAMP_NTZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3"},
    {"name": "TIMESTAMP_LTZ_OUTPUT_FORMAT", "value": ""},
    {"name": "TIMESTAMP_TZ_OUTPUT_FORMAT", "value": ""},
    {"name": "DATE_OUTPUT_FORMAT", "value": "YYYY-MM-DD"},
    {"name": "TIME_OUTPUT_FORMAT", "value": "HH24:MI:SS"},
    {"name": "BINARY_OUTPUT_FORMAT", "value": "HEX"},
]


def failure(code, message, sql_state, query_id=None):
    data = {"sqlState": sql_state}
    if query_id:
        data["queryId"] = query_id
    return Reply.json(envelope(data, False, code, message))


def parameters_of(bindings):
    """SQLite parameters of the "bindings" object, and whether they are arrays (one run per
    element). Members named "1", "2", ... are positional; other names bind :name markers."""
    if not bindings:
        return [], False
    if not isinstance(bindings, dict) or not all(isinstance(b, dict) for b in bindings.values()):
        raise ServiceError("002049", "07002", "Bindings must map names to {type, value}.")
    values = {}
    for name, binding in bindings.items():
        convert = servicetypes.binding_converter(binding.get("type", "TEXT"))
        value = binding.get("value")
        values[name] = [convert(v) for v in value] if isinstance(value, list) else convert(value)
    arrays = [isinstance(value, list) for value in values.values()]
    if any(arrays) and not all(arrays):
        raise ServiceError("002049", "07002", "Array binds and single binds cannot be mixed.")
    if all(name.isdigit() for name in values):
        ordered = [values[name] for name in sorted(values, key=int)]
        if not any(arrays):
            return ordered, False
        if len({len(column) for column in ordered}) > 1:
            raise ServiceError("002049", "07002", "Array binds differ in length.")
        return [list(row) for row in zip(*ordered)], True
    if not any(arrays):
        return values, False
    if len({len(column) for column in values.values()}) > 1:
        raise ServiceError("002049", "07002", "Array binds differ in length.")
    names = list(values)
    return [dict(zip(names, row)) for row in zip(*values.values())], True


class QueryEndpoints:
    def __init__(self, service, session_endpoints, results, config):
        settings = config.get("query", {})
        if not isinstance(settings, dict):
            raise ValueError('"query" must be an object')
        self._inline_rows = int(settings.get("inline_rows", 1000))
        self._chunk_rows = max(1, int(settings.get("chunk_rows", 1000)))
        self._chunk_gzip = bool(settings.get("chunk_gzip", False))
        self._hold_seconds = float(settings.get("hold_seconds", 1.0))
        self._parameters = list(settings.get("parameters", DEFAULT_PARAMETERS))
        self._sessions = session_endpoints
        self._results = results
        self.database = Database(config.get("sql", []))
        self.catalog = catalog.Catalog(self.database, config)
        self._lock = threading.Lock()
        self._running = running.RunningQueries()
        self._slow = {}                    # sql text -> how the next such query runs
        self._errors = {}                  # sql text -> [error, times left]
        service.endpoint("POST", "/queries/v1/query-request", self._query)
        service.endpoint("POST", "/queries/v1/abort-request", self._abort)
        service.endpoint_prefix("/queries", self._poll)
        service.control_op("POST", "slow-query", self._control_slow)
        service.control_op("POST", "query-error", self._control_error)
        service.control_op("GET", "show-commands",
                           lambda query, body: {"commands": self.catalog.commands()})
        service.on_reset(self._reset)
        self._transfers = transfers.TransferEndpoints(service)

    def _reset(self):
        self.database.reset()
        self.catalog.reset()
        self._running.reset()
        with self._lock:
            self._slow.clear()
            self._errors.clear()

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
        sql = body["sqlText"]
        query_id = replies.new_query_id()
        if transfers.is_transfer(sql):
            return self._transfers.answer(sql, query_id)
        with self._lock:
            slow = self._slow.pop(sql, None)
            injected = self._errors.get(sql)
            if injected:
                injected[1] -= 1
                if injected[1] == 0:
                    del self._errors[sql]
        if injected:
            error = injected[0]
            return failure(error["code"], error["message"], error["sqlState"], query_id)
        waited = sqltext.wait_seconds(sql)
        if slow is None and waited is not None and body.get("describeOnly") is not True:
            slow = {"seconds": waited}
        if slow is None:
            return self._execute(body, session, query_id)
        query = self._running.start(running.RunningQuery(
            query_id, body, dict(request["params"]).get("requestId"), slow.get("polls"),
            slow.get("seconds"), slow.get("hold", self._hold_seconds),
            slow.get("code", STILL_RUNNING_CODES[1])))
        return self._await(query, session, is_poll=False)

    def _poll(self, request):
        parts = request["path"].split("/")       # /queries/<id>/result
        if len(parts) != 4 or parts[3] != "result" or request["method"] != "GET":
            return Reply.json(envelope(None, False, 404, "no such endpoint"), 404)
        session, refused = self._sessions.session_of(request)
        if refused:
            return refused
        query = self._running.find(parts[2])
        if query is None:
            return failure("000709", "Statement %s not found." % parts[2], "02000")
        return self._await(query, session, is_poll=True)

    def _await(self, query, session, is_poll):
        state = self._running.wait(query, is_poll)
        if state == running.ABORTED:
            return failure(CANCELED, "SQL execution canceled", "57014", query.query_id)
        if state == running.FINISHED:
            return self._execute(query.body, session, query.query_id)
        return Reply.json(envelope({"queryId": query.query_id,
                                    "getResultUrl": "/queries/%s/result" % query.query_id},
                                   False, query.code, "Query execution in progress."))

    def _abort(self, request):
        session, refused = self._sessions.session_of(request)
        if refused:
            return refused
        try:
            body = json.loads(request["body"])
        except ValueError:
            body = {}
        if isinstance(body, dict) and self._running.abort(body.get("requestId")):
            return Reply.json(envelope())
        return failure("000605", "Identified SQL statement is not currently executing.", "01000")

    # --- execution ---------------------------------------------------------------------------

    def _execute(self, body, session, query_id):
        try:
            data = self._statement_data(body, session)
        except ServiceError as error:
            return failure(error.code, error.message, error.sql_state, query_id)
        data["queryId"] = query_id
        return Reply.json(envelope(self._finish(data, session)))

    def _statement_data(self, body, session):
        sql = body["sqlText"]
        describe_only = body.get("describeOnly") is True
        bindings = body.get("bindings")
        command = commands.run(sql, bindings, session, apply=not describe_only)
        if command is not None:
            return command
        scripted = self._results.for_sql(sql)
        if scripted is not None:
            if describe_only:
                scripted.update(rowset=[], returned=0, total=0)
                scripted.pop("chunks", None)
            return scripted
        shown = self.catalog.run(sql)
        if shown is not None:
            return shown
        prepared = sqltext.prepare(sql)
        code = replies.type_id(prepared.keyword)
        binds = prepared.parameters
        if describe_only:
            columns = self.database.describe(prepared)
            if columns is not None:
                rowtype = [servicetypes.rowtype_entry(c.name, c.type, c.nullable) for c in columns]
                return replies.rows_data(rowtype, [], code, binds)
            if code == replies.DML:
                return replies.count_data(prepared.keyword, None, binds)
            return replies.status_data(prepared.keyword, describe_only=True, binds=binds)
        params, many = parameters_of(bindings)
        with self.database.statement(prepared, params, many) as outcome:
            if outcome.columns is None:
                if code == replies.DML:
                    return replies.count_data(prepared.keyword, outcome.rowcount, binds)
                return replies.status_data(prepared.keyword, binds=binds)
            return self._rows_data(outcome, code or replies.SELECT, binds)

    def _rows_data(self, outcome, code, binds):
        """The first rows inline, the rest as chunks, encoded while the rows are read."""
        encoder = cells.RowEncoder(outcome.columns)
        inline = encoder.encode(outcome.cursor.fetch(self._inline_rows))
        chunks = []
        while True:
            rows = encoder.encode(outcome.cursor.fetch(self._chunk_rows))
            if not rows:
                break
            chunks.append((",".join(rows).encode("utf-8"), len(rows)))
        rowset = json.loads("[" + ",".join(inline) + "]")
        if not chunks:
            return replies.rows_data(encoder.rowtype(), rowset, code, binds)
        _, data = self._results.store({"rowtype": encoder.rowtype(), "rowset": rowset,
                                       "statementTypeId": code, "numberOfBinds": binds},
                                      chunks, self._chunk_gzip)
        return data

    def _finish(self, data, session):
        info = session.get("info") or {}
        if "parameters" not in data:
            merged = {p["name"]: p["value"] for p in self._parameters}
            merged.update(session.get("query_parameters") or {})
            data["parameters"] = [{"name": name, "value": value} for name, value in merged.items()]
        data.setdefault("finalDatabaseName", info.get("databaseName") or "")
        data.setdefault("finalSchemaName", info.get("schemaName") or "")
        data.setdefault("finalWarehouseName", info.get("warehouseName") or "")
        data.setdefault("finalRoleName", info.get("roleName") or "")
        return data

    # --- control -----------------------------------------------------------------------------

    def _control_slow(self, query, body):
        """{"sql": text, "polls": N} or {"sql": text, "seconds": T}, optional "hold" (seconds a
        request is held) and "code" ("333333" or "333334"): how the next query with that text
        runs."""
        slow = {}
        if "polls" in body:
            slow["polls"] = int(body["polls"])
            if slow["polls"] < 1:
                raise ValueError("polls must be at least 1")
        elif "seconds" in body:
            slow["seconds"] = float(body["seconds"])
            if not 0 <= slow["seconds"] <= running.MAX_RUN_SECONDS:
                raise ValueError("seconds must be within 0..%d" % running.MAX_RUN_SECONDS)
        else:
            raise ValueError("slow-query needs polls or seconds")
        if "hold" in body:
            slow["hold"] = float(body["hold"])
        if "code" in body:
            if str(body["code"]) not in STILL_RUNNING_CODES:
                raise ValueError("code must be one of %s" % (STILL_RUNNING_CODES,))
            slow["code"] = str(body["code"])
        with self._lock:
            self._slow[str(body["sql"])] = slow

    def _control_error(self, query, body):
        """{"sql": text, "code", "sqlState", "message", "times"?}: the next query (or `times`
        queries, -1 for all) with exactly that text fail so."""
        error = {"code": str(body["code"]), "sqlState": str(body["sqlState"]),
                 "message": str(body.get("message", "Injected failure."))}
        times = int(body.get("times", 1))
        with self._lock:
            self._errors[str(body["sql"])] = [error, times]
