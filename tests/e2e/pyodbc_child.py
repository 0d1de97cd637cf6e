"""Runs pyodbc code in a process of its own, under a test's private unixODBC configuration.

The driver keeps process-wide state (settings read once, numbered connection logs) and the driver
manager remembers where its configuration is, so every call gets a fresh interpreter:

    value = pyodbc_child.call(env, some_module.some_function, arg, ...)

The function must sit at the top level of a module in this folder: it goes to the child by name
(pickled), its arguments and return value are pickled too (return plain values: tuples, not
pyodbc rows). A pyodbc error that leaves the function is raised here as OdbcError.
Run it with /usr/bin/python3, the interpreter that has pyodbc.
"""
import os
import pickle
import subprocess
import sys

PYTHON = "/usr/bin/python3"
CALL_SECONDS = 120


class OdbcError(Exception):
    """A pyodbc error raised in the child: its SQLSTATE and message."""

    def __init__(self, state, message):
        super().__init__("[%s] %s" % (state, message))
        self.state = state
        self.message = message


class ChildError(RuntimeError):
    """The child ended without a result (a crash, or an exception other than a pyodbc error)."""


def call(env, function, *args, timeout=CALL_SECONDS):
    result = subprocess.run([PYTHON, os.path.abspath(__file__)], input=pickle.dumps((function, args)), env=env,
                            capture_output=True, timeout=timeout)
    if result.returncode != 0 or not result.stdout:
        raise ChildError("the pyodbc child ended with status %d:\n%s"
                         % (result.returncode, result.stderr.decode("utf-8", "replace")))
    kind, value = pickle.loads(result.stdout)
    if kind == "odbc-error":
        raise OdbcError(*value)
    return value


def with_connection(connection_string, autocommit, function, *args):
    """function(connection, *args) on a new connection, closed afterwards (runs in the child)."""
    import pyodbc
    connection = pyodbc.connect(connection_string, autocommit=autocommit)
    try:
        return function(connection, *args)
    finally:
        connection.close()


def _error_fields(error):
    if len(error.args) >= 2:
        return str(error.args[0]), str(error.args[1])
    return "", str(error)


def _serve():
    # The result goes back on the original standard output; whatever the code, pyodbc or the
    # driver print lands on standard error instead.
    result_out = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    import pyodbc
    function, args = pickle.load(sys.stdin.buffer)
    try:
        outcome = ("value", function(*args))
    except pyodbc.Error as error:
        outcome = ("odbc-error", _error_fields(error))
    sys.stdout.flush()
    result_out.write(pickle.dumps(outcome))
    result_out.close()


if __name__ == "__main__":
    _serve()
