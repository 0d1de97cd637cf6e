/* A small ODBC application for the end-to-end tests: the calls pyodbc cannot make.
 *   odbc_e2e_client connect CONNSTR   SQLDriverConnect, then every diagnostic record
 *   odbc_e2e_client browse IN [IN...] SQLBrowseConnect once per argument
 *   odbc_e2e_client badinput          null and freed handles, bad lengths, a huge string
 *   odbc_e2e_client session CONNSTR OP...  connect, then each OP on the connection:
 *       getinfo:s|u16|u32:TYPE   getattr:s|u|p:ID   setattr:s:ID:TEXT   setattr:u|p:ID:NUMBER
 *       endtran:commit|rollback        ("pre:OP" runs OP before the connect)
 *       disconnect   connect:CONNSTR   (on the same handle, timed: "OP rc=N seconds=S")
 *     each printing "OP rc=N [value=V]" and its diagnostics
 *       nativesql:TEXT  nativesqlw:TEXT   SQLNativeSql(W) of TEXT: "nativesql rc=N", "native=TEXT"
 *       execdirect:TEXT  execdirect-noscan:TEXT   SQLExecDirect on a new statement (with
 *           SQL_ATTR_NOSCAN on): "execdirect rc=N"
 *   odbc_e2e_client prompt MODE WINDOW CONNSTR   SQLDriverConnect in completion MODE (noprompt,
 *       complete, required, prompt), with a parent window or "none"
 *   odbc_e2e_client configdsn WINDOW REQUEST DRIVER [KEY=VALUE...]   SQLConfigDataSource, then
 *       "configdsn rc=BOOL" and "installer=CODE|MESSAGE" per installer error
 * Each line printed is "rc=N" or "diag=STATE|NATIVE|MESSAGE" or "out=TEXT". */
#include "odbc_client_support.h"

#include <odbcinst.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int run_connect(const char* text)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    e2e_report(NULL, SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, text));
    e2e_free_connection(env, dbc);
    return 0;
}

static int run_browse(int count, char** texts)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    for (int i = 0; i < count; ++i) {
        SQLCHAR out[8192] = {0};
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLBrowseConnect(dbc, (SQLCHAR*)texts[i], SQL_NTS, out, sizeof(out), &outLength);
        printf("rc=%d\n", (int)rc);
        if (rc == SQL_NEED_DATA || SQL_SUCCEEDED(rc))
            printf("out=%s\n", out);
        e2e_print_diags(SQL_HANDLE_DBC, dbc);
    }
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return 0;
}

static int run_badinput(const char* driverString)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    SQLCHAR out[64];
    SQLSMALLINT outLength = 0;

    /* Unterminated brace. */
    char text[512];
    snprintf(text, sizeof(text), "%s;SERVER={open", driverString);
    e2e_report(NULL, SQL_HANDLE_DBC, dbc,
               SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT));

    /* A megabyte of connection string. */
    size_t size = 1 << 20;
    char* huge = malloc(size + 256);
    snprintf(huge, 256, "%s;SERVER=h;SSL=off;UID=u;PWD=p;APPLICATION=", driverString);
    size_t used = strlen(huge);
    memset(huge + used, 'a', size);
    huge[used + size] = '\0';
    e2e_report(NULL, SQL_HANDLE_DBC, dbc,
               SQLDriverConnect(dbc, NULL, (SQLCHAR*)huge, SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT));
    free(huge);

    /* Null output pointers and a negative buffer length. */
    e2e_report(NULL, SQL_HANDLE_DBC, dbc, SQLGetInfo(dbc, SQL_DRIVER_NAME, out, -5, NULL));

    /* A freed connection handle. */
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    printf("rc=%d\n", (int)SQLDisconnect(dbc));
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("done\n");
    return 0;
}

/* UTF-8 to UTF-16 and back, for the W functions; the texts are well formed. */
static size_t to_utf16(const char* in, SQLWCHAR* out, size_t capacity)
{
    size_t n = 0;
    const unsigned char* p = (const unsigned char*)in;
    while (*p && n + 2 < capacity) {
        unsigned long c = *p++;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
        while (extra-- > 0 && *p)
            c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            out[n++] = (SQLWCHAR)(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = (SQLWCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = (SQLWCHAR)c;
        }
    }
    out[n] = 0;
    return n;
}

static void from_utf16(const SQLWCHAR* in, size_t length, char* out, size_t capacity)
{
    size_t n = 0;
    for (size_t i = 0; i < length && n + 5 < capacity; ++i) {
        unsigned long c = in[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length)
            c = 0x10000 + ((c - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (c < 0x80) {
            out[n++] = (char)c;
        } else if (c < 0x800) {
            out[n++] = (char)(0xC0 | (c >> 6));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = (char)(0xE0 | (c >> 12));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (c >> 18));
            out[n++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[n] = 0;
}

static void run_native_sql(SQLHDBC dbc, const char* text, int wide)
{
    static char native[16384];
    SQLINTEGER length = 0;
    SQLRETURN rc;
    if (wide) {
        static SQLWCHAR in[8192], out[8192];
        to_utf16(text, in, 8192);
        rc = SQLNativeSqlW(dbc, in, SQL_NTS, out, 8192, &length);
        from_utf16(out, SQL_SUCCEEDED(rc) ? (size_t)length : 0, native, sizeof(native));
    } else {
        rc = SQLNativeSql(dbc, (SQLCHAR*)text, SQL_NTS, (SQLCHAR*)native, sizeof(native), &length);
    }
    printf("%s rc=%d\n", wide ? "nativesqlw" : "nativesql", (int)rc);
    if (SQL_SUCCEEDED(rc))
        printf("native=%s\n", native);
    e2e_print_diags(SQL_HANDLE_DBC, dbc);
}

static void run_exec_direct(SQLHDBC dbc, const char* text, int noScan)
{
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    if (SQL_SUCCEEDED(rc) && noScan)
        rc = SQLSetStmtAttr(stmt, SQL_ATTR_NOSCAN, (SQLPOINTER)SQL_NOSCAN_ON, 0);
    if (SQL_SUCCEEDED(rc))
        rc = SQLExecDirect(stmt, (SQLCHAR*)text, SQL_NTS);
    printf("execdirect rc=%d\n", (int)rc);
    e2e_print_diags(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

static void run_operation(SQLHDBC dbc, const char* op)
{
    if (strncmp(op, "execdirect:", 11) == 0 || strncmp(op, "execdirect-noscan:", 18) == 0) {
        const int noScan = op[10] == '-';
        run_exec_direct(dbc, op + (noScan ? 18 : 11), noScan);
        return;
    }
    if (strncmp(op, "nativesql:", 10) == 0 || strncmp(op, "nativesqlw:", 11) == 0) {
        const int wide = op[9] == 'w';
        run_native_sql(dbc, op + (wide ? 11 : 10), wide);
        return;
    }
    char kind[8] = {0}, rest[1024] = {0};
    unsigned id = 0;
    SQLRETURN rc = SQL_ERROR;
    char value[1024] = {0};
    if (sscanf(op, "getinfo:%7[^:]:%u", kind, &id) == 2) {
        SQLCHAR text[512] = {0};
        SQLUSMALLINT small = 0;
        SQLUINTEGER number = 0;
        SQLSMALLINT length = 0;
        if (strcmp(kind, "s") == 0) {
            rc = SQLGetInfo(dbc, (SQLUSMALLINT)id, text, sizeof(text), &length);
            snprintf(value, sizeof(value), "%s", text);
        } else if (strcmp(kind, "u16") == 0) {
            rc = SQLGetInfo(dbc, (SQLUSMALLINT)id, &small, sizeof(small), &length);
            snprintf(value, sizeof(value), "%u", (unsigned)small);
        } else {
            rc = SQLGetInfo(dbc, (SQLUSMALLINT)id, &number, sizeof(number), &length);
            snprintf(value, sizeof(value), "%u", (unsigned)number);
        }
    } else if (sscanf(op, "getattr:%7[^:]:%u", kind, &id) == 2) {
        SQLCHAR text[512] = {0};
        SQLULEN number = 0;
        SQLINTEGER length = 0;
        if (strcmp(kind, "s") == 0) {
            rc = SQLGetConnectAttr(dbc, (SQLINTEGER)id, text, sizeof(text), &length);
            snprintf(value, sizeof(value), "%s", text);
        } else {
            rc = SQLGetConnectAttr(dbc, (SQLINTEGER)id, &number, sizeof(number), &length);
            snprintf(value, sizeof(value), "%llu", (unsigned long long)(strcmp(kind, "u") == 0
                                                                           ? (SQLUINTEGER)number : number));
        }
    } else if (sscanf(op, "setattr:%7[^:]:%u:%1023[^\n]", kind, &id, rest) >= 2) {
        if (strcmp(kind, "s") == 0)
            rc = SQLSetConnectAttr(dbc, (SQLINTEGER)id, rest, SQL_NTS);
        else
            rc = SQLSetConnectAttr(dbc, (SQLINTEGER)id, (SQLPOINTER)(uintptr_t)strtoull(rest, NULL, 0), 0);
    } else if (strcmp(op, "endtran:commit") == 0 || strcmp(op, "endtran:rollback") == 0) {
        rc = SQLEndTran(SQL_HANDLE_DBC, dbc, strcmp(op, "endtran:commit") == 0 ? SQL_COMMIT : SQL_ROLLBACK);
    } else {
        printf("%s unknown\n", op);
        return;
    }
    if (SQL_SUCCEEDED(rc) && value[0])
        printf("%s rc=%d value=%s\n", op, (int)rc, value);
    else
        printf("%s rc=%d\n", op, (int)rc);
    e2e_print_diags(SQL_HANDLE_DBC, dbc);
}

/* A connect or disconnect on the session's handle, reported with its duration. */
static SQLRETURN timed_call(SQLHDBC dbc, const char* label, const char* connectText)
{
    const double start = now_seconds();
    const SQLRETURN rc = connectText ? e2e_driver_connect(dbc, connectText) : SQLDisconnect(dbc);
    printf("%s rc=%d seconds=%.2f\n", label, (int)rc, now_seconds() - start);
    if (rc != SQL_SUCCESS)
        e2e_print_diags(SQL_HANDLE_DBC, dbc);
    fflush(stdout);
    return rc;
}

static int run_session(const char* text, int count, char** ops)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    /* Operations written "pre:OP" run before the connect. */
    for (int i = 0; i < count; ++i)
        if (strncmp(ops[i], "pre:", 4) == 0)
            run_operation(dbc, ops[i] + 4);
    int connected = SQL_SUCCEEDED(e2e_report(NULL, SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, text)));
    if (connected) {
        for (int i = 0; i < count; ++i) {
            if (strncmp(ops[i], "pre:", 4) == 0)
                continue;
            if (strcmp(ops[i], "disconnect") == 0)
                connected = !SQL_SUCCEEDED(timed_call(dbc, ops[i], NULL));
            else if (strncmp(ops[i], "connect:", 8) == 0)
                connected = SQL_SUCCEEDED(timed_call(dbc, "connect", ops[i] + 8));
            else
                run_operation(dbc, ops[i]);
        }
        if (connected)
            SQLDisconnect(dbc);
    }
    e2e_free_connection(env, dbc);
    return 0;
}

static int run_prompt(const char* mode, const char* window, const char* text)
{
    const SQLUSMALLINT completion = strcmp(mode, "prompt") == 0     ? SQL_DRIVER_PROMPT
                                    : strcmp(mode, "complete") == 0 ? SQL_DRIVER_COMPLETE
                                    : strcmp(mode, "required") == 0 ? SQL_DRIVER_COMPLETE_REQUIRED
                                                                    : SQL_DRIVER_NOPROMPT;
    int parent = 0; /* any window: the driver has no display to show a dialog on */
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    e2e_report(NULL, SQL_HANDLE_DBC, dbc,
               SQLDriverConnect(dbc, strcmp(window, "none") == 0 ? NULL : (SQLHWND)&parent, (SQLCHAR*)text, SQL_NTS,
                                out, sizeof(out), &outLength, completion));
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return 0;
}

static int run_configdsn(const char* window, const char* request, const char* driver, int count, char** pairs)
{
    char attributes[8192];
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        const size_t length = strlen(pairs[i]) + 1;
        if (used + length + 1 > sizeof(attributes))
            break;
        memcpy(attributes + used, pairs[i], length);
        used += length;
    }
    attributes[used] = '\0';
    int parent = 0;
    const BOOL rc = SQLConfigDataSource(strcmp(window, "none") == 0 ? NULL : (HWND)&parent, (WORD)atoi(request),
                                        driver, attributes);
    printf("configdsn rc=%d\n", (int)rc);
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        char message[1024] = {0};
        WORD length = 0;
        if (SQLInstallerError(i, &code, message, sizeof(message), &length) != SQL_SUCCESS)
            break;
        printf("installer=%u|%s\n", (unsigned)code, message);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "connect") == 0)
        return run_connect(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "browse") == 0)
        return run_browse(argc - 2, argv + 2);
    if (argc >= 3 && strcmp(argv[1], "badinput") == 0)
        return run_badinput(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "session") == 0)
        return run_session(argv[2], argc - 3, argv + 3);
    if (argc >= 5 && strcmp(argv[1], "prompt") == 0)
        return run_prompt(argv[2], argv[3], argv[4]);
    if (argc >= 5 && strcmp(argv[1], "configdsn") == 0)
        return run_configdsn(argv[2], argv[3], argv[4], argc - 5, argv + 5);
    fprintf(stderr, "usage: odbc_e2e_client connect|browse|badinput|session|prompt|configdsn ...\n");
    return 2;
}
