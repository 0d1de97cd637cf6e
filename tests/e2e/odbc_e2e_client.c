/* A small ODBC application for the end-to-end tests: the calls pyodbc cannot make.
 *   odbc_e2e_client connect CONNSTR   SQLDriverConnect, then every diagnostic record
 *   odbc_e2e_client browse IN [IN...] SQLBrowseConnect once per argument
 *   odbc_e2e_client badinput          null and freed handles, bad lengths, a huge string
 *   odbc_e2e_client session CONNSTR OP...  connect, then each OP on the connection:
 *       getinfo:s|u16|u32:TYPE   getattr:s|u|p:ID   setattr:s:ID:TEXT   setattr:u|p:ID:NUMBER
 *       endtran:commit|rollback        ("pre:OP" runs OP before the connect)
 *       disconnect   connect:CONNSTR   (on the same handle, timed: "OP rc=N seconds=S")
 *     each printing "OP rc=N [value=V]" and its diagnostics
 * Each line printed is "rc=N" or "diag=STATE|NATIVE|MESSAGE" or "out=TEXT". */
#include "odbc_client_support.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Seconds on the monotonic clock, so wall-clock changes do not affect timed connects and
   disconnects; 12 s and 500000000 ns give 12.5. */
static double now_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Connect mode prints one bare "rc=N" with its diagnostics, and the exit status is 0 whatever the
   connect returned. */
static int run_connect(const char* text)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    e2e_report(NULL, SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, text));
    e2e_free_connection(env, dbc);
    return 0;
}

/* Each argument is one step of the same browse on a single handle, so a test can feed back the
   SQL_NEED_DATA answers in order; out is printed only on success or SQL_NEED_DATA, when it holds
   the browse result string. */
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
        /* Diagnostics are read after every step, plain success included, when there are simply
           none to print. */
        e2e_print_diags(SQL_HANDLE_DBC, dbc);
    }
    /* Ends a browse left part-way, or a completed connection, before the handles are freed. */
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
    /* The 256 extra bytes hold the prefix, which snprintf limits to 255 characters, plus the
       terminator; a 60-byte prefix gives 60 + 1048576 characters with the NUL at huge[1048636]. */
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
    /* The handle was freed just above, so this line shows only what a stale connection handle
       answers; no diagnostics are read from it. */
    printf("rc=%d\n", (int)SQLDisconnect(dbc));
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("done\n");
    return 0;
}

/* Parses one OP, calls the matching connection function and prints "OP rc=N", with value=V only
   when the call succeeded and produced text, then the diagnostics. For getinfo and getattr, kind
   picks the buffer: s is a 512-byte string, u16 is 16 bits, and anything else is 32 bits for
   getinfo or an SQLULEN for getattr. */
static void run_operation(SQLHDBC dbc, const char* op)
{
    char kind[8] = {0}, rest[1024] = {0};
    unsigned id = 0;
    SQLRETURN rc = SQL_ERROR;
    char value[1024] = {0};
    /* %7[^:] takes at most 7 characters of kind, up to the next colon, which fits kind[8] with its
       NUL; "getinfo:u16:10" gives kind "u16" and id 10. */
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
            /* Any kind other than s and u16 lands here, u32 included. */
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
            /* For u, only the low 32 bits of the buffer are printed; any other kind, such as p,
               prints the whole SQLULEN. */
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
    /* The value appears only when the call succeeded and the value is not empty, so setattr and
       endtran, which fill none, never print one. */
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
    /* A null connectText means disconnect; otherwise the text is the connection string for
       reconnecting on the same handle. */
    const SQLRETURN rc = connectText ? e2e_driver_connect(dbc, connectText) : SQLDisconnect(dbc);
    printf("%s rc=%d seconds=%.2f\n", label, (int)rc, now_seconds() - start);
    if (rc != SQL_SUCCESS)
        e2e_print_diags(SQL_HANDLE_DBC, dbc);
    fflush(stdout);
    return rc;
}

/* Runs the pre: ops on the unconnected handle, connects, then runs the other ops in argument
   order. connected tracks whether the handle is connected, so the final SQLDisconnect happens only
   when it is needed. */
static int run_session(const char* text, int count, char** ops)
{
    SQLHENV env;
    SQLHDBC dbc;
    e2e_open_connection(&env, &dbc);
    /* Operations written "pre:OP" run before the connect. */
    for (int i = 0; i < count; ++i)
        if (strncmp(ops[i], "pre:", 4) == 0)
            run_operation(dbc, ops[i] + 4);
    /* If this connect fails, none of the remaining ops run. */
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

/* Each mode needs at least one argument after its name; anything else prints the usage and returns
   status 2. */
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
    fprintf(stderr, "usage: odbc_e2e_client connect|browse|badinput|session ...\n");
    return 2;
}
