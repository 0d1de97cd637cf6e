"""The "data" of query replies that carry no result rows of their own: statement status and
the row counts of data manipulation."""

import secrets

import servicetypes

SELECT, DML, DDL = 0x1000, 0x3000, 0x6000
TYPE_IDS = [
    (("select", "with", "values"), SELECT), (("explain",), 0x2000),
    (("insert", "update", "delete", "merge", "replace"), DML), (("copy",), 0x3600),
    (("show",), 0x4400), (("desc", "describe"), 0x4500),
    (("create", "alter", "drop", "grant", "use", "revoke", "undrop", "truncate"), DDL),
]
DML_NAMES = {"insert": "number of rows inserted", "replace": "number of rows inserted",
             "update": "number of rows updated", "delete": "number of rows deleted",
             "merge": "number of rows updated"}
STATUS_OK = "Statement executed successfully."
COUNT_TYPE = servicetypes.ServiceType("fixed", 19, 0, None)
STATUS_TYPE = servicetypes.ServiceType("text", None, None, servicetypes.MAX_TEXT)


def type_id(keyword):
    for keywords, code in TYPE_IDS:
        if keyword in keywords:
            return code
    return 0


def new_query_id():
    return "q-" + secrets.token_hex(8)


def rows_data(rowtype, rows, code, binds):
    return {"rowtype": rowtype, "rowset": rows, "returned": len(rows), "total": len(rows),
            "statementTypeId": code,
            "queryId": new_query_id(), "numberOfBinds": binds}


def status_data(keyword, text=STATUS_OK, describe_only=False, binds=0):
    """One "status" cell (none for a describe-only request)."""
    rows = [] if describe_only else [[text]]
    return rows_data([servicetypes.rowtype_entry("status", STATUS_TYPE)], rows,
                     type_id(keyword), binds)


def count_data(keyword, rowcount, binds=0):
    """The row count of a data-manipulation statement in one cell; rowcount None (a
    describe-only request) gives the column without a row."""
    rows = [] if rowcount is None else [[str(max(rowcount, 0))]]
    entry = servicetypes.rowtype_entry(DML_NAMES.get(keyword, "number of rows affected"),
                                       COUNT_TYPE, nullable=False)
    return rows_data([entry], rows, type_id(keyword), binds)
