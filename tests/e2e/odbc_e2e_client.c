/* A small ODBC application for the end-to-end tests: the calls pyodbc cannot make.
 *   odbc_e2e_client connect CONNSTR   SQLDriverConnect, then every diagnostic record
 *   odbc_e2e_client browse IN [IN...] SQLBrowseConnect once per argument
 *   odbc_e2e_client badinput          null and freed handles, bad lengths, a huge string
 * Each line printed is "rc=N" or "diag=STATE|NATIVE|MESSAGE" or "out=TEXT". */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_diags(SQLSMALLINT type, SQLHANDLE handle)
{
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {0}, message[4096] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof(message), &length)))
            break;
        printf("diag=%s|%d|%s\n", state, (int)native, message);
    }
}

static void open_connection(SQLHENV* env, SQLHDBC* dbc)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env);
    SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc);
}

static int run_connect(const char* text)
{
    SQLHENV env;
    SQLHDBC dbc;
    open_connection(&env, &dbc);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof(out), &outLength,
                                    SQL_DRIVER_NOPROMPT);
    printf("rc=%d\n", (int)rc);
    print_diags(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

static int run_browse(int count, char** texts)
{
    SQLHENV env;
    SQLHDBC dbc;
    open_connection(&env, &dbc);
    for (int i = 0; i < count; ++i) {
        SQLCHAR out[8192] = {0};
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLBrowseConnect(dbc, (SQLCHAR*)texts[i], SQL_NTS, out, sizeof(out), &outLength);
        printf("rc=%d\n", (int)rc);
        if (rc == SQL_NEED_DATA || SQL_SUCCEEDED(rc))
            printf("out=%s\n", out);
        print_diags(SQL_HANDLE_DBC, dbc);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

static int run_badinput(const char* driverString)
{
    SQLHENV env;
    SQLHDBC dbc;
    open_connection(&env, &dbc);
    SQLCHAR out[64];
    SQLSMALLINT outLength = 0;

    /* Unterminated brace. */
    char text[512];
    snprintf(text, sizeof(text), "%s;SERVER={open", driverString);
    printf("rc=%d\n", (int)SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof(out), &outLength,
                                            SQL_DRIVER_NOPROMPT));
    print_diags(SQL_HANDLE_DBC, dbc);

    /* A megabyte of connection string. */
    size_t size = 1 << 20;
    char* huge = malloc(size + 256);
    snprintf(huge, 256, "%s;SERVER=h;SSL=off;UID=u;PWD=p;APPLICATION=", driverString);
    size_t used = strlen(huge);
    memset(huge + used, 'a', size);
    huge[used + size] = '\0';
    printf("rc=%d\n", (int)SQLDriverConnect(dbc, NULL, (SQLCHAR*)huge, SQL_NTS, out, sizeof(out), &outLength,
                                            SQL_DRIVER_NOPROMPT));
    print_diags(SQL_HANDLE_DBC, dbc);
    free(huge);

    /* Null output pointers and a negative buffer length. */
    printf("rc=%d\n", (int)SQLGetInfo(dbc, SQL_DRIVER_NAME, out, -5, NULL));
    print_diags(SQL_HANDLE_DBC, dbc);

    /* A freed connection handle. */
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    printf("rc=%d\n", (int)SQLDisconnect(dbc));
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    printf("done\n");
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
    fprintf(stderr, "usage: odbc_e2e_client connect|browse|badinput ...\n");
    return 2;
}
