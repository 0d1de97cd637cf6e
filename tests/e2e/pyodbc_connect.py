"""Connections through pyodbc (the W functions of the driver manager), run by pyodbc_child."""
import pyodbc


def connect_and_close(connection_string):
    pyodbc.connect(connection_string).close()


def connect_and_close_twice(connection_string):
    for _ in range(2):
        pyodbc.connect(connection_string, autocommit=True).close()
