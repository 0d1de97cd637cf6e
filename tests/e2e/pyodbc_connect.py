"""Connections through pyodbc (the W functions of the driver manager), run by pyodbc_child."""
import pyodbc


def connect_and_close(connection_string):
    pyodbc.connect(connection_string).close()


def connect_and_close_twice(connection_string):
    for _ in range(2):
        pyodbc.connect(connection_string, autocommit=True).close()


def connect_and_close_each(*connection_strings):
    """One connection after the other in this one process."""
    for connection_string in connection_strings:
        pyodbc.connect(connection_string, autocommit=True).close()


def connect_with_timeout(connection_string, seconds):
    """pyodbc's own login time-out (SQL_ATTR_LOGIN_TIMEOUT)."""
    pyodbc.connect(connection_string, timeout=seconds).close()
