"""Results through pyodbc, run by pyodbc_child: large results checked row by row, values kept as
the tests compare them (floats with their sign, texts by length where they are huge)."""
import math
import zlib


def checked_sequence(connection, setup, sql, batch):
    """Runs setup, then reads a result of rows (n, n * 7 % 1000, 'row' || n) for n = 1, 2, ...
    in fetchmany batches; (rows read, the first row that is wrong or out of order, CRC-32 of
    every row)."""
    cursor = connection.cursor()
    cursor.execute(setup)
    cursor.execute(sql)
    count, first_wrong, checksum = 0, None, 0
    while True:
        rows = cursor.fetchmany(batch)
        if not rows:
            break
        for n, remainder, text in rows:
            count += 1
            if first_wrong is None and (n != count or remainder != count * 7 % 1000 or text != "row%d" % count):
                first_wrong = (count, int(n), int(remainder), text)
            checksum = zlib.crc32(("%d|%d|%s\n" % (n, remainder, text)).encode(), checksum)
    return count, first_wrong, checksum


def values(connection, sql):
    """The one row of a query, floats as (value, sign bit), long texts as (length, head, tail)."""
    cursor = connection.cursor()
    cursor.execute(sql)
    row = cursor.fetchone()
    out = []
    for value in row:
        if isinstance(value, float):
            out.append((value, math.copysign(1.0, value) < 0))
        elif isinstance(value, str) and len(value) > 1000:
            out.append((len(value), value[:8], value[-8:]))
        else:
            out.append(value)
    return out


def description_and_sets(connection, sql):
    """cursor.description (name, type name, internal size, precision, scale, nullable), what
    nextset answers after the rows, and a statement run on the same cursor afterwards."""
    cursor = connection.cursor()
    cursor.execute(sql)
    description = [(d[0], d[1].__name__, d[3], d[4], d[5], d[6]) for d in cursor.description]
    rows = [tuple(row) for row in cursor.fetchall()]
    more = cursor.nextset()
    again = cursor.execute("select 1").fetchone()[0]
    return description, rows, more, int(again)

