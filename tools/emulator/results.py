"""Query results with downloadable chunks, served from "/chunks/<result>/<chunk>"."""

import copy
import gzip
import json
import secrets
import threading

from server import Reply

SELECT_TYPE_ID = 0x1000
SSE_ALGORITHM = "x-amz-server-side-encryption-customer-algorithm"
SSE_KEY = "x-amz-server-side-encryption-customer-key"


def chunk_body(rows):
    """A chunk is the rows of a JSON array without the outer brackets."""
    return ",".join(json.dumps(row, separators=(",", ":")) for row in rows).encode("utf-8")


def split_rows(rows, size):
    return [rows[i:i + size] for i in range(0, len(rows), size)]


def check_rows(rows, what):
    if not isinstance(rows, list) or not all(isinstance(row, list) for row in rows):
        raise ValueError("%s must be a list of rows (lists)" % what)


class Results:
    def __init__(self, base_url):
        self._base_url = base_url          # a callable: the scheme, host and port of the server
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._results = {}
            self._by_sql = {}
            self._deliveries = []
            self._next = 0

    def register(self, layout):
        """Stores a result; returns its id and the "data" of a query reply that carries it.

        layout: "rowtype", and either "rowset" (inline rows) plus "chunks" (a list of row lists),
        or "rows" split into "inline_rows" inline rows and chunks of "chunk_rows" rows; "gzip"
        (true, or one flag per chunk); "chunkHeaders" (object) or "qrmk" (text); "sql" binds
        the result to that query text; "parameters" and any other reply member are passed on.
        """
        layout = copy.deepcopy(layout)
        if "rows" in layout:
            rows = layout.pop("rows")
            check_rows(rows, "rows")
            inline = int(layout.pop("inline_rows", 0))
            layout["rowset"] = rows[:inline]
            layout["chunks"] = split_rows(rows[inline:], max(1, int(layout.pop("chunk_rows", 1000))))
        inline_rows = layout.pop("rowset", [])
        chunk_rows = layout.pop("chunks", [])
        check_rows(inline_rows, "rowset")
        for rows in chunk_rows:
            check_rows(rows, "every chunk")
        zipped = layout.pop("gzip", False)
        zipped = zipped if isinstance(zipped, list) else [bool(zipped)] * len(chunk_rows)
        headers = layout.get("chunkHeaders")
        if headers is not None and not isinstance(headers, dict):
            raise ValueError("chunkHeaders must be an object")
        sql = layout.pop("sql", None)

        with self._lock:
            self._next += 1
            result_id = self._next
        chunks, listing = [], []
        for index, rows in enumerate(chunk_rows):
            plain = chunk_body(rows)
            gz = index < len(zipped) and zipped[index]
            chunks.append({"body": gzip.compress(plain) if gz else plain, "gzip": gz})
            listing.append({"url": "%s/chunks/%d/%d?sig=%s" % (self._base_url(), result_id, index,
                                                                 secrets.token_urlsafe(12)),
                            "rowCount": len(rows), "uncompressedSize": len(plain),
                            "compressedSize": len(chunks[-1]["body"])})
        data = {"rowtype": layout.pop("rowtype", []), "rowset": inline_rows,
                "returned": len(inline_rows) + sum(len(rows) for rows in chunk_rows),
                "queryId": layout.pop("queryId", "q-%d-%s" % (result_id, secrets.token_hex(4))),
                "statementTypeId": layout.pop("statementTypeId", SELECT_TYPE_ID),
                "numberOfBinds": 0}
        if listing:
            data["chunks"] = listing
            data["version"] = 1
            if headers is None and "qrmk" not in layout:
                layout["qrmk"] = secrets.token_urlsafe(24)
        data.update(layout)
        expected = self._expected_headers(data)
        with self._lock:
            self._results[result_id] = {"chunks": chunks, "expected": expected, "data": data}
            if sql is not None:
                self._by_sql[sql] = result_id
        return result_id, copy.deepcopy(data)

    @staticmethod
    def _expected_headers(data):
        if data.get("chunkHeaders"):
            return dict(data["chunkHeaders"])
        if data.get("qrmk"):
            return {SSE_ALGORITHM: "AES256", SSE_KEY: data["qrmk"]}
        return {}

    def for_sql(self, sql):
        """The reply data of the result bound to this query text, or None."""
        with self._lock:
            result_id = self._by_sql.get(sql)
            return copy.deepcopy(self._results[result_id]["data"]) if result_id else None

    def deliveries(self):
        with self._lock:
            return list(self._deliveries)

    def serve_chunk(self, request):
        parts = request["path"].split("/")
        try:
            result_id, index = int(parts[2]), int(parts[3])
        except (IndexError, ValueError):
            return Reply(404, "<Error><Code>NoSuchKey</Code></Error>", content_type="application/xml")
        with self._lock:
            result = self._results.get(result_id)
            chunk = result["chunks"][index] if result and 0 <= index < len(result["chunks"]) else None
            expected = result["expected"] if result else {}
        if chunk is None:
            return Reply(404, "<Error><Code>NoSuchKey</Code></Error>", content_type="application/xml")
        arrived = {name.lower(): value for name, value in request["headers"]}
        missing = [name for name, value in expected.items() if arrived.get(name.lower()) != value]
        with self._lock:
            self._deliveries.append({"result": result_id, "chunk": index, "missing": missing,
                                     "headers_ok": not missing})
        if missing:
            return Reply(403, "<Error><Code>AccessDenied</Code></Error>",
                         content_type="application/xml")
        headers = [("Content-Encoding", "gzip")] if chunk["gzip"] else []
        return Reply(200, chunk["body"], headers, content_type="application/octet-stream")
