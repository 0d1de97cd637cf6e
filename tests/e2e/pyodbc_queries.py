"""Statements through pyodbc, run by pyodbc_child: each function returns plain values."""


def run(connection, *statements):
    """Runs each statement; the rowcount of each."""
    cursor = connection.cursor()
    counts = []
    for statement in statements:
        cursor.execute(statement)
        counts.append(cursor.rowcount)
    return counts


def execute(connection, sql, *parameters):
    """Runs one statement with parameters; its rowcount."""
    cursor = connection.cursor()
    cursor.execute(sql, *parameters)
    return cursor.rowcount


def select(connection, sql, *parameters):
    """(description, rows) of a query: description entries name, type name, size, precision,
    scale and nullability; rows as tuples."""
    cursor = connection.cursor()
    cursor.execute(sql, *parameters)
    description = [(d[0], d[1].__name__, d[3], d[4], d[5], d[6]) for d in cursor.description]
    return description, [tuple(row) for row in cursor.fetchall()]


def insert_many(connection, sql, rows, fast):
    cursor = connection.cursor()
    cursor.fast_executemany = fast
    cursor.executemany(sql, rows)


def fetch_in_steps(connection, sql):
    """fetchone, fetchmany(2), fetchall of one result, and what nextset answers."""
    cursor = connection.cursor()
    cursor.execute(sql)
    first = tuple(cursor.fetchone())
    some = [tuple(row) for row in cursor.fetchmany(2)]
    rest = [tuple(row) for row in cursor.fetchall()]
    return first, some, rest, cursor.nextset()


def type_info(connection, sql_type=None):
    """(TYPE_NAME, DATA_TYPE, COLUMN_SIZE) of the type-info rows."""
    cursor = connection.cursor()
    rows = cursor.getTypeInfo(sql_type) if sql_type is not None else cursor.getTypeInfo()
    return [(row[0], row[1], row[2]) for row in rows.fetchall()]


def transaction(connection, statements_then_rollback, statements_then_commit):
    """Runs statements and rolls back, then others and commits (autocommit off)."""
    cursor = connection.cursor()
    for statement in statements_then_rollback:
        cursor.execute(statement)
    connection.rollback()
    for statement in statements_then_commit:
        cursor.execute(statement)
    connection.commit()
