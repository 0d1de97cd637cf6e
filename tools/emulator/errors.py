"""The service's failures of a statement: a code, an SQLSTATE and a message."""


class ServiceError(Exception):
    def __init__(self, code, sql_state, message):
        super().__init__(message)
        self.code = code
        self.sql_state = sql_state
        self.message = message


def syntax_error(message):
    return ServiceError("001003", "42000", "SQL compilation error:\n" + message)
