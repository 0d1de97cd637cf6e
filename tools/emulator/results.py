"""Query results with downloadable chunks, served from "/chunks/<result>/<chunk>"."""

import collections
import copy
import gzip
import json
import secrets
import threading

from server import Reply

SELECT_TYPE_ID = 0x1000
SSE_ALGORITHM = "x-amz-server-side-encryption-customer-algorithm"
SSE_KEY = "x-amz-server-side-encryption-customer-key"
DEFAULT_MAX_BYTES = 1 << 30
GZIP_LEVEL = 1


def chunk_body(rows):
    """A chunk is the rows of a JSON array without the outer brackets."""
    return ",".join(json.dumps(row, separators=(",", ":")) for row in rows).encode("utf-8")


def split_rows(rows, size):
    return [rows[i:i + size] for i in range(0, len(rows), size)]


def check_rows(rows, what):
    if not isinstance(rows, list) or not all(isinstance(row, list) for row in rows):
        raise ValueError("%s must be a list of rows (lists)" % what)


class Results:
    """Registered results and their chunks. Chunk bodies are kept plain; a gzip chunk is
    compressed when it is first fetched. The oldest results are dropped once the chunks held
    pass max_bytes (their URLs then answer 404)."""

    def __init__(self, base_url, max_bytes=DEFAULT_MAX_BYTES):
        self._base_url = base_url          # a callable: the scheme, host and port of the server
        self._max_bytes = max_bytes
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._results = collections.OrderedDict()
            self._by_sql = {}
            self._deliveries = []
            self._next = 0
            self._bytes = 0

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
        check_rows(layout.get("rowset", []), "rowset")
        chunk_rows = layout.pop("chunks", [])
        for rows in chunk_rows:
            check_rows(rows, "every chunk")
        headers = layout.get("chunkHeaders")
        if headers is not None and not isinstance(headers, dict):
            raise ValueError("chunkHeaders must be an object")
        zipped = layout.pop("gzip", False)
        sql = layout.pop("sql", None)
        return self.store(layout, [(chunk_body(rows), len(rows)) for rows in chunk_rows],
                          zipped, sql)

    def store(self, layout, chunks, zipped=False, sql=None):
        """Stores a result whose chunks are given as (body bytes, row count); layout holds the
        reply members ("rowtype", "rowset", ...). Returns (id, reply data)."""
        zipped = zipped if isinstance(zipped, list) else [bool(zipped)] * len(chunks)
        with self._lock:
            self._next += 1
            result_id = self._next
        stored, listing = [], []
        for index, (body, row_count) in enumerate(chunks):
            gz = index < len(zipped) and bool(zipped[index])
            stored.append({"body": body, "gzip": gz, "zipped": None})
            listing.append({"url": "%s/chunks/%d/%d?sig=%s" % (self._base_url(), result_id, index,
                                                                 secrets.token_urlsafe(12)),
                            "rowCount": row_count, "uncompressedSize": len(body)})
        inline_rows = layout.pop("rowset", [])
        data = {"rowtype": layout.pop("rowtype", []), "rowset": inline_rows,
                "returned": len(inline_rows) + sum(row_count for _, row_count in chunks),
                "total": len(inline_rows) + sum(row_count for _, row_count in chunks),
                "queryId": layout.pop("queryId", "q-%d-%s" % (result_id, secrets.token_hex(4))),
                "statementTypeId": layout.pop("statementTypeId", SELECT_TYPE_ID),
                "numberOfBinds": layout.pop("numberOfBinds", 0)}
        if listing:
            data["chunks"] = listing
            data["version"] = 1
            if layout.get("chunkHeaders") is None and "qrmk" not in layout:
                layout["qrmk"] = secrets.token_urlsafe(24)
        data.update(layout)
        size = sum(len(body) for body, _ in chunks)
        with self._lock:
            self._results[result_id] = {"chunks": stored, "expected": self._expected_headers(data),
                                        "data": data, "bytes": size}
            self._bytes += size
            while self._bytes > self._max_bytes and len(self._results) > 1:
                _, dropped = self._results.popitem(last=False)
                self._bytes -= dropped["bytes"]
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
            result = self._results.get(self._by_sql.get(sql))
            return copy.deepcopy(result["data"]) if result else None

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
        if not chunk["gzip"]:
            return Reply(200, chunk["body"], content_type="application/octet-stream")
        if chunk["zipped"] is None:        # racing fetches may both compress: same bytes
            chunk["zipped"] = gzip.compress(chunk["body"], compresslevel=GZIP_LEVEL)
        return Reply(200, chunk["zipped"], [("Content-Encoding", "gzip")],
                     content_type="application/octet-stream")
