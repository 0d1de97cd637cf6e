/* A C client of the client core's public header: logs in, runs a query with bindings whose
   result comes in several chunks, reads every row, and handles a failing query.
   Usage: core_c_client HOST PORT LOG_DIRECTORY. Prints one line and exits 0 when all went well. */

#include "caldrix/core/caldrix_core.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints the step, the error code and the message to standard error and returns 1, so callers can
   return the result straight from main. */
static int fail(const char* step, const CX_ERROR_RECORD* error)
{
    fprintf(stderr, "%s failed: %d %s\n", step, caldrix_error_code(error), caldrix_error_message(error));
    return 1;
}

static int read_rows(CX_STMT* statement, int64_t* rows, int64_t* sum)
{
    /* One text buffer is kept across rows and freed on every exit from the function, including the
       normal end. */
    char* text = NULL;
    size_t length = 0, size = 0;
    char expected[64];
    CX_STATUS status;
    /* Fetching stops at the first status that is not OK. Only EOF counts as a clean end; any other
       status is reported as a fetch failure. */
    while ((status = caldrix_fetch(statement)) == CX_RC_OK) {
        int64_t n = 0;
        if (caldrix_column_get_int64(statement, 1, &n) != CX_RC_OK ||
            caldrix_column_get_text(statement, 2, &text, &length, &size) != CX_RC_OK) {
            free(text);
            return fail("getter", caldrix_statement_error(statement));
        }
        snprintf(expected, sizeof expected, "row %lld", (long long)n);
        /* Rows must arrive in order 1, 2, 3 and so on, each with the text "row n" and a reported
           length that matches that text. */
        if (n != *rows + 1 || strcmp(text, expected) != 0 || length != strlen(expected)) {
            fprintf(stderr, "row %lld holds %lld '%s'\n", (long long)*rows, (long long)n, text);
            free(text);
            return 1;
        }
        ++*rows;
        *sum += n;
    }
    free(text);
    return status == CX_RC_EOF ? 0 : fail("fetch", caldrix_statement_error(statement));
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s HOST PORT LOG_DIRECTORY\n", argv[0]);
        return 2;
    }
    /* The log directory comes from the third argument. */
    if (caldrix_global_init(argv[3], 4, NULL) != CX_RC_OK) {
        fprintf(stderr, "global init failed\n");
        return 1;
    }
    CX_CONNECTION* connection = caldrix_connection_create();
    int64_t timeout = 30;
    caldrix_connection_attribute_set(connection, CX_CON_ACCOUNT, "testacct");
    caldrix_connection_attribute_set(connection, CX_CON_USER, "alice");
    caldrix_connection_attribute_set(connection, CX_CON_PASSWORD, "pw-alice");
    caldrix_connection_attribute_set(connection, CX_CON_HOST, argv[1]);
    caldrix_connection_attribute_set(connection, CX_CON_PORT, argv[2]);
    caldrix_connection_attribute_set(connection, CX_CON_PROTOCOL, "http");
    /* The timeout is passed by address, unlike the string attributes. */
    caldrix_connection_attribute_set(connection, CX_CON_NETWORK_TIMEOUT, &timeout);
    if (caldrix_connect(connection) != CX_RC_OK) {
        return fail("connect", caldrix_connection_error(connection));
    }

    CX_STMT* statement = caldrix_statement_create(connection);
    /* The recursive query yields every number from the first bound value to the second, 3500 rows
       here, enough to span several result chunks. */
    const char* sql = "with recursive r(n) as (select ? union all select n + 1 from r where n < ?) "
                      "select n, 'row ' || n from r";
    int64_t first = 1, last = 3500;
    CX_BIND_INPUT binds[2];
    caldrix_bind_input(&binds[0]);
    caldrix_bind_input(&binds[1]);
    binds[0].position = 1;
    binds[0].c_type = CX_C_TYPE_INT64;
    binds[0].value = &first;
    binds[1].position = 2;
    binds[1].c_type = CX_C_TYPE_INT64;
    binds[1].value = &last;
    if (caldrix_prepare(statement, sql, 0) != CX_RC_OK || caldrix_bind_parameters(statement, binds, 2) != CX_RC_OK ||
        caldrix_execute(statement) != CX_RC_OK) {
        return fail("query", caldrix_statement_error(statement));
    }
    int64_t rows = 0, sum = 0;
    if (read_rows(statement, &rows, &sum) != 0) {
        return 1;
    }
    /* The sum of 1 to 3500 is 3500 * 3501 / 2 = 6126750. Together with both row counts, this shows
       that no row was lost or repeated. */
    if (rows != last || sum != last * (last + 1) / 2 || caldrix_num_rows(statement) != last) {
        fprintf(stderr, "read %lld rows, sum %lld\n", (long long)rows, (long long)sum);
        return 1;
    }

    /* The query must fail with ERROR, SQLSTATE 42S02 and a message containing "does not exist";
       any other outcome is reported as a failure. */
    if (caldrix_query(statement, "select * from no_such_table", 0) != CX_RC_ERROR ||
        strcmp(caldrix_sqlstate(statement), "42S02") != 0 ||
        strstr(caldrix_error_message(caldrix_statement_error(statement)), "does not exist") == NULL) {
        return fail("the failing query", caldrix_statement_error(statement));
    }
    printf("rows=%lld sum=%lld failure=%s:%d\n", (long long)rows, (long long)sum, caldrix_sqlstate(statement),
           caldrix_error_code(caldrix_statement_error(statement)));
    /* Teardown runs in order: statement, then connection, then global state. */
    caldrix_statement_free(statement);
    caldrix_connection_term(connection);
    caldrix_global_term();
    return 0;
}
