/* Block fetch against value-by-value reads of the same rows, for the differential test:
 *   block_fetch_client CONNSTR CTYPE CAPACITY SQL COLUMNS
 * binds the columns COLUMNS ("1,4,5", or "all") of SQL's result as C type CTYPE (its ODBC
 * number) with CAPACITY bytes per cell, then reads the result once per shape: row arrays of 1, 100 and 1000 rows, column-wise
 * and row-wise, each in its own statement; and once row by row with SQLGetData. Buffers are
 * filled with a pattern before every fetch, so bytes written past a value show; a value's bytes
 * are CAPACITY for character and binary types, the C type's size for the others.
 * Lines: "shape=NAME" starts a read; "fetch=RC ROWS" per SQLFetch; "row=STATUS DIGEST" per row,
 * DIGEST a 64-bit FNV-1a of the row's cells (bytes and length/indicator); "states=S,S,..." the
 * sorted SQLSTATEs of a fetch that posted any; "rc=N" from e2e_report for the set-up calls. */
#include "odbc_client_support.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PATTERN 0xA5
#define INDICATOR_UNTOUCHED ((SQLLEN)-777)

static uint64_t fnv(uint64_t hash, const void* data, size_t size)
{
    const unsigned char* p = data;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

static int compare_states(const void* a, const void* b)
{
    return strcmp(a, b);
}

/* The sorted SQLSTATEs of every record of the handle, one line, when there are any. */
static void print_states(SQLHSTMT stmt)
{
    SQLINTEGER count = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, NULL);
    if (count <= 0)
        return;
    char (*states)[6] = calloc((size_t)count, sizeof(*states));
    for (SQLINTEGER record = 1; record <= count; ++record) {
        SQLSMALLINT length;
        SQLGetDiagField(SQL_HANDLE_STMT, stmt, (SQLSMALLINT)record, SQL_DIAG_SQLSTATE, states[record - 1], 6, &length);
    }
    qsort(states, (size_t)count, sizeof(states[0]), compare_states);
    printf("states=");
    for (SQLINTEGER i = 0; i < count; ++i)
        printf("%s%s", i ? "," : "", states[i]);
    printf("\n");
    free(states);
}

#define MAX_COLUMNS 64
static SQLUSMALLINT g_columns[MAX_COLUMNS];
static int g_columnCount;

/* The columns to read: the list given, or every column of the result. */
static void choose_columns(const char* list, SQLSMALLINT resultColumns)
{
    g_columnCount = 0;
    if (strcmp(list, "all") == 0) {
        for (SQLSMALLINT c = 1; c <= resultColumns && g_columnCount < MAX_COLUMNS; ++c)
            g_columns[g_columnCount++] = (SQLUSMALLINT)c;
        return;
    }
    for (const char* p = list; *p && g_columnCount < MAX_COLUMNS;) {
        g_columns[g_columnCount++] = (SQLUSMALLINT)strtol(p, (char**)&p, 10);
        if (*p == ',')
            ++p;
    }
}

static SQLHSTMT run(SQLHDBC dbc, const char* sql, SQLSMALLINT* columns)
{
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (!SQL_SUCCEEDED(e2e_report("execute", SQL_HANDLE_STMT, stmt, SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))))
        exit(2);
    SQLNumResultCols(stmt, columns);
    return stmt;
}

/* Bytes one value takes in a column-wise array: fixed-size C types ignore the buffer length. A
 * SQL_C_DEFAULT column takes the default C type of its SQL type. */
static size_t element_size(SQLSMALLINT ctype, SQLSMALLINT sqlType, SQLLEN capacity)
{
    switch (ctype) {
    case SQL_C_BIT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_TINYINT: return 1;
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_SHORT: return 2;
    case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_LONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    case SQL_C_NUMERIC: return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID: return sizeof(SQLGUID);
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_BINARY: return (size_t)capacity;
    case SQL_C_DEFAULT:
        switch (sqlType) {
        case SQL_BIT: return 1;
        case SQL_BIGINT: return 8;
        case SQL_DOUBLE: case SQL_FLOAT: return 8;
        case SQL_DATE: case SQL_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
        case SQL_TIME: case SQL_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
        case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: case 2000: case 2001: case 2002:
            return sizeof(SQL_TIMESTAMP_STRUCT);
        default: return (size_t)capacity;
        }
    default: return sizeof(SQL_INTERVAL_STRUCT);
    }
}

/* The bytes of each read column's value: what a column-wise array steps by. */
static void column_strides(SQLHSTMT stmt, SQLSMALLINT ctype, SQLLEN capacity, size_t* strides)
{
    for (int c = 0; c < g_columnCount; ++c) {
        SQLSMALLINT sqlType = 0;
        SQLDescribeCol(stmt, g_columns[c], NULL, 0, NULL, &sqlType, NULL, NULL, NULL);
        strides[c] = element_size(ctype, sqlType, capacity);
    }
}

/* Room for one value: fixed-size values may be larger than a small buffer length. */
static size_t value_room(SQLLEN capacity)
{
    return (size_t)capacity > 64 ? (size_t)capacity : 64;
}

static void bound_read(SQLHDBC dbc, const char* sql, SQLSMALLINT ctype, SQLLEN capacity, SQLULEN rows, int rowWise)
{
    SQLSMALLINT resultColumns = 0;
    SQLHSTMT stmt = run(dbc, sql, &resultColumns);
    const int columns = g_columnCount;
    printf("shape=%s%lu\n", rowWise ? "row" : "column", (unsigned long)rows);
    size_t strides[MAX_COLUMNS];
    column_strides(stmt, ctype, capacity, strides);
    /* Row-wise: per row, per column its value room and then its indicator. Column-wise: every
     * column's indicators, then each column's values one element after the other. */
    const size_t room = value_room(capacity);
    const size_t cell = room + sizeof(SQLLEN);
    const size_t rowSize = cell * (size_t)columns;
    size_t offsets[MAX_COLUMNS + 1];
    offsets[0] = sizeof(SQLLEN) * (size_t)columns * rows;
    for (int c = 0; c < columns; ++c)
        offsets[c + 1] = offsets[c] + strides[c] * rows;
    const size_t size = rowWise ? rowSize * rows : offsets[columns];
    unsigned char* buffer = malloc(size);
    SQLUSMALLINT* status = malloc(sizeof(SQLUSMALLINT) * rows);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)(rowWise ? rowSize : SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
#define VALUE_AT(c, r) (rowWise ? buffer + rowSize * (r) + cell * (c) : buffer + offsets[c] + strides[c] * (r))
#define INDICATOR_AT(c, r) \
    (rowWise ? (SQLLEN*)(buffer + rowSize * (r) + cell * (c) + room) : (SQLLEN*)buffer + rows * (c) + (r))
    for (int c = 0; c < columns; ++c)
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, g_columns[c], ctype, VALUE_AT(c, 0), capacity, INDICATOR_AT(c, 0))))
            e2e_report("bind", SQL_HANDLE_STMT, stmt, SQL_ERROR);
    for (;;) {
        memset(buffer, PATTERN, size);
        for (int c = 0; c < columns; ++c)
            for (SQLULEN r = 0; r < rows; ++r)
                *INDICATOR_AT(c, r) = INDICATOR_UNTOUCHED;
        memset(status, 0xff, sizeof(SQLUSMALLINT) * rows);
        const SQLRETURN rc = SQLFetch(stmt);
        printf("fetch=%d %lu\n", rc, (unsigned long)(rc == SQL_NO_DATA ? 0 : fetched));
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
            break;
        if (rc != SQL_SUCCESS)
            print_states(stmt);
        for (SQLULEN r = 0; r < fetched; ++r) {
            uint64_t digest = 1469598103934665603ull;
            for (int c = 0; c < columns; ++c)
                digest = fnv(fnv(digest, VALUE_AT(c, r), strides[c]), INDICATOR_AT(c, r), sizeof(SQLLEN));
            printf("row=%u %016llx\n", status[r], (unsigned long long)digest);
        }
        if (rc == SQL_ERROR && fetched == 0)
            break;
    }
#undef VALUE_AT
#undef INDICATOR_AT
    free(status);
    free(buffer);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

/* Row by row with SQLGetData: the row's status is what a bound fetch of one row would give. */
static void get_data_read(SQLHDBC dbc, const char* sql, SQLSMALLINT ctype, SQLLEN capacity)
{
    SQLSMALLINT resultColumns = 0;
    SQLHSTMT stmt = run(dbc, sql, &resultColumns);
    const int columns = g_columnCount;
    printf("shape=getdata\n");
    size_t strides[MAX_COLUMNS];
    column_strides(stmt, ctype, capacity, strides);
    const size_t room = value_room(capacity);
    unsigned char* value = malloc(room);
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        uint64_t digest = 1469598103934665603ull;
        int errors = 0, warnings = 0;
        for (int c = 0; c < columns; ++c) {
            memset(value, PATTERN, room);
            SQLLEN indicator = INDICATOR_UNTOUCHED;
            const SQLRETURN got = SQLGetData(stmt, g_columns[c], ctype, value, capacity, &indicator);
            errors += got == SQL_ERROR;
            warnings += got == SQL_SUCCESS_WITH_INFO;
            digest = fnv(fnv(digest, value, strides[c]), &indicator, sizeof(SQLLEN));
        }
        printf("row=%u %016llx\n", errors ? SQL_ROW_ERROR : warnings ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS,
               (unsigned long long)digest);
    }
    free(value);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: %s CONNSTR CTYPE CAPACITY SQL COLUMNS\n", argv[0]);
        return 2;
    }
    const SQLSMALLINT ctype = (SQLSMALLINT)atoi(argv[2]);
    const SQLLEN capacity = atol(argv[3]);
    const char* sql = argv[4];
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    if (!SQL_SUCCEEDED(e2e_report("connect", SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, argv[1]))))
        return 1;
    {
        SQLSMALLINT resultColumns = 0;
        SQLHSTMT stmt = run(dbc, sql, &resultColumns);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        choose_columns(argv[5], resultColumns);
    }
    const SQLULEN sizes[] = {1, 100, 1000};
    for (int s = 0; s < 3; ++s)
        for (int rowWise = 0; rowWise < 2; ++rowWise)
            bound_read(dbc, sql, ctype, capacity, sizes[s], rowWise);
    get_data_read(dbc, sql, ctype, capacity);
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return 0;
}
