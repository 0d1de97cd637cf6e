/* Statements through the driver manager with the calls pyodbc does not make. Each mode connects
 * with CONNSTR first:
 *   query_client CONNSTR run SQL...               SQLExecDirect of each in turn, every row
 *   query_client CONNSTR wide SQL...              the same, each cell read as SQL_C_WCHAR
 *   query_client CONNSTR reuse SQL VALUE...       SQLPrepare once, SQLExecute per value (one text
 *                                                 parameter), every row of each
 *   query_client CONNSTR pieces SQL char|binary N SQLGetData of column 1 in buffers of N bytes
 *   query_client CONNSTR arrays SQL N             columns 1 (integer) and 2 (text) bound to
 *                                                 arrays of N rows
 *   query_client CONNSTR cancel SQL MS            SQLCancel from a second thread MS after the
 *                                                 SQLExecDirect starts
 *   query_client CONNSTR timeout SQL SECONDS      SQL_ATTR_QUERY_TIMEOUT, then SQLExecDirect
 * Lines: "LABEL rc=N" and "diag=..." (odbc_client_support.h), "row=A|B|..." (NULL as "<null>"),
 * "piece=INDICATOR BYTES", "data=TEXT_OR_HEX", "fetched=N", "status=S", "elapsed_ms=N". */
#include "odbc_client_support.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* State shared with the cancelling thread. run_cancel sets the statement and the delay before
   creating the thread; cancel_later writes g_cancelledAt, which is read only after pthread_join. */
static SQLHSTMT g_statement;
static long g_cancelDelayMs;
static struct timespec g_cancelledAt;

/* Whole milliseconds from start to now. The nanosecond difference may be negative and the seconds
   term balances it: from 1.9 s to 2.1 s gives 1000 + (-800) = 200. */
static long milliseconds_since(const struct timespec* start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

/* UTF-16 text as UTF-8 on standard output. */
static void print_wide(const SQLWCHAR* text)
{
    for (; *text; ++text) {
        unsigned long c = *text;
        /* A high surrogate followed by a low one combines into one code point; D83D DE00 gives
           0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is encoded as it stands, and
           the NUL after a final unit fails the test. */
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
        /* UTF-8 lengths are 1 byte below 0x80, 2 below 0x800, 3 below 0x10000 and otherwise 4;
           0xFC becomes C3 BC. */
        if (c < 0x80) {
            putchar((int)c);
        } else if (c < 0x800) {
            putchar((int)(0xC0 | (c >> 6)));
            putchar((int)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            putchar((int)(0xE0 | (c >> 12)));
            putchar((int)(0x80 | ((c >> 6) & 0x3F)));
            putchar((int)(0x80 | (c & 0x3F)));
        } else {
            putchar((int)(0xF0 | (c >> 18)));
            putchar((int)(0x80 | ((c >> 12) & 0x3F)));
            putchar((int)(0x80 | ((c >> 6) & 0x3F)));
            putchar((int)(0x80 | (c & 0x3F)));
        }
    }
}

/* Every row of the open result, each cell as text (UTF-16 text when wide). */
static void print_rows(SQLHSTMT stmt, int wide)
{
    /* A statement without a result set, such as an INSERT, reports zero columns and prints neither
       rows nor a fetch line. */
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (columns == 0)
        return;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        printf("row=");
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            /* One SQLWCHAR buffer serves both C types, with its size in bytes passed either way;
               the zero fill leaves it terminated if SQLGetData writes nothing. */
            SQLWCHAR cell[4096] = {0};
            SQLLEN indicator = 0;
            SQLRETURN got = SQLGetData(stmt, c, wide ? SQL_C_WCHAR : SQL_C_CHAR, cell, sizeof(cell), &indicator);
            if (!SQL_SUCCEEDED(got))
                e2e_report("getdata", SQL_HANDLE_STMT, stmt, got);
            printf("%s", c > 1 ? "|" : "");
            if (indicator == SQL_NULL_DATA)
                printf("<null>");
            else if (wide)
                print_wide(cell);
            else
                printf("%s", (const char*)cell);
        }
        printf("\n");
    }
    /* The loop ends at SQL_NO_DATA after the last row, or at an error; either is printed as "fetch
       rc=N". */
    e2e_report("fetch", SQL_HANDLE_STMT, stmt, rc);
}

static int run_direct(SQLHSTMT stmt, int count, char** statements, int wide)
{
    for (int i = 0; i < count; ++i) {
        if (SQL_SUCCEEDED(e2e_report("execute", SQL_HANDLE_STMT, stmt,
                                     SQLExecDirect(stmt, (SQLCHAR*)statements[i], SQL_NTS))))
            print_rows(stmt, wide);
        /* The cursor is closed after every statement, failed ones too, so the next SQLExecDirect
           can run on the same handle. */
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    return 0;
}

static int run_reuse(SQLHSTMT stmt, const char* sql, int count, char** values)
{
    /* Prepared once; a failed prepare ends the mode with status 0 after printing its diagnostics. */
    if (!SQL_SUCCEEDED(e2e_report("prepare", SQL_HANDLE_STMT, stmt, SQLPrepare(stmt, (SQLCHAR*)sql, SQL_NTS))))
        return 0;
    char value[256] = {0};
    SQLLEN length = 0;
    /* The marker is bound once to value and length, and each execute reads whatever they hold at
       that moment, which is why the loop rewrites them instead of rebinding. */
    e2e_report("bind", SQL_HANDLE_STMT, stmt,
               SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, sizeof(value) - 1, 0, value,
                                sizeof(value), &length));
    for (int i = 0; i < count; ++i) {
        /* Values longer than 255 bytes are cut to fit value; a length of SQL_NTS makes the driver
           measure the text up to its NUL. */
        snprintf(value, sizeof(value), "%s", values[i]);
        length = SQL_NTS;
        if (SQL_SUCCEEDED(e2e_report("execute", SQL_HANDLE_STMT, stmt, SQLExecute(stmt))))
            print_rows(stmt, 0);
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    return 0;
}

static int run_pieces(SQLHSTMT stmt, const char* sql, const char* kind, long pieceSize)
{
    if (!SQL_SUCCEEDED(e2e_report("execute", SQL_HANDLE_STMT, stmt, SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS))))
        return 0;
    if (!SQL_SUCCEEDED(e2e_report("fetch", SQL_HANDLE_STMT, stmt, SQLFetch(stmt))))
        return 0;
    const int binary = strcmp(kind, "binary") == 0;
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
    /* room is the number of data bytes one piece can carry; N=10 gives 10 binary bytes, or 9
       characters plus the NUL. */
    const long room = binary ? pieceSize : pieceSize - 1; /* a text piece ends with its NUL */
    unsigned char* piece = malloc((size_t)pieceSize);
    size_t total = 0, capacity = 1 << 16;
    unsigned char* data = malloc(capacity);
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, 1, cType, piece, pieceSize, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            e2e_report("getdata", SQL_HANDLE_STMT, stmt, rc);
            break;
        }
        if (indicator == SQL_NULL_DATA)
            break;
        /* indicator is the byte count left before this call. If it is unknown or larger than room,
           the piece is full; otherwise this is the last piece. 25 binary bytes in 10-byte pieces
           print indicators 25, 15 and 5 with sizes 10, 10 and 5, then SQL_NO_DATA ends the loop. */
        size_t got = (indicator == SQL_NO_TOTAL || indicator > room) ? (size_t)room : (size_t)indicator;
        if (!binary)
            got = strlen((const char*)piece); /* a piece may stop short of a split character */
        printf("piece=%ld %zu\n", (long)indicator, got);
        /* The collection buffer starts at 64 KiB and doubles until the new piece fits. */
        while (total + got > capacity)
            data = realloc(data, capacity *= 2);
        memcpy(data + total, piece, got);
        total += got;
    }
    printf("data=");
    /* Binary data prints as uppercase hex, two digits a byte; text prints as it came. */
    for (size_t i = 0; i < total; ++i) {
        if (binary)
            printf("%02X", data[i]);
        else
            putchar(data[i]);
    }
    printf("\n");
    free(piece);
    free(data);
    return 0;
}

/* Column-wise binding gives each column its own array of rows entries. One SQLFetch fills up to
   rows of them, writes the count to fetched and writes one status per row. */
static int run_arrays(SQLHSTMT stmt, const char* sql, long rows)
{
    SQLINTEGER* numbers = calloc((size_t)rows, sizeof(SQLINTEGER));
    SQLLEN* numberIndicators = calloc((size_t)rows, sizeof(SQLLEN));
    /* Column 2 gets 64-byte slots per row, and that buffer length is also the stride between its
       rows. */
    char(*texts)[64] = calloc((size_t)rows, 64);
    SQLLEN* textIndicators = calloc((size_t)rows, sizeof(SQLLEN));
    SQLUSMALLINT* statuses = calloc((size_t)rows, sizeof(SQLUSMALLINT));
    SQLULEN fetched = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)SQL_BIND_BY_COLUMN, 0);
    /* The array size travels in the pointer argument; the result is reported so that a refused or
       changed size shows up. */
    e2e_report("rowarray", SQL_HANDLE_STMT, stmt, SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0));
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(stmt, 1, SQL_C_SLONG, numbers, 0, numberIndicators);
    SQLBindCol(stmt, 2, SQL_C_CHAR, texts, 64, textIndicators);
    if (SQL_SUCCEEDED(e2e_report("execute", SQL_HANDLE_STMT, stmt, SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS)))) {
        SQLRETURN rc;
        while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            printf("fetched=%lu\n", (unsigned long)fetched);
            /* Only the first fetched entries belong to this block; on a short last block fetched
               is below rows. */
            for (SQLULEN r = 0; r < fetched; ++r) {
                printf("status=%d\n", (int)statuses[r]);
                printf("row=");
                if (numberIndicators[r] == SQL_NULL_DATA)
                    printf("<null>");
                else
                    printf("%d", (int)numbers[r]);
                /* Text longer than 63 bytes is cut to fit its 64-byte slot. */
                printf("|%s\n", textIndicators[r] == SQL_NULL_DATA ? "<null>" : texts[r]);
            }
        }
        e2e_report("fetch", SQL_HANDLE_STMT, stmt, rc);
    }
    free(numbers);
    free(numberIndicators);
    free(texts);
    free(textIndicators);
    free(statuses);
    return 0;
}

/* Runs on the second thread: sleeps g_cancelDelayMs, records the instant, then cancels g_statement
   while the main thread executes on it; 1500 ms becomes 1 s plus 500000000 ns. */
static void* cancel_later(void* unused)
{
    (void)unused;
    struct timespec pause = {g_cancelDelayMs / 1000, (g_cancelDelayMs % 1000) * 1000000};
    nanosleep(&pause, NULL);
    clock_gettime(CLOCK_MONOTONIC, &g_cancelledAt);
    e2e_report("cancel", SQL_HANDLE_STMT, g_statement, SQLCancel(g_statement));
    return NULL;
}

static int run_cancel(SQLHSTMT stmt, const char* sql, long delayMs)
{
    g_statement = stmt;
    g_cancelDelayMs = delayMs;
    pthread_t canceller;
    /* The thread starts just before SQLExecDirect, so the delay counts from roughly the start of
       the execute; if the execute ends first, the cancel meets a statement that is not running. */
    pthread_create(&canceller, NULL, cancel_later, NULL);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
    pthread_join(canceller, NULL);
    /* The elapsed time runs from the cancel, not from the start, so it shows how soon the execute
       returned after SQLCancel. */
    printf("elapsed_ms=%ld\n", milliseconds_since(&g_cancelledAt));
    e2e_report("execute", SQL_HANDLE_STMT, stmt, rc);
    return 0;
}

static int run_timeout(SQLHSTMT stmt, const char* sql, long seconds)
{
    /* seconds travels in the pointer argument, and the elapsed time that follows covers only the
       execute. */
    e2e_report("timeout", SQL_HANDLE_STMT, stmt, SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)seconds, 0));
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
    printf("elapsed_ms=%ld\n", milliseconds_since(&start));
    e2e_report("execute", SQL_HANDLE_STMT, stmt, rc);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: query_client CONNSTR MODE SQL [ARGS...]\n");
        return 2;
    }
    /* Line buffering writes each line as soon as it is complete, so a reader sees progress even if
       the process is killed mid-query. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    /* A failed connect returns status 1 after printing its diagnostics. */
    if (!SQL_SUCCEEDED(e2e_report("connect", SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, argv[1]))))
        return 1;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    const char* mode = argv[2];
    const char* sql = argv[3];
    /* The status stays 2 when the mode or the argument count is not recognised; every run_
       function returns 0. */
    int status = 2;
    if (strcmp(mode, "run") == 0 || strcmp(mode, "wide") == 0)
        status = run_direct(stmt, argc - 3, argv + 3, strcmp(mode, "wide") == 0);
    else if (strcmp(mode, "reuse") == 0)
        status = run_reuse(stmt, sql, argc - 4, argv + 4);
    else if (strcmp(mode, "pieces") == 0 && argc == 6)
        status = run_pieces(stmt, sql, argv[4], atol(argv[5]));
    else if (strcmp(mode, "arrays") == 0 && argc == 5)
        status = run_arrays(stmt, sql, atol(argv[4]));
    else if (strcmp(mode, "cancel") == 0 && argc == 5)
        status = run_cancel(stmt, sql, atol(argv[4]));
    else if (strcmp(mode, "timeout") == 0 && argc == 5)
        status = run_timeout(stmt, sql, atol(argv[4]));
    else
        fprintf(stderr, "unknown mode or arguments: %s\n", mode);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return status;
}
