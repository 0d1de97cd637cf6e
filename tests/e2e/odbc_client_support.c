/*
 * Shared helpers for the end-to-end C clients. e2e_open_connection allocates an ODBC 3 environment
 * and a connection on it, or exits, and e2e_driver_connect connects without prompting. e2e_report
 * prints a call's return code, then e2e_print_diags prints one line for each diagnostic record.
 * e2e_free_connection releases the connection before the environment it was allocated on.
 */
#include "odbc_client_support.h"

#include <stdio.h>
#include <stdlib.h>

void e2e_print_diags(SQLSMALLINT type, SQLHANDLE handle)
{
    /* Record numbers start at 1, and the loop stops at the first number SQLGetDiagRec does not
       return, so a handle with no records prints nothing; with two records, i=1 and i=2 print and
       i=3 ends the loop. */
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {0}, message[4096] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, message, sizeof(message), &length)))
            break;
        printf("diag=%s|%d|%s\n", state, (int)native, message);
    }
}

SQLRETURN e2e_report(const char* label, SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc)
{
    if (label)
        printf("%s rc=%d\n", label, (int)rc);
    else
        printf("rc=%d\n", (int)rc);
    /* Diagnostics follow any other return, such as SQL_SUCCESS_WITH_INFO, SQL_NEED_DATA or
       SQL_ERROR. */
    if (rc != SQL_SUCCESS && rc != SQL_NO_DATA && rc != SQL_INVALID_HANDLE)
        e2e_print_diags(type, handle);
    /* Flushed at once: a test that reads the lines of a client which then crashed sees them. */
    fflush(stdout);
    return rc;
}

static void require(SQLRETURN rc, const char* what)
{
    if (!SQL_SUCCEEDED(rc)) {
        fprintf(stderr, "%s failed: rc=%d\n", what, (int)rc);
        exit(1);
    }
}

void e2e_open_connection(SQLHENV* env, SQLHDBC* dbc)
{
    require(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, env), "allocating the environment");
    require(SQLSetEnvAttr(*env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), "setting ODBC 3 behaviour");
    require(SQLAllocHandle(SQL_HANDLE_DBC, *env, dbc), "allocating the connection");
}

void e2e_free_connection(SQLHENV env, SQLHDBC dbc)
{
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

SQLRETURN e2e_driver_connect(SQLHDBC dbc, const char* text)
{
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    return SQLDriverConnect(dbc, NULL, (SQLCHAR*)text, SQL_NTS, out, sizeof(out), &outLength, SQL_DRIVER_NOPROMPT);
}
