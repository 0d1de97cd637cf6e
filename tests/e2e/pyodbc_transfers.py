"""PUT and GET through pyodbc, run by pyodbc_child."""


def transfer(connection, command):
    """(column names, rows as lists of text) of one PUT or GET."""
    cursor = connection.cursor()
    cursor.execute(command)
    names = [d[0] for d in cursor.description]
    return names, [[str(cell) for cell in row] for row in cursor.fetchall()]
