/* Catalog functions with what pyodbc cannot set: the application's ODBC version and
 * SQL_ATTR_METADATA_ID.
 *   catalog_client VERSION METADATA_ID CONNSTR FUNCTION ARG...
 *     VERSION 2 or 3; METADATA_ID 0 or 1; FUNCTION tables CAT SCHEMA TABLE TYPES,
 *     columns CAT SCHEMA TABLE COLUMN, primarykeys CAT SCHEMA TABLE; "-" passes a null pointer.
 * Prints "FUNCTION rc=N" with its diagnostics, "col=NAME|SQLTYPE" per result column and
 * "row=V|V|..." per row (values as text, "<null>" for NULL). */
#include "odbc_client_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLCHAR* arg(const char* text)
{
    return strcmp(text, "-") == 0 ? NULL : (SQLCHAR*)text;
}

static SQLSMALLINT len(const char* text)
{
    return strcmp(text, "-") == 0 ? 0 : SQL_NTS;
}

static SQLRETURN call(SQLHSTMT stmt, const char* function, char** a, int count)
{
    if (strcmp(function, "tables") == 0 && count == 4)
        return SQLTables(stmt, arg(a[0]), len(a[0]), arg(a[1]), len(a[1]), arg(a[2]), len(a[2]), arg(a[3]), len(a[3]));
    if (strcmp(function, "columns") == 0 && count == 4)
        return SQLColumns(stmt, arg(a[0]), len(a[0]), arg(a[1]), len(a[1]), arg(a[2]), len(a[2]), arg(a[3]), len(a[3]));
    if (strcmp(function, "primarykeys") == 0 && count == 3)
        return SQLPrimaryKeys(stmt, arg(a[0]), len(a[0]), arg(a[1]), len(a[1]), arg(a[2]), len(a[2]));
    fprintf(stderr, "unknown function or arguments: %s\n", function);
    exit(2);
}

static void print_result(SQLHSTMT stmt)
{
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(stmt, c, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable);
        printf("col=%s|%d\n", name, (int)type);
    }
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        printf("row=");
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            char value[1024];
            SQLLEN indicator = 0;
            SQLGetData(stmt, c, SQL_C_CHAR, value, sizeof(value), &indicator);
            printf("%s%s", c > 1 ? "|" : "", indicator == SQL_NULL_DATA ? "<null>" : value);
        }
        printf("\n");
    }
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: catalog_client VERSION METADATA_ID CONNSTR FUNCTION ARG...\n");
        return 2;
    }
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)(strcmp(argv[1], "2") == 0 ? SQL_OV_ODBC2 : SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(e2e_report("connect", SQL_HANDLE_DBC, dbc, e2e_driver_connect(dbc, argv[3]))))
        return 1;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    e2e_report("metadata_id", SQL_HANDLE_STMT, stmt,
               SQLSetStmtAttr(stmt, SQL_ATTR_METADATA_ID, (SQLPOINTER)(SQLULEN)atoi(argv[2]), 0));
    if (SQL_SUCCEEDED(e2e_report(argv[4], SQL_HANDLE_STMT, stmt, call(stmt, argv[4], argv + 5, argc - 5))))
        print_result(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    e2e_free_connection(env, dbc);
    return 0;
}
