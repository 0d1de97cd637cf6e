/* What the end-to-end C clients share: opening a connection through the driver manager and
 * printing call outcomes in the line format the Python tests read:
 *   "LABEL rc=N" (or "rc=N" without a label), then "diag=STATE|NATIVE|MESSAGE" per record. */
#ifndef CX_E2E_ODBC_CLIENT_SUPPORT_H
#define CX_E2E_ODBC_CLIENT_SUPPORT_H

#include <sql.h>
#include <sqlext.h>

/* Every diagnostic record of the handle, one "diag=" line each. */
void e2e_print_diags(SQLSMALLINT type, SQLHANDLE handle);

/* Prints "LABEL rc=N" and, unless the call simply succeeded, ended with SQL_NO_DATA or met an
 * invalid handle, its diagnostics; returns rc. */
SQLRETURN e2e_report(const char* label, SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc);

/* An environment with ODBC 3 behaviour and a connection handle on it; a failure here leaves
 * nothing to test, so it ends the program with status 1. */
void e2e_open_connection(SQLHENV* env, SQLHDBC* dbc);

/* Frees the connection and then its environment. */
void e2e_free_connection(SQLHENV env, SQLHDBC dbc);

/* SQLDriverConnect without prompting, the completed connection string discarded. */
SQLRETURN e2e_driver_connect(SQLHDBC dbc, const char* text);

#endif
