"""Catalog functions through pyodbc, run by pyodbc_child: each returns the result's column
names and its rows as plain tuples."""

def _result(cursor):
    names = [d[0] for d in cursor.description]
    return names, [tuple(row) for row in cursor.fetchall()]


def tables(connection, kwargs):
    return _result(connection.cursor().tables(**kwargs))


def columns(connection, kwargs):
    return _result(connection.cursor().columns(**kwargs))


def primary_keys(connection, kwargs):
    return _result(connection.cursor().primaryKeys(**kwargs))


def foreign_keys(connection, kwargs):
    return _result(connection.cursor().foreignKeys(**kwargs))


def type_info(connection):
    return _result(connection.cursor().getTypeInfo())

