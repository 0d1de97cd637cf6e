/* A C application over the test driver, for what pyodbc and isql cannot reach: parameter and
 * row arrays in both binding orientations with bind offsets and status arrays, SQLCancel from a
 * second thread, data at execution, function-sequence and index errors, freed handles.
 *   testdriver_client CONNSTR SCENARIO
 * Each line is "LABEL rc=N", "diag=STATE|NATIVE|MESSAGE" (after any call that did not simply
 * succeed) or "LABEL VALUE...". */
#include "odbc_client_support.h"

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Prints the outcome of a call on a statement; diagnostics unless it simply succeeded. */
static SQLRETURN on_stmt(const char* label, SQLHSTMT stmt, SQLRETURN rc)
{
    return e2e_report(label, SQL_HANDLE_STMT, stmt, rc);
}

/* The scenario's one environment and connection: connect_to sets them and disconnect releases
   them, except in run_freed, which frees them itself and exits. */
static SQLHENV env;
static SQLHDBC dbc;

/* A failed connect prints its diagnostics and ends the program with status 1; a successful one
   prints nothing. */
static void connect_to(const char* text)
{
    e2e_open_connection(&env, &dbc);
    SQLRETURN rc = e2e_driver_connect(dbc, text);
    if (!SQL_SUCCEEDED(rc)) {
        e2e_report("connect", SQL_HANDLE_DBC, dbc, rc);
        exit(1);
    }
}

static void disconnect(void)
{
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
}

static SQLHSTMT new_stmt(void)
{
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    return stmt;
}

static SQLRETURN exec(const char* label, SQLHSTMT stmt, const char* sql)
{
    return on_stmt(label, stmt, SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS));
}

/* count starts at -2, so a call that does not write it shows rowcount=-2, apart from the -1 that
   stands for an unknown count. */
static void print_rowcount(const char* label, SQLHSTMT stmt)
{
    SQLLEN count = -2;
    SQLRETURN rc = SQLRowCount(stmt, &count);
    printf("%s rowcount=%ld rc=%d\n", label, (long)count, (int)rc);
}

/* Every column of the current row as text, "|" between, NULL for SQL_NULL_DATA. */
static void print_row_as_text(const char* label, SQLHSTMT stmt)
{
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    printf("%s ", label);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        char text[256];
        SQLLEN length = 0;
        /* With a 256-byte buffer, longer values arrive truncated and print their first 255
           characters. */
        SQLRETURN rc = SQLGetData(stmt, (SQLUSMALLINT)c, SQL_C_CHAR, text, sizeof(text), &length);
        if (!SQL_SUCCEEDED(rc))
            printf("%s<rc=%d>", c > 1 ? "|" : "", (int)rc);
        else
            printf("%s%s", c > 1 ? "|" : "", length == SQL_NULL_DATA ? "NULL" : text);
    }
    printf("\n");
}

/* ---- scenarios -------------------------------------------------------------------------- */

/* Parameters of every common C type into a table of every common SQL type, echoed back. */
static int run_params(void)
{
    SQLHSTMT stmt = new_stmt();
    exec("create", stmt,
         "CREATE TABLE p (c_char CHAR(4), c_varchar VARCHAR(20), c_wvarchar WVARCHAR(20), c_bit BIT, "
         "c_tinyint TINYINT, c_smallint SMALLINT, c_integer INTEGER, c_bigint BIGINT, c_numeric NUMERIC(10,3), "
         "c_real REAL, c_double DOUBLE, c_date DATE, c_time TIME, c_timestamp TIMESTAMP(6), c_varbinary VARBINARY(8), "
         "c_guid GUID)");
    on_stmt("prepare", stmt, SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO p VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", SQL_NTS));
    SQLSMALLINT count = 0;
    SQLNumParams(stmt, &count);
    /* Prints how many markers the driver counted in the prepared INSERT, 16 here. */
    printf("numparams %d\n", (int)count);

    SQLCHAR c_char[8] = "ab";
    SQLCHAR c_varchar[32] = "varchar text";
    /* w, 0xFC and d as UTF-16 units, so the wide parameter carries a character outside ASCII. */
    SQLWCHAR c_wvarchar[16] = {'w', 0xFC, 'd', 0};
    unsigned char c_bit = 1;
    signed char c_tinyint = -12;
    SQLSMALLINT c_smallint = -1234;
    SQLINTEGER c_integer = 123456789;
    SQLBIGINT c_bigint = -1234567890123LL;
    /* The NUMERIC(10,3) value is sent as text, with three decimals to match the digits given in
       its bind. */
    SQLCHAR c_numeric[16] = "-1234.567";
    SQLREAL c_real = 0.5f;
    SQLDOUBLE c_double = -2.75;
    SQL_DATE_STRUCT c_date = {2023, 12, 31};
    SQL_TIME_STRUCT c_time = {13, 14, 15};
    /* fraction is in billionths of a second: 789000000 is .789 s, bound with 6 digits of
       precision. */
    SQL_TIMESTAMP_STRUCT c_timestamp = {2001, 2, 3, 4, 5, 6, 789000000};
    unsigned char c_varbinary[3] = {0x01, 0xAB, 0xFF};
    SQLGUID c_guid = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
    /* zero is the length for fixed-size C types, whose size comes from the type; binlen counts the
       three bytes of c_varbinary, since binary data has no terminator. */
    SQLLEN nts = SQL_NTS, wnts = SQL_NTS, binlen = 3, zero = 0;
    /* One entry per marker, in marker order: C type, SQL type, column size, decimal digits, value
       pointer and length pointer. */
    struct {
        SQLSMALLINT c, sql;
        SQLULEN size;
        SQLSMALLINT digits;
        void* value;
        SQLLEN* length;
    } binds[] = {
        {SQL_C_CHAR, SQL_CHAR, 4, 0, c_char, &nts},
        {SQL_C_CHAR, SQL_VARCHAR, 20, 0, c_varchar, &nts},
        {SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, c_wvarchar, &wnts},
        {SQL_C_BIT, SQL_BIT, 1, 0, &c_bit, &zero},
        {SQL_C_STINYINT, SQL_TINYINT, 3, 0, &c_tinyint, &zero},
        {SQL_C_SSHORT, SQL_SMALLINT, 5, 0, &c_smallint, &zero},
        {SQL_C_SLONG, SQL_INTEGER, 10, 0, &c_integer, &zero},
        {SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &c_bigint, &zero},
        {SQL_C_CHAR, SQL_NUMERIC, 10, 3, c_numeric, &nts},
        {SQL_C_FLOAT, SQL_REAL, 7, 0, &c_real, &zero},
        {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &c_double, &zero},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &c_date, &zero},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &c_time, &zero},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &c_timestamp, &zero},
        {SQL_C_BINARY, SQL_VARBINARY, 8, 0, c_varbinary, &binlen},
        {SQL_C_GUID, SQL_GUID, 16, 0, &c_guid, &zero},
    };
    for (SQLUSMALLINT i = 0; i < sizeof(binds) / sizeof(binds[0]); ++i) {
        SQLRETURN rc = SQLBindParameter(stmt, (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT, binds[i].c, binds[i].sql,
                                        binds[i].size, binds[i].digits, binds[i].value, 0, binds[i].length);
        /* Only binds that did not simply succeed are printed, so a clean run adds no lines here. */
        if (rc != SQL_SUCCESS)
            on_stmt("bind", stmt, rc);
    }
    on_stmt("execute", stmt, SQLExecute(stmt));
    print_rowcount("execute", stmt);

    /* The same statement again, every parameter NULL. */
    SQLLEN null_data = SQL_NULL_DATA;
    for (SQLUSMALLINT i = 0; i < sizeof(binds) / sizeof(binds[0]); ++i)
        SQLBindParameter(stmt, (SQLUSMALLINT)(i + 1), SQL_PARAM_INPUT, binds[i].c, binds[i].sql, binds[i].size,
                         binds[i].digits, binds[i].value, 0, &null_data);
    on_stmt("execute-nulls", stmt, SQLExecute(stmt));
    print_rowcount("execute-nulls", stmt);

    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    /* Rows are listed only after a plain SQL_SUCCESS, and the listing stops at the first fetch
       that is not plain success, so a fetch with info also ends it. */
    if (exec("select", stmt, "SELECT * FROM p") == SQL_SUCCESS) {
        while (on_stmt("fetch", stmt, SQLFetch(stmt)) == SQL_SUCCESS)
            print_row_as_text("row", stmt);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Parameter arrays: column-wise with a status array, then row-wise with a bind offset. */
static int run_param_arrays(void)
{
    SQLHSTMT stmt = new_stmt();
    exec("create", stmt, "CREATE TABLE a (n INTEGER, s VARCHAR(5))");
    on_stmt("prepare", stmt, SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO a VALUES (?, ?)", SQL_NTS));

    /* SETS is the paramset size: one execute inserts up to five rows from the parallel arrays. */
    enum { SETS = 5 };
    SQLINTEGER numbers[SETS] = {1, 2, 3, 4, 5};
    SQLLEN numberLengths[SETS] = {0, 0, 0, 0, 0};
    char texts[SETS][8] = {"one", "two", "three", "four!!", "five"};   /* the fourth is too long */
    SQLLEN textLengths[SETS] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT statuses[SETS];
    SQLULEN processed = 0;
    /* Column-wise: each array steps by its own element size, sizeof(texts[0]) = 8 bytes for the
       text column. */
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)SETS, 0);
    /* The driver writes one status per set, and the number of sets it handled to processed, during
       SQLExecute. */
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, numbers, 0, numberLengths);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, texts, sizeof(texts[0]), textLengths);
    on_stmt("columnwise", stmt, SQLExecute(stmt));
    printf("columnwise processed=%lu statuses=%d,%d,%d,%d,%d\n", (unsigned long)processed, statuses[0], statuses[1],
           statuses[2], statuses[3], statuses[4]);
    print_rowcount("columnwise", stmt);

    /* Row-wise: one record a set, the records placed after a prefix the bind offset skips. */
    struct Record {
        SQLINTEGER n;
        SQLLEN nLength;
        char s[8];
        SQLLEN sLength;
    };
    enum { ROWS = 3, PREFIX = 2 };
    /* PREFIX records come before the ROWS bound ones. The binds point at storage[0], and an offset
       of PREFIX * sizeof(struct Record) moves every bound address to storage[2]; with a record of
       R bytes the offset is 2R, and the prefix records stay zero. */
    struct Record storage[PREFIX + ROWS];
    memset(storage, 0, sizeof(storage));
    for (int i = 0; i < ROWS; ++i) {
        storage[PREFIX + i].n = 100 + i;
        snprintf(storage[PREFIX + i].s, sizeof(storage[0].s), "r%d", i);
        storage[PREFIX + i].sLength = SQL_NTS;
    }
    /* The second set (n = 101) sends its text as NULL. */
    storage[PREFIX + 1].sLength = SQL_NULL_DATA;
    SQLULEN offset = PREFIX * sizeof(struct Record);
    /* Drops the column-wise bindings; the status and processed pointers are statement attributes
       and stay attached. */
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    /* A bind type equal to the record size selects row-wise binding: row i of a column lies at its
       bound address plus i * sizeof(struct Record). */
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(struct Record), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)ROWS, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &storage[0].n, 0, &storage[0].nLength);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, storage[0].s, sizeof(storage[0].s),
                     &storage[0].sLength);
    on_stmt("rowwise", stmt, SQLExecute(stmt));
    /* processed and statuses are reused from the column-wise run; with three sets, only the first
       three statuses are printed. */
    printf("rowwise processed=%lu statuses=%d,%d,%d\n", (unsigned long)processed, statuses[0], statuses[1], statuses[2]);
    print_rowcount("rowwise", stmt);

    /* A fresh handle runs the SELECT without the parameter attributes set above. */
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = new_stmt();
    if (exec("select", stmt, "SELECT * FROM a") == SQL_SUCCESS)
        while (on_stmt("fetch", stmt, SQLFetch(stmt)) == SQL_SUCCESS)
            print_row_as_text("row", stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = new_stmt();
    /* The DELETE's row count shows how many rows the two batches stored. */
    exec("delete", stmt, "DELETE FROM a");
    print_rowcount("delete", stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Data at execution: SQLParamData / SQLPutData, and what may not be called in between. */
static int run_data_at_exec(void)
{
    SQLHSTMT stmt = new_stmt();
    exec("create", stmt, "CREATE TABLE d (n INTEGER, s VARCHAR(40))");
    on_stmt("prepare", stmt, SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO d VALUES (?, ?)", SQL_NTS));
    SQLINTEGER n = 7;
    /* atExec marks parameter 2 as data at execution, so SQLExecute returns SQL_NEED_DATA instead
       of running the insert. */
    SQLLEN nLength = 0, atExec = SQL_DATA_AT_EXEC;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &n, 0, &nLength);
    /* For data at execution the value pointer is a token handed back by SQLParamData, here 2, not
       an address. */
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, (SQLPOINTER)2, 0, &atExec);
    on_stmt("execute", stmt, SQLExecute(stmt));
    /* This call comes while the statement is still waiting for data. */
    on_stmt("execdirect-while-needing-data", stmt, SQLExecDirect(stmt, (SQLCHAR*)"DELETE FROM d", SQL_NTS));
    SQLPOINTER token = NULL;
    /* The first SQLParamData returns the token of the parameter that needs data, printed next. */
    on_stmt("paramdata", stmt, SQLParamData(stmt, &token));
    printf("token %ld\n", (long)(intptr_t)token);
    /* Two SQLPutData calls append to the same parameter, so the stored text is "in two parts". */
    on_stmt("putdata", stmt, SQLPutData(stmt, (SQLPOINTER) "in two ", SQL_NTS));
    on_stmt("putdata", stmt, SQLPutData(stmt, (SQLPOINTER) "parts", SQL_NTS));
    /* The second SQLParamData, with no further parameter waiting, runs the insert. */
    on_stmt("paramdata", stmt, SQLParamData(stmt, &token));
    print_rowcount("insert", stmt);
    /* Called once more after the insert has run, with no data pending. */
    on_stmt("paramdata-after", stmt, SQLParamData(stmt, &token));
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (exec("select", stmt, "SELECT * FROM d") == SQL_SUCCESS)
        while (on_stmt("fetch", stmt, SQLFetch(stmt)) == SQL_SUCCESS)
            print_row_as_text("row", stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Shared between run_cancel and its thread: the main thread sets finished once the execute has
   returned, and rc keeps the result of the last SQLCancel. */
struct CancelJob {
    SQLHSTMT stmt;
    /* volatile makes the thread reread finished on every pass. */
    volatile int finished;
    SQLRETURN rc;
};

static void* cancel_later(void* argument)
{
    struct CancelJob* job = argument;
    /* SQLCancel on a statement that is not running yet has no effect: cancel until the
     * waiting execute has ended. */
    while (!job->finished) {
        /* Cancels every 100 ms; the check after the sleep skips a cancel once the main thread has
           reported the execute over. */
        usleep(100 * 1000);
        if (!job->finished)
            job->rc = SQLCancel(job->stmt);
    }
    return NULL;
}

/* SQLCancel from a second thread ends a waiting execute with HY008; the query timeout with HYT00. */
static int run_cancel(void)
{
    SQLHSTMT stmt = new_stmt();
    /* rc starts as SQL_ERROR, so the printed value is -1 if the thread never called SQLCancel. */
    struct CancelJob job = {stmt, 0, SQL_ERROR};
    pthread_t thread;
    pthread_create(&thread, NULL, cancel_later, &job);
    /* This execute blocks while the thread keeps cancelling it. */
    exec("wait", stmt, "WAIT 60");
    job.finished = 1;
    pthread_join(thread, NULL);
    printf("cancel rc=%d\n", (int)job.rc);
    /* A second, short execute runs on the handle the cancel hit. */
    exec("wait-again", stmt, "WAIT 0.01");

    /* Sets a one-second query timeout, reads it back to show the value stored, then runs a
       30-second wait under it. */
    SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0);
    SQLULEN timeout = 0;
    SQLGetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, &timeout, 0, NULL);
    printf("timeout %lu\n", (unsigned long)timeout);
    exec("wait-timeout", stmt, "WAIT 30");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Function-sequence errors and invalid descriptor indexes. */
static int run_sequence(void)
{
    SQLHSTMT stmt = new_stmt();
    /* Each call here meets a fresh handle in a state that does not allow it: nothing prepared,
       executed or open. */
    on_stmt("execute-unprepared", stmt, SQLExecute(stmt));
    on_stmt("fetch-unexecuted", stmt, SQLFetch(stmt));
    SQLSMALLINT count = 0;
    on_stmt("numparams-unprepared", stmt, SQLNumParams(stmt, &count));
    on_stmt("closecursor-none", stmt, SQLCloseCursor(stmt));

    exec("create", stmt, "CREATE TABLE s (n INTEGER, t TIMESTAMP(3))");
    on_stmt("prepare", stmt, SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO s VALUES (?, ?)", SQL_NTS));
    /* Markers number from 1, so of 0 to 3 only 1 and 2 name markers of the two-marker INSERT. */
    for (SQLUSMALLINT number = 0; number <= 3; ++number) {
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        char label[32];
        snprintf(label, sizeof(label), "describeparam-%u", number);
        /* Type, size and digits are printed only after plain success. */
        if (on_stmt(label, stmt, SQLDescribeParam(stmt, number, &type, &size, &digits, &nullable)) == SQL_SUCCESS)
            printf("%s type=%d size=%lu digits=%d\n", label, type, (unsigned long)size, digits);
    }
    SQLINTEGER n = 0;
    /* Marker 0 and C type 9999 are invalid arguments; execute-unbound then runs with no marker
       bound by this scenario. */
    on_stmt("bindparameter-0", stmt,
            SQLBindParameter(stmt, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &n, 0, NULL));
    on_stmt("bindparameter-badtype", stmt,
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, 9999, SQL_INTEGER, 10, 0, &n, 0, NULL));
    on_stmt("execute-unbound", stmt, SQLExecute(stmt));

    /* Closes any open cursor so the SELECT can run on the same handle. */
    SQLFreeStmt(stmt, SQL_CLOSE);
    if (exec("select", stmt, "SELECT * FROM types") == SQL_SUCCESS) {
        char text[64];
        SQLLEN length = 0;
        /* SQLGetData before any fetch, then column 99 and C type 9999 after the fetch. */
        on_stmt("getdata-before-fetch", stmt, SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof(text), &length));
        on_stmt("fetch", stmt, SQLFetch(stmt));
        on_stmt("getdata-99", stmt, SQLGetData(stmt, 99, SQL_C_CHAR, text, sizeof(text), &length));
        on_stmt("getdata-badtype", stmt, SQLGetData(stmt, 1, 9999, text, sizeof(text), &length));
        SQLCHAR name[64];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        /* Column 0 asks for the bookmark, and 19 lies past the 18 columns run_bound binds from the
           same table. */
        on_stmt("describecol-0", stmt, SQLDescribeCol(stmt, 0, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable));
        on_stmt("describecol-19", stmt, SQLDescribeCol(stmt, 19, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable));
        on_stmt("bindcol-19", stmt, SQLBindCol(stmt, 19, SQL_C_CHAR, text, sizeof(text), &length));
        /* An execute on this handle while the cursor of the first SELECT is still open. */
        on_stmt("prepare-while-open", stmt, SQLExecDirect(stmt, (SQLCHAR*)"SELECT * FROM types", SQL_NTS));
        on_stmt("closecursor", stmt, SQLCloseCursor(stmt));
        /* The second SQLCloseCursor finds no cursor to close. */
        on_stmt("closecursor-again", stmt, SQLCloseCursor(stmt));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Freed handles answer SQL_INVALID_HANDLE (the manager's check) and never crash. */
static int run_freed(void)
{
    SQLHSTMT stmt = new_stmt();
    exec("select", stmt, "SELECT * FROM types");
    /* The statement is freed with a cursor open; the next two calls reuse the stale handle and
       print only their return codes. */
    printf("free-stmt rc=%d\n", (int)SQLFreeHandle(SQL_HANDLE_STMT, stmt));
    printf("execdirect-freed rc=%d\n", (int)SQLExecDirect(stmt, (SQLCHAR*)"MULTI", SQL_NTS));
    printf("free-stmt-again rc=%d\n", (int)SQLFreeHandle(SQL_HANDLE_STMT, stmt));

    /* A statement with an open cursor goes with its connection. (Its handle is then gone: what
     * a call on it does is the manager's business, so none is made.) */
    SQLHSTMT open = new_stmt();
    exec("select-open", open, "SELECT * FROM million 10");
    SQLFetch(open);
    /* Asks to free the connection while it is still connected, before SQLDisconnect; the following
       calls act on whatever that left. */
    printf("free-connected-dbc rc=%d\n", (int)SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    printf("disconnect rc=%d\n", (int)SQLDisconnect(dbc));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("done\n");
    /* exit(0) instead of returning, so main's disconnect never touches the handles released here. */
    exit(0);
}

/* Bound columns of every type from "types", then "types" again after SQLCloseCursor. */
static int run_bound(void)
{
    SQLHSTMT stmt = new_stmt();
    /* Eighteen columns are bound, one indicator each, and lengths[c] belongs to column c + 1. */
    char text[3][64];
    SQLLEN lengths[18];
    /* 9 is not a bit value, so a printed 9 means column 5 was never written. */
    unsigned char bit = 9;
    signed char tiny = 0;
    SQLSMALLINT small = 0;
    SQLINTEGER integer = 0;
    SQLBIGINT big = 0;
    SQL_NUMERIC_STRUCT numeric;
    SQLREAL real = 0;
    SQLDOUBLE dbl = 0;
    SQL_DATE_STRUCT date;
    SQL_TIME_STRUCT time;
    SQL_TIMESTAMP_STRUCT stamp;
    unsigned char binary[8], varbinary[16];
    SQLGUID guid;
    SQLWCHAR wide[64];
    /* Column 4 gets only 16 bytes, so longer text arrives truncated while lengths[3] reports the
       full length. */
    char longtext[16];
    memset(&numeric, 0, sizeof(numeric));
    SQLBindCol(stmt, 1, SQL_C_CHAR, text[0], sizeof(text[0]), &lengths[0]);
    SQLBindCol(stmt, 2, SQL_C_CHAR, text[1], sizeof(text[1]), &lengths[1]);
    SQLBindCol(stmt, 3, SQL_C_WCHAR, wide, sizeof(wide), &lengths[2]);
    SQLBindCol(stmt, 4, SQL_C_CHAR, longtext, sizeof(longtext), &lengths[3]);
    SQLBindCol(stmt, 5, SQL_C_BIT, &bit, 0, &lengths[4]);
    SQLBindCol(stmt, 6, SQL_C_STINYINT, &tiny, 0, &lengths[5]);
    SQLBindCol(stmt, 7, SQL_C_SSHORT, &small, 0, &lengths[6]);
    SQLBindCol(stmt, 8, SQL_C_SLONG, &integer, 0, &lengths[7]);
    SQLBindCol(stmt, 9, SQL_C_SBIGINT, &big, 0, &lengths[8]);
    SQLBindCol(stmt, 10, SQL_C_CHAR, text[2], sizeof(text[2]), &lengths[9]);
    SQLBindCol(stmt, 11, SQL_C_FLOAT, &real, 0, &lengths[10]);
    SQLBindCol(stmt, 12, SQL_C_DOUBLE, &dbl, 0, &lengths[11]);
    SQLBindCol(stmt, 13, SQL_C_TYPE_DATE, &date, 0, &lengths[12]);
    SQLBindCol(stmt, 14, SQL_C_TYPE_TIME, &time, 0, &lengths[13]);
    SQLBindCol(stmt, 15, SQL_C_TYPE_TIMESTAMP, &stamp, 0, &lengths[14]);
    SQLBindCol(stmt, 16, SQL_C_BINARY, binary, sizeof(binary), &lengths[15]);
    SQLBindCol(stmt, 17, SQL_C_BINARY, varbinary, sizeof(varbinary), &lengths[16]);
    /* Only the last bind is reported. */
    on_stmt("bindcol", stmt, SQLBindCol(stmt, 18, SQL_C_GUID, &guid, 0, &lengths[17]));
    /* Bindings survive SQLCloseCursor, so the second pass reads types again into the same buffers
       without rebinding. */
    for (int pass = 0; pass < 2; ++pass) {
        if (exec("select", stmt, "SELECT * FROM types") != SQL_SUCCESS)
            break;
        SQLRETURN rc;
        while ((rc = on_stmt("fetch", stmt, SQLFetch(stmt))) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            /* A row whose column 5 is NULL prints only how many of its 18 indicators are
               SQL_NULL_DATA. */
            if (lengths[4] == SQL_NULL_DATA) {
                int nulls = 0;
                for (int c = 0; c < 18; ++c)
                    nulls += lengths[c] == SQL_NULL_DATA;
                printf("nulls %d\n", nulls);
                continue;
            }
            char wideText[64];
            /* lengths[2] is in bytes, and halving it counts 2-byte units; the text is cut to 63
               units with non-ASCII units shown as ?, so 10 bytes give 5 characters. */
            int units = (int)(lengths[2] / 2);
            for (int i = 0; i < units && i < 63; ++i)
                wideText[i] = wide[i] < 128 ? (char)wide[i] : '?';
            wideText[units < 63 ? units : 63] = 0;
            /* Binary columns are shown by their lengths plus bytes 0 and 3 of the first, the GUID
               by Data1 and Data2 only. */
            printf("bound %s|%s|%s|%ld|%s|%d|%d|%d|%d|%lld|%s|%g|%.15g|%04d-%02d-%02d|%02d:%02d:%02d|"
                   "%04d-%02d-%02d %02d:%02d:%02d.%09u|%ld:%02x%02x|%ld|%08x-%04x\n",
                   text[0], text[1], wideText, (long)lengths[3], longtext, bit, tiny, small, (int)integer,
                   (long long)big, text[2], real, dbl, date.year, date.month, date.day, time.hour, time.minute,
                   time.second, stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                   (unsigned)stamp.fraction, (long)lengths[15], binary[0], binary[3], (long)lengths[16],
                   (unsigned)guid.Data1, guid.Data2);
        }
        on_stmt("closecursor", stmt, SQLCloseCursor(stmt));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* The long text in parts with SQLGetData: 01004 on every part but the last, then SQL_NO_DATA. */
static int run_parts(void)
{
    SQLHSTMT stmt = new_stmt();
    if (exec("select", stmt, "SELECT * FROM types") != SQL_SUCCESS || on_stmt("fetch", stmt, SQLFetch(stmt)) != SQL_SUCCESS)
        return 0;
    char part[1000];
    /* whole gathers up to 99999 bytes of parts, and the zero fill keeps it terminated. */
    char* whole = calloc(1, 100000);
    size_t used = 0;
    int parts = 0, truncated = 0;
    SQLLEN firstLength = 0;
    for (;;) {
        SQLLEN length = 0;
        /* Each call continues where the last one stopped; with 1000 bytes, a part carries up to
           999 characters plus the NUL. */
        SQLRETURN rc = SQLGetData(stmt, 4, SQL_C_CHAR, part, sizeof(part), &length);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            on_stmt("getdata", stmt, rc);
            break;
        }
        /* The first part's length is the full length of the value; later ones report the rest
           still unread. */
        if (parts == 0)
            firstLength = length;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            SQLCHAR state[6] = {0};
            /* Only the first record's SQLSTATE is compared; 01004 is string data right truncation. */
            SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, NULL, NULL, 0, NULL);
            truncated += strcmp((char*)state, "01004") == 0;
        }
        size_t got = strlen(part);
        /* A part that would not fit in whole is skipped, but it is still counted. */
        if (used + got < 100000) {
            memcpy(whole + used, part, got);
            used += got;
        }
        ++parts;
    }
    printf("parts %d truncated %d first-length %ld total %lu\n", parts, truncated, (long)firstLength,
           (unsigned long)used);
    /* The blocks are numbered in order: "[000000][000001]..." */
    int inOrder = 1;
    /* Blocks are 8 bytes, "[" plus six digits plus "]", so bytes 16 to 23 must read [000002]; a
       trailing block shorter than 8 bytes is not checked. */
    for (size_t i = 0; i + 8 <= used; i += 8) {
        char expected[24];
        snprintf(expected, sizeof(expected), "[%06lu]", (unsigned long)(i / 8));
        inOrder &= memcmp(whole + i, expected, 8) == 0;
    }
    printf("in-order %d\n", inOrder);
    /* One more call after SQL_NO_DATA, this time with a null indicator pointer. */
    on_stmt("getdata-after-last", stmt, SQLGetData(stmt, 4, SQL_C_CHAR, part, sizeof(part), NULL));
    /* A binary column in parts. */
    unsigned char bytes[2];
    SQLLEN length = 0;
    /* Two bytes of column 17: a longer value reports its full length, and only its first two bytes
       arrive. */
    SQLRETURN rc = SQLGetData(stmt, 17, SQL_C_BINARY, bytes, sizeof(bytes), &length);
    printf("binary-part rc=%d length=%ld first=%02x%02x\n", (int)rc, (long)length, bytes[0], bytes[1]);
    free(whole);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* Row arrays of "million": column-wise and row-wise, each with a bind offset and a row-status array. */
static int run_row_arrays(void)
{
    /* ARRAY rows per fetch, and PREFIX leading entries skipped by the bind offset. */
    enum { ARRAY = 1000, PREFIX = 3 };
    SQLHSTMT stmt = new_stmt();
    SQLUSMALLINT statuses[ARRAY];
    SQLULEN fetched = 0;

    /* Column-wise: ids, s1 (cut to 6 bytes in the first pass) and ts1. */
    static SQLBIGINT ids[PREFIX + ARRAY];
    static SQLLEN idLengths[PREFIX + ARRAY];
    static char names[PREFIX + ARRAY][6];
    static SQLLEN nameLengths[PREFIX + ARRAY];
    SQLULEN offsetRows = PREFIX;
    SQLULEN offset = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)ARRAY, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    /* With column-wise binding a bind offset moves every buffer by the same bytes: bind one
     * column only, so the offset is a whole number of its elements. */
    offset = offsetRows * sizeof(SQLBIGINT);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0);
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, ids, 0, idLengths);
    /* If the query yields 2500 rows, the fetches return 1000, 1000 and 500 rows before
       SQL_NO_DATA. */
    if (exec("select-columnwise", stmt, "SELECT * FROM million 2500") == SQL_SUCCESS) {
        SQLRETURN rc;
        long total = 0;
        while ((rc = on_stmt("fetch", stmt, SQLFetch(stmt))) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            printf("columnwise fetched=%lu first=%lld last=%lld status0=%d statuslast=%d\n", (unsigned long)fetched,
                   (long long)ids[PREFIX], (long long)ids[PREFIX + fetched - 1], statuses[0], statuses[fetched - 1]);
            /* On a short last block, the status just past it, for a slot the fetch did not fill,
               is printed too. */
            if (fetched < ARRAY)
                printf("columnwise norow=%d\n", statuses[fetched]);
            total += (long)fetched;
        }
        printf("columnwise total=%ld untouched=%lld\n", total, (long long)ids[0]);
    }
    SQLCloseCursor(stmt);
    /* SQL_UNBIND drops the column bindings; the row array size and the status and fetched pointers
       remain. */
    SQLFreeStmt(stmt, SQL_UNBIND);

    /* Truncation in a row array marks the rows with SQL_ROW_SUCCESS_WITH_INFO. */
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, NULL, 0);
    /* Column 6 gets 6-byte slots: longer values keep 5 characters and a NUL, and that row's status
       shows the truncation. */
    SQLBindCol(stmt, 6, SQL_C_CHAR, names, sizeof(names[0]), nameLengths);
    if (exec("select-truncating", stmt, "SELECT * FROM million 12") == SQL_SUCCESS) {
        on_stmt("fetch", stmt, SQLFetch(stmt));
        /* Entry 11 is the twelfth row of the block. */
        printf("truncating fetched=%lu name0=%s length0=%ld status0=%d name11=%s status11=%d\n", (unsigned long)fetched,
               names[0], (long)nameLengths[0], statuses[0], names[11], statuses[11]);
    }
    SQLCloseCursor(stmt);
    SQLFreeStmt(stmt, SQL_UNBIND);

    /* Row-wise: one record a row, placed after a prefix the bind offset skips. */
    struct Record {
        SQLBIGINT id;
        SQLLEN idLength;
        SQLDOUBLE d1;
        SQLLEN d1Length;
        char s2[16];
        SQLLEN s2Length;
        SQL_TIMESTAMP_STRUCT ts2;
        SQLLEN ts2Length;
    };
    /* Row-wise binding steps sizeof(struct Record) bytes per row; the fields of records[0] plus an
       offset of PREFIX records put the first row in records[3]. */
    static struct Record records[PREFIX + ARRAY];
    offset = PREFIX * sizeof(struct Record);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(struct Record), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0);
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, &records[0].id, 0, &records[0].idLength);
    SQLBindCol(stmt, 4, SQL_C_DOUBLE, &records[0].d1, 0, &records[0].d1Length);
    SQLBindCol(stmt, 7, SQL_C_CHAR, records[0].s2, sizeof(records[0].s2), &records[0].s2Length);
    SQLBindCol(stmt, 10, SQL_C_TYPE_TIMESTAMP, &records[0].ts2, 0, &records[0].ts2Length);
    if (exec("select-rowwise", stmt, "SELECT * FROM million 1500") == SQL_SUCCESS) {
        SQLRETURN rc;
        long total = 0;
        while ((rc = on_stmt("fetch", stmt, SQLFetch(stmt))) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            /* The last filled record is at PREFIX + fetched - 1; each line shows the first and
               last ids and the last row's other bound columns. */
            const struct Record* last = &records[PREFIX + fetched - 1];
            printf("rowwise fetched=%lu first=%lld last=%lld d1=%g s2=%s length=%ld ts2=%04d-%02d-%02d %02d:%02d:%02d.%09u\n",
                   (unsigned long)fetched, (long long)records[PREFIX].id, (long long)last->id, last->d1, last->s2,
                   (long)last->s2Length, last->ts2.year, last->ts2.month, last->ts2.day, last->ts2.hour,
                   last->ts2.minute, last->ts2.second, (unsigned)last->ts2.fraction);
            total += (long)fetched;
        }
        /* records[0] is static and zero-filled, so its id reads 0 unless a write lands before the
           offset. */
        printf("rowwise total=%ld untouched=%lld\n", total, (long long)records[0].id);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

/* A row count, then a result set; then the statement re-used. */
static int run_more_results(void)
{
    SQLHSTMT stmt = new_stmt();
    for (int pass = 0; pass < 2; ++pass) {
        /* Both passes use one handle, so the second shows that the statement runs again after its
           results have been walked. */
        exec("multi", stmt, "MULTI");
        print_rowcount("first", stmt);
        SQLSMALLINT columns = -1;
        SQLNumResultCols(stmt, &columns);
        printf("first columns=%d\n", columns);
        /* Moves to the second result, whose column count is read next. */
        on_stmt("moreresults", stmt, SQLMoreResults(stmt));
        columns = -1;
        on_stmt("numresultcols", stmt, SQLNumResultCols(stmt, &columns));
        printf("second columns=%d\n", columns);
        while (on_stmt("fetch", stmt, SQLFetch(stmt)) == SQL_SUCCESS)
            print_row_as_text("row", stmt);
        /* Called once more after the rows of the second result have been fetched. */
        on_stmt("moreresults-end", stmt, SQLMoreResults(stmt));
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: testdriver_client CONNSTR SCENARIO\n");
        return 2;
    }
    /* Each name maps to a function that runs on a fresh connection, and its return value becomes
       the exit status. */
    static const struct {
        const char* name;
        int (*run)(void);
    } scenarios[] = {
        {"params", run_params},     {"param-arrays", run_param_arrays}, {"data-at-exec", run_data_at_exec},
        {"cancel", run_cancel},     {"sequence", run_sequence},         {"freed", run_freed},
        {"bound", run_bound},       {"parts", run_parts},               {"row-arrays", run_row_arrays},
        {"more-results", run_more_results},
    };
    for (size_t i = 0; i < sizeof(scenarios) / sizeof(scenarios[0]); ++i) {
        if (strcmp(argv[2], scenarios[i].name) == 0) {
            /* The connection is made only once the name is known, so an unknown scenario returns
               status 2 without loading the driver. */
            connect_to(argv[1]);
            const int status = scenarios[i].run();
            disconnect();
            /* "done" follows a scenario that returned and disconnected; run_freed prints its own
               before exiting. */
            printf("done\n");
            return status;
        }
    }
    fprintf(stderr, "unknown scenario %s\n", argv[2]);
    return 2;
}
