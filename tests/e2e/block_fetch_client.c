/* Block fetch against value-by-value reads of the same rows, for the differential test:
 *   block_fetch_client CONNSTR CTYPE CAPACITY SQL
 * binds every column of SQL's result as C type CTYPE (its ODBC number) with CAPACITY bytes per
 * cell, then reads the result once per shape: row arrays of 1, 100 and 1000 rows, column-wise
 * and row-wise, each in its own statement; and once row by row with SQLGetData. Buffers are
 * filled with a pattern before every fetch, so bytes written past a value show.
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

/* The sorted SQLSTATEs of the handle's records, one line, when there are any. */
static void print_states(SQLHSTMT stmt)
{
    char states[64][6];
    int count = 0;
    for (SQLSMALLINT record = 1; count < 64; ++record) {
        SQLCHAR state[6];
        SQLINTEGER native;
        SQLSMALLINT length;
        SQLCHAR message[512];
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, record, state, &native, message, sizeof(message),
                                         &length)))
            break;
        memcpy(states[count++], state, 6);
    }
    if (count == 0)
        return;
    qsort(states, count, sizeof(states[0]), compare_states);
    printf("states=");
    for (int i = 0; i < count; ++i)
        printf("%s%s", i ? "," : "", states[i]);
    printf("\n");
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

static void bound_read(SQLHDBC dbc, const char* sql, SQLSMALLINT ctype, SQLLEN capacity, SQLULEN rows, int rowWise)
{
    SQLSMALLINT columns = 0;
    SQLHSTMT stmt = run(dbc, sql, &columns);
    printf("shape=%s%lu\n", rowWise ? "row" : "column", (unsigned long)rows);
    const size_t cell = (size_t)capacity + sizeof(SQLLEN);        /* value, then its indicator */
    const size_t rowSize = cell * (size_t)columns;
    unsigned char* buffer = malloc(rowSize * rows);
    SQLUSMALLINT* status = malloc(sizeof(SQLUSMALLINT) * rows);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)(rowWise ? rowSize : SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    /* Column-wise: column c's values at c * rows * capacity, its indicators after all values. */
    unsigned char* values = buffer;
    SQLLEN* indicators = (SQLLEN*)(buffer + (size_t)capacity * columns * rows);
    for (SQLSMALLINT c = 0; c < columns; ++c) {
        void* value = rowWise ? buffer + cell * c : values + (size_t)capacity * rows * c;
        SQLLEN* indicator = rowWise ? (SQLLEN*)(buffer + cell * c + capacity) : indicators + rows * c;
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, (SQLUSMALLINT)(c + 1), ctype, value, capacity, indicator)))
            e2e_report("bind", SQL_HANDLE_STMT, stmt, SQL_ERROR);
    }
    for (;;) {
        memset(buffer, PATTERN, rowSize * rows);
        for (size_t i = 0; i < (size_t)columns * rows; ++i) {
            SQLLEN* indicator = rowWise ? (SQLLEN*)(buffer + cell * (i % columns) + capacity + rowSize * (i / columns))
                                        : indicators + i;
            *indicator = INDICATOR_UNTOUCHED;
        }
        memset(status, 0xff, sizeof(SQLUSMALLINT) * rows);
        const SQLRETURN rc = SQLFetch(stmt);
        printf("fetch=%d %lu\n", rc, (unsigned long)(rc == SQL_NO_DATA ? 0 : fetched));
        if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE)
            break;
        if (rc != SQL_SUCCESS)
            print_states(stmt);
        for (SQLULEN r = 0; r < fetched; ++r) {
            uint64_t digest = 1469598103934665603ull;
            for (SQLSMALLINT c = 0; c < columns; ++c) {
                const unsigned char* value =
                    rowWise ? buffer + rowSize * r + cell * c : values + (size_t)capacity * (rows * c + r);
                const SQLLEN* indicator =
                    rowWise ? (const SQLLEN*)(buffer + rowSize * r + cell * c + capacity) : indicators + rows * c + r;
                digest = fnv(fnv(digest, value, (size_t)capacity), indicator, sizeof(SQLLEN));
            }
            printf("row=%u %016llx\n", status[r], (unsigned long long)digest);
        }
        if (rc == SQL_ERROR && fetched == 0)
            break;
    }
    free(status);
    free(buffer);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

/* Row by row with SQLGetData: the row's status is what a bound fetch of one row would give. */
static void get_data_read(SQLHDBC dbc, const char* sql, SQLSMALLINT ctype, SQLLEN capacity)
{
    SQLSMALLINT columns = 0;
    SQLHSTMT stmt = run(dbc, sql, &columns);
    printf("shape=getdata\n");
    unsigned char* value = malloc((size_t)capacity);
    for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            break;
        uint64_t digest = 1469598103934665603ull;
        int errors = 0, warnings = 0;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            memset(value, PATTERN, (size_t)capacity);
            SQLLEN indicator = INDICATOR_UNTOUCHED;
            const SQLRETURN got = SQLGetData(stmt, (SQLUSMALLINT)c, ctype, value, capacity, &indicator);
            errors += got == SQL_ERROR;
            warnings += got == SQL_SUCCESS_WITH_INFO;
            digest = fnv(fnv(digest, value, (size_t)capacity), &indicator, sizeof(SQLLEN));
        }
        printf("row=%u %016llx\n", errors == columns ? SQL_ROW_ERROR
                                   : errors         ? SQL_ROW_ERROR
                                   : warnings       ? SQL_ROW_SUCCESS_WITH_INFO
                                                    : SQL_ROW_SUCCESS,
               (unsigned long long)digest);
    }
    free(value);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s CONNSTR CTYPE CAPACITY SQL\n", argv[0]);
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
    const SQLULEN sizes[] = {1, 100, 1000};
    for (int s = 0; s < 3; ++s)
        for (int rowWise = 0; rowWise < 2; ++rowWise)
            bound_read(dbc, sql, ctype, capacity, sizes[s], rowWise);
    get_data_read(dbc, sql, ctype, capacity);
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return 0;
}
