"""The SHOW commands of the catalog functions, answered from SQLite's own catalog.

The account holds one database with the SQLite schemas in it: `main` is the configured schema
(PUBLIC by default), an attached database is a schema of its own name. Configured extra
databases exist and are empty. Tables and views come from sqlite_master, columns (with their
declared types as the service's types) from table_info, primary keys and foreign keys from the
table definitions.

    show databases in account
    show schemas in account | database "D"
    show objects|tables|views [like '<p>'] in account | database "D" | schema "D"."S"
    show columns [like '<p>'] in account | database .. | schema .. | table "D"."S"."T"
    show primary keys|exported keys in account | database .. | schema .. | table ..

A comment may stand before or after the object kind. String literals read backslash escapes as
the service does (so a pattern must double its backslashes); LIKE is case-insensitive with '%',
'_' and a backslash escape. A scope naming a database or schema that does not exist fails with
02000, a table that does not exist with 42S02. Every SHOW command is recorded as it was
understood (kind, pattern, scope), for the tests to compare with what they asked.
"""

import collections
import json
import re
import threading

import replies
import servicetypes
from errors import ServiceError, syntax_error

TEXT = servicetypes.ServiceType("text", None, None, servicetypes.MAX_TEXT)
CREATED_ON = "1700000000.000 1440"
OWNER = "SYSADMIN"

KINDS = ("databases", "schemas", "objects", "tables", "views", "columns", "primary keys",
         "exported keys")
# The reply columns of each kind; the catalog functions read them by position.
COLUMNS = {
    "databases": ["created_on", "name", "is_default", "is_current", "origin", "owner",
                  "comment", "options", "retention_time"],
    "schemas": ["created_on", "name", "is_default", "is_current", "database_name", "owner",
                "comment", "options", "retention_time"],
    "objects": ["created_on", "name", "database_name", "schema_name", "kind", "comment",
                "cluster_by", "rows", "bytes", "owner", "retention_time"],
    "tables": ["created_on", "name", "database_name", "schema_name", "kind", "comment",
               "cluster_by", "rows", "bytes", "owner", "retention_time"],
    "views": ["created_on", "name", "reserved", "database_name", "schema_name", "owner",
              "comment", "text", "is_secure", "is_materialized"],
    "columns": ["table_name", "schema_name", "column_name", "data_type", "null?", "default",
                "kind", "expression", "comment", "database_name", "autoincrement"],
    "primary keys": ["created_on", "database_name", "schema_name", "table_name", "column_name",
                     "key_sequence", "constraint_name", "comment"],
    "exported keys": ["created_on", "pk_database_name", "pk_schema_name", "pk_table_name",
                      "pk_column_name", "fk_database_name", "fk_schema_name", "fk_table_name",
                      "fk_column_name", "key_sequence", "update_rule", "delete_rule", "fk_name",
                      "pk_name", "deferrability", "comment"],
}

COMMENT = r"(?:/\*.*?\*/\s*)?"
LITERAL = r"'(?:[^'\\]|\\.|'')*'"
NAME = r'(?:"(?:[^"]|"")*"|[A-Za-z_][A-Za-z0-9_$]*)'
SHOW = re.compile(
    r"\s*show\s+" + COMMENT +
    r"(?P<kind>databases|schemas|objects|tables|views|columns|primary\s+keys|exported\s+keys)\s+"
    + COMMENT + r"(?:like\s+(?P<like>" + LITERAL + r")\s*)?"
    r"in\s+(?P<scope>account|database\s+" + NAME + r"|schema\s+" + NAME + r"\." + NAME +
    r"|table\s+" + NAME + r"\." + NAME + r"\." + NAME + r")\s*;?\s*\Z", re.I | re.S)
NAMES = re.compile(NAME)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "b": "\b", "f": "\f", "0": "\0"}

Scope = collections.namedtuple("Scope", "database schema table")
Command = collections.namedtuple("Command", "kind pattern scope")


def literal_text(literal):
    """The text of a service string literal: '' and backslash escapes."""
    body, out, index = literal[1:-1], [], 0
    while index < len(body):
        char = body[index]
        if char == "\\" and index + 1 < len(body):
            out.append(ESCAPES.get(body[index + 1], body[index + 1]))
            index += 2
        elif char == "'" and body[index + 1:index + 2] == "'":
            out.append("'")
            index += 2
        else:
            out.append(char)
            index += 1
    return "".join(out)


def name_text(token):
    if token.startswith('"'):
        return token[1:-1].replace('""', '"')
    return token.upper()


def parse(sql):
    """The Command of a SHOW text, None for another statement; a malformed SHOW fails."""
    if not re.match(r"\s*show\b", sql, re.I):
        return None
    match = SHOW.match(sql)
    if not match:
        raise syntax_error("syntax error line 1 at position 0 unexpected '%s'." % sql[:40])
    kind = " ".join(match.group("kind").lower().split())
    pattern = literal_text(match.group("like")) if match.group("like") else None
    scope_text = match.group("scope")
    names = [name_text(token) for token in NAMES.findall(scope_text.split(None, 1)[1])] \
        if not scope_text.lower() == "account" else []
    names += [None] * (3 - len(names))
    return Command(kind, pattern, Scope(*names))


def like(pattern, text):
    """The service's LIKE of SHOW: case-insensitive, '%', '_', backslash escape."""
    regex, index = [], 0
    while index < len(pattern):
        char = pattern[index]
        if char == "\\" and index + 1 < len(pattern):
            regex.append(re.escape(pattern[index + 1]))
            index += 2
            continue
        regex.append(".*" if char == "%" else "." if char == "_" else re.escape(char))
        index += 1
    return re.fullmatch("".join(regex), text, re.I | re.S) is not None


def not_found(what):
    return ServiceError("002043", "02000", "SQL compilation error:\n%s does not exist or not "
                        "authorized." % what)


def quote(name):
    return '"%s"' % name.replace('"', '""')


class Catalog:
    """Answers SHOW commands over the database; records each one."""

    def __init__(self, database, config):
        settings = config.get("catalog", {})
        if not isinstance(settings, dict):
            raise ValueError('"catalog" must be an object')
        self._database = database
        self.database_name = str(settings.get("database", "DB"))
        self.main_schema = str(settings.get("schema", "PUBLIC"))
        self._extra_databases = [str(name) for name in settings.get("databases", [])]
        self._lock = threading.Lock()
        self._commands = []

    def reset(self):
        with self._lock:
            self._commands = []

    def commands(self):
        with self._lock:
            return list(self._commands)

    def run(self, sql):
        """The reply data of a SHOW command, or None when the text is none. Raises
        ServiceError."""
        command = parse(sql)
        if command is None:
            return None
        with self._lock:
            self._commands.append({"sql": sql, "kind": command.kind, "pattern": command.pattern,
                                   "scope": list(command.scope)})
        rows = self._database.inspect(lambda db: self._rows(db, command))
        if command.pattern is not None:
            name_at = 2 if command.kind == "columns" else 1
            rows = [row for row in rows if like(command.pattern, row[name_at])]
        rowtype = [servicetypes.rowtype_entry(name, TEXT) for name in COLUMNS[command.kind]]
        return replies.rows_data(rowtype, rows, replies.type_id("show"), 0)

    # --- the objects in scope ------------------------------------------------------------------

    def _schemas(self, db):
        """(service schema name, SQLite schema name) of the database."""
        found = [(self.main_schema, "main")]
        for _, name, _ in db.execute("pragma database_list"):
            if name not in ("main", "temp"):
                found.append((name, name))
        return found

    def _scoped_schemas(self, db, scope):
        if scope.database is None:
            return self._schemas(db)
        if scope.database != self.database_name:
            if scope.database in self._extra_databases:
                return []
            raise not_found("Database '%s'" % scope.database)
        schemas = self._schemas(db)
        if scope.schema is None:
            return schemas
        chosen = [schema for schema in schemas if schema[0] == scope.schema]
        if not chosen:
            raise not_found("Schema '%s.%s'" % (scope.database, scope.schema))
        return chosen

    def _objects(self, db, scope):
        """(schema, sqlite schema, name, type) of the tables and views in scope."""
        found = []
        for schema, sqlite_schema in self._scoped_schemas(db, scope):
            for name, kind in db.execute(
                    "select name, type from %s.sqlite_master where type in ('table', 'view') "
                    "and name not like 'sqlite\\_%%' escape '\\' order by name"
                    % quote(sqlite_schema)):
                if scope.table is None or name == scope.table:
                    found.append((schema, sqlite_schema, name, kind))
        if scope.table is not None and not found:
            raise ServiceError("002003", "42S02", "SQL compilation error:\nTable '%s' does not "
                               "exist or not authorized." % scope.table)
        return found

    def _rows(self, db, command):
        kind, scope = command.kind, command.scope
        if kind == "databases":
            return [[CREATED_ON, name, "N", "N", "", OWNER, "", "", "1"]
                    for name in [self.database_name] + self._extra_databases]
        if kind == "schemas":
            names = [schema for schema, _ in self._scoped_schemas(db, scope)]
            return [[CREATED_ON, name, "N", "N", self.database_name, OWNER, "", "", "1"]
                    for name in names]
        objects = self._objects(db, scope)
        if kind in ("objects", "tables"):
            return [[CREATED_ON, name, self.database_name, schema, sqlite_kind.upper(),
                     "comment on %s" % name, "", "0", "0", OWNER, "1"]
                    for schema, _, name, sqlite_kind in objects
                    if kind == "objects" or sqlite_kind == "table"]
        if kind == "views":
            return [[CREATED_ON, name, "", self.database_name, schema, OWNER,
                     "comment on %s" % name, "", "false", "false"]
                    for schema, _, name, sqlite_kind in objects if sqlite_kind == "view"]
        if kind == "columns":
            return [row for schema, sqlite_schema, name, _ in objects
                    for row in self._column_rows(db, schema, sqlite_schema, name)]
        if kind == "primary keys":
            return [row for schema, sqlite_schema, name, _ in objects
                    for row in self._key_rows(db, schema, sqlite_schema, name)]
        return self._exported_rows(db, objects)

    def _table_info(self, db, sqlite_schema, table):
        return db.execute("pragma %s.table_info(%s)" % (quote(sqlite_schema), quote(table))).fetchall()

    def _column_rows(self, db, schema, sqlite_schema, table):
        rows = []
        for _, name, declared, not_null, default, key in self._table_info(db, sqlite_schema, table):
            service_type = servicetypes.parse_type(declared) if declared else None
            nullable = not (not_null or key)
            entry = servicetypes.rowtype_entry(name, service_type or servicetypes.INFERRED["text"],
                                               nullable)
            rows.append([table, schema, name, json.dumps(entry), "true" if nullable else "false",
                         "" if default is None else str(default), "COLUMN", "",
                         "comment on %s" % name, self.database_name, ""])
        return rows

    def _primary_key(self, db, sqlite_schema, table):
        """The key's columns in key order."""
        info = self._table_info(db, sqlite_schema, table)
        return [name for _, name, _, _, _, key in sorted(info, key=lambda column: column[5])
                if key]

    def _key_rows(self, db, schema, sqlite_schema, table):
        return [[CREATED_ON, self.database_name, schema, table, column, str(sequence),
                 "PK_%s" % table, ""]
                for sequence, column in enumerate(self._primary_key(db, sqlite_schema, table), 1)]

    def _exported_rows(self, db, objects):
        """The foreign keys that reference the tables in scope, from every table of the
        referenced table's schema (SQLite keys stay inside one schema)."""
        rows = []
        for schema, sqlite_schema, parent, kind in objects:
            if kind != "table":
                continue
            parent_key = self._primary_key(db, sqlite_schema, parent)
            for (child,) in db.execute(
                    "select name from %s.sqlite_master where type = 'table' order by name"
                    % quote(sqlite_schema)):
                keys = collections.OrderedDict()
                for key_id, seq, target, source, to, on_update, on_delete, _ in db.execute(
                        "pragma %s.foreign_key_list(%s)" % (quote(sqlite_schema), quote(child))):
                    if target.lower() == parent.lower():
                        keys.setdefault(key_id, []).append((seq, source, to))
                for key_id, columns in keys.items():
                    for seq, source, to in sorted(columns):
                        referenced = to or (parent_key[seq] if seq < len(parent_key) else "")
                        rows.append([CREATED_ON, self.database_name, schema, parent, referenced,
                                     self.database_name, schema, child, source, str(seq + 1),
                                     on_update, on_delete, "FK_%s_%d" % (child, key_id),
                                     "PK_%s" % parent, "NOT DEFERRABLE", ""])
        return rows
