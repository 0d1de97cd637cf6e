"""pyodbc calls on a connection to the test driver (its tables "types" and "million", its
commands WAIT and MULTI), run by pyodbc_child.with_connection."""
import threading

import pyodbc


def rows_of(cursor):
    return [tuple(row) for row in cursor.fetchall()]


def select_all(connection, sql):
    return rows_of(connection.cursor().execute(sql))


def describe(connection, sql):
    """Per column: its name, the Python type pyodbc maps it to, whether it is nullable."""
    cursor = connection.cursor().execute(sql)
    return [(d[0], d[1].__name__, d[6]) for d in cursor.description]


def insert_and_select(connection, create, insert, rows, select):
    """Creates a table, inserts every row with execute() and reads the table back."""
    cursor = connection.cursor()
    cursor.execute(create)
    for row in rows:
        cursor.execute(insert, *row)
    return rows_of(cursor.execute(select))


def fast_executemany(connection, create, insert, rows, select, delete):
    """The rows as one parameter array; what the table then holds and what the delete counted."""
    cursor = connection.cursor()
    cursor.execute(create)
    cursor.fast_executemany = True
    cursor.executemany(insert, rows)
    got = rows_of(cursor.execute(select))
    cursor.execute(delete)
    return got, cursor.rowcount


def row_counts_and_more_results(connection):
    cursor = connection.cursor()
    cursor.execute("CREATE TABLE c (n INTEGER)")
    seen = [cursor.execute("INSERT INTO c VALUES (?)", 1).rowcount]
    cursor.execute("INSERT INTO c VALUES (?)", 2)
    seen.append(cursor.execute("DELETE FROM c").rowcount)
    seen.append(cursor.execute("DELETE FROM c").rowcount)
    seen.append(cursor.execute("MULTI").rowcount)
    seen.append(cursor.nextset())
    seen.append([row[0] for row in cursor.fetchall()])
    seen.append(cursor.nextset())
    return seen


def statement_reused_after_close(connection):
    cursor = connection.cursor()
    first = cursor.execute("SELECT * FROM million 100").fetchone()[0]
    count = len(cursor.execute("SELECT * FROM million 100").fetchall())
    text = cursor.execute("SELECT * FROM types").fetchone()[1]
    return [first, count, text]


def cancel_waiting_execute(connection):
    """The SQLSTATE a WAIT cancelled from a timer thread ends with, then whether the cursor still works."""
    cursor = connection.cursor()
    threading.Timer(0.3, cursor.cancel).start()
    try:
        cursor.execute("WAIT 60")
        outcome = "not cancelled"
    except pyodbc.Error as error:
        outcome = error.args[0]
    cursor.execute("WAIT 0.01")
    return [outcome, "reused"]


def states_of(connection, setup, statements):
    """After the setup statement, per (sql, parameters): "ok" or the SQLSTATE it failed with."""
    cursor = connection.cursor()
    cursor.execute(setup)
    states = []
    for sql, parameters in statements:
        try:
            cursor.execute(sql, *parameters)
            states.append("ok")
        except pyodbc.Error as error:
            states.append(error.args[0])
    return states
