"""Connections left idle for a while, run by pyodbc_child."""
import time

import pyodbc


def idle_then_query(seconds, *connection_strings):
    """Opens every connection, leaves them idle, then runs a query on each; returns the rows."""
    connections = [pyodbc.connect(c, autocommit=True) for c in connection_strings]
    time.sleep(seconds)
    rows = [[tuple(row) for row in c.cursor().execute("select 1").fetchall()] for c in connections]
    for c in connections:
        c.close()
    return rows
