"""The SQLite database behind the query endpoints, and how its errors read as the service's.

One in-memory database behind one lock; a statement runs, and its rows are read, inside
`Database.statement`, which holds the lock. Column types come from the declared types SQLite
keeps (read through a temporary view over the query, which carries them through joins, aliases
and subqueries), from the CASTs of the select list, and else from the values.
"""

import collections
import contextlib
import functools
import re
import sqlite3
import threading

import servicetypes
import sqltext
from errors import ServiceError, syntax_error

PROBE_VIEW = "cx_emulator_probe_view"
DESCRIBE_SAMPLE_ROWS = 100
ROW_KEYWORDS = ("select", "values")
CREATE_OR_REPLACE = re.compile(
    r"\s*create\s+or\s+replace\s+(?:(temp|temporary)\s+|transient\s+)?(table|view)\s+"
    r"((?:\"(?:[^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_$]*)(?:\.(?:\"(?:[^\"]|\"\")+\"|[A-Za-z_][A-Za-z0-9_$]*))?)"
    r"(.*)\Z", re.I | re.S)

DEDUPLICATED = re.compile(r"(.*):\d+\Z", re.S)
Column = collections.namedtuple("Column", "name type nullable")
Outcome = collections.namedtuple("Outcome", "columns cursor rowcount")


@functools.lru_cache(maxsize=256)
def _cast_type(text):
    return servicetypes.parse_type(text)


def _wait_result(seconds, unit="SECONDS"):
    return "waited %s %s" % (seconds, str(unit).lower())


class Database:
    def __init__(self, statements):
        self._statements = list(statements)
        self._lock = threading.Lock()
        self._db = None
        self._function_error = None      # the ServiceError a registered function raised
        self.reset()

    # --- lifetime ----------------------------------------------------------------------------

    def reset(self):
        with self._lock:
            if self._db:
                self._db.close()
            self._db = sqlite3.connect(":memory:", check_same_thread=False, isolation_level=None)
            self._db.create_function("cx_cast", 3, self._cast, deterministic=True)
            self._db.create_function("system$wait", -1, _wait_result)
            for statement in self._statements:
                prepared = sqltext.prepare(statement)
                self._run(prepared, [], False)

    # --- running statements ------------------------------------------------------------------

    @contextlib.contextmanager
    def statement(self, prepared, params, many):
        """Runs a statement and holds the database for the block, in which the rows of the
        Outcome's cursor are read. Raises ServiceError."""
        with self._lock:
            yield self._run(prepared, params, many)

    def inspect(self, action):
        """action(connection) under the database's lock: a read of SQLite's own catalog.
        Raises ServiceError for SQLite's errors."""
        with self._lock:
            return self._guarded(lambda: action(self._db))

    def describe(self, prepared):
        """The columns of a row statement without running it (a few rows are read only for
        columns whose type shows nowhere else), or None for another statement."""
        if prepared.keyword not in ROW_KEYWORDS:
            return None
        with self._lock:
            columns = self._columns(prepared)
            if all(column.type for column in columns):
                return columns
            sample = self._guarded(lambda: self._db.execute(
                "select * from %s limit %d" % (PROBE_VIEW, DESCRIBE_SAMPLE_ROWS)).fetchall())
            self._drop_probe()
            kinds = [servicetypes.INFERRED[kind] for kind in infer_kinds(sample, len(columns))]
            return [column if column.type else column._replace(type=kind)
                    for column, kind in zip(columns, kinds)]

    def _run(self, prepared, params, many):
        replace = CREATE_OR_REPLACE.match(prepared.text)
        if replace:
            temporary, kind, name, rest = replace.groups()
            self._guarded(lambda: self._db.execute("drop %s if exists %s" % (kind, name)))
            text = "create %s%s %s%s" % ("temp " if temporary else "", kind, name, rest)
            prepared = prepared._replace(text=text)
        columns = self._columns(prepared) if prepared.keyword in ROW_KEYWORDS else None
        if many:
            cursor = self._guarded(lambda: self._db.executemany(prepared.text, params))
        else:
            cursor = self._guarded(lambda: self._db.execute(prepared.text, params))
        if cursor.description is None:
            return Outcome(None, None, cursor.rowcount)
        if columns is None or len(columns) != len(cursor.description):
            columns = [Column(d[0], None, True) for d in cursor.description]
        self._drop_probe()
        return Outcome(columns, Rows(cursor, self._guarded), cursor.rowcount)

    # --- column types ------------------------------------------------------------------------

    def _columns(self, prepared):
        """Columns from the declared types (a view over the query keeps them) and the CASTs
        of the select list. The view stays until _drop_probe for a describe's sample."""
        self._drop_probe()
        self._guarded(lambda: self._db.execute(
            "create temp view %s as %s" % (PROBE_VIEW, prepared.probe_text)))
        described = self._guarded(lambda: self._db.execute(
            "pragma temp.table_info(%s)" % PROBE_VIEW).fetchall())
        not_null = self._not_null_columns(prepared.text)
        cast_types = sqltext.per_column(prepared.item_types, len(described))
        item_names = sqltext.per_column(prepared.item_names, len(described))
        columns, seen = [], set()
        for (_, name, declared, _, _, _), cast_type, item_name in zip(described, cast_types,
                                                                      item_names):
            stem = DEDUPLICATED.match(name)
            if stem and stem.group(1) in seen:        # the view renamed a repeated name
                name = stem.group(1)
            seen.add(name)
            declared_type = servicetypes.parse_type(declared) if declared else None
            nullable = not (declared_type and (name.lower(), declared.lower()) in not_null)
            columns.append(Column(item_name or name, cast_type or declared_type, nullable))
        return columns

    def _not_null_columns(self, sql):
        """(column, declared type) pairs, lower case, of the NOT NULL and key columns of the
        tables the text names."""
        tokens = sqltext.tokenize(sql)
        words = {token.text.lower() for token in tokens if token.kind == "id"}
        words |= {token.text[1:-1].replace('""', '"').lower()
                  for token in tokens if token.kind == "qid"}
        tables = [name for (name,) in self._db.execute(
            "select name from sqlite_master where type = 'table'") if name.lower() in words]
        pairs = set()
        for table in tables:
            for _, name, declared, not_null, _, key in self._db.execute(
                    "pragma main.table_info(%s)" % quote_name(table)):
                if not_null or key:
                    pairs.add((name.lower(), (declared or "").lower()))
        return pairs

    def _drop_probe(self):
        self._db.execute("drop view if exists temp.%s" % PROBE_VIEW)

    # --- functions and errors ----------------------------------------------------------------

    def _cast(self, value, type_text, try_cast):
        if value is None:
            return None
        try:
            return servicetypes.stored_value(value, _cast_type(type_text))
        except ServiceError as error:
            if try_cast:
                return None
            self._function_error = error
            raise

    def _guarded(self, action):
        """Runs action(); SQLite's errors become the service's."""
        self._function_error = None
        try:
            return action()
        except sqlite3.Error as error:
            raise self._function_error or service_error(error) from None
        except OverflowError as error:
            raise servicetypes.numeric_error(error) from None


class Rows:
    """A cursor whose errors (raised while rows are read) are the service's."""

    def __init__(self, cursor, guarded):
        self._cursor = cursor
        self._guarded = guarded

    def fetch(self, count):
        return self._guarded(lambda: self._cursor.fetchmany(count)) if count > 0 else []


def quote_name(name):
    return '"%s"' % name.replace('"', '""')


def infer_kinds(rows, count):
    """The kind each column's values show: fixed (integers), real (numbers), binary, text."""
    kinds = [None] * count
    for index in range(count):
        kinds[index] = widen(None, {type(row[index]) for row in rows})
    return [kind or "text" for kind in kinds]


def widen(kind, value_types):
    """The kind that holds both `kind` and values of these Python types."""
    value_types = value_types - {type(None)}
    for value_type in value_types:
        found = {int: "fixed", float: "real", bytes: "binary"}.get(value_type, "text")
        if kind is None or kind == found:
            kind = found
        elif {kind, found} == {"fixed", "real"}:
            kind = "real"
        else:
            kind = "text"
    return kind


SYNTAX_NEAR = re.compile(r'near "(.*)": syntax error')


def service_error(error):
    """The service's failure for an SQLite error."""
    text = str(error)
    lowered = text.lower()
    if lowered.startswith("no such table") or lowered.startswith("no such view"):
        name = text.split(":", 1)[1].strip()
        return ServiceError("002003", "42S02", "SQL compilation error:\nObject '%s' does not "
                            "exist or not authorized." % name)
    if lowered.startswith("no such column"):
        name = text.split(":", 1)[1].strip()
        return ServiceError("000904", "42000", "SQL compilation error: error line 1 at position 0"
                            "\ninvalid identifier '%s'" % name)
    if lowered.startswith("no such function"):
        name = text.split(":", 1)[1].strip()
        return ServiceError("002140", "42601", "SQL compilation error:\nUnknown function %s"
                            % name.upper())
    if "already exists" in lowered:
        return ServiceError("002002", "42710", "SQL compilation error:\nObject '%s' already "
                            "exists." % text.split()[1] if len(text.split()) > 1 else text)
    near = SYNTAX_NEAR.match(text)
    if near:
        return syntax_error("syntax error line 1 at position 0 unexpected '%s'." % near.group(1))
    if "syntax error" in lowered or "incomplete input" in lowered \
            or "unrecognized token" in lowered:
        return syntax_error(text)
    if "incorrect number of bindings" in lowered or "binding parameter" in lowered:
        return ServiceError("002049", "07002", "SQL compilation error: " + text)
    if "can only execute dml" in lowered:
        return ServiceError("002057", "0A000", "Array bind is supported only for DML "
                            "statements.")
    if "one statement at a time" in lowered:
        return ServiceError("000008", "0A000", "Actual statement count did not match the "
                            "desired statement count 1.")
    if isinstance(error, sqlite3.IntegrityError):
        if "not null" in lowered:
            return ServiceError("100072", "22000", "NULL result in a non-nullable column")
        return ServiceError("100072", "23000", text)
    return ServiceError("100000", "42000", text)
