/*
 * Runs the statement life cycle: create, prepare (which copies the SQL), execute, and then fetch,
 * free or reset. Execution numbers the query from the connection's counter, builds a JSON body
 * with bindings, and posts it either to the direct query URL or through `cx_send_request`. The
 * reply's success flag then selects between recording the server's error, storing a PUT/GET
 * response, and taking a row result. A row result supplies column descriptions, the first rowset,
 * row counts, and a chunk downloader for any further chunks. Each new execution drops the previous
 * result first. Transaction commands run as one-off statements whose errors are copied onto the
 * connection.
 */
#include "caldrix/core/Statement.h"

#include "caldrix/client/platform/Uuid4.h"
#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Envelope.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Request.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Thread and prefetch counts handed to `cx_chunks_start` for every result that has chunks.
constexpr uint64_t DownloadThreads = 2, PrefetchSlots = 4;

// What one execution allocates; released on every way out.
struct ExecutionScope {
    cJSON* body = nullptr;
    cJSON* reply = nullptr;
    char* printedBody = nullptr;
    char* qrmk = nullptr;
    // `bindings` is not held here: once it is attached to `body` it is freed with it, and
    // otherwise it is deleted where it is built. `qrmk` is wiped rather than just freed.
    ~ExecutionScope()
    {
        cJSON_Delete(body);
        cJSON_Delete(reply);
        cJSON_free(printedBody);
        cx_wipe_text(&qrmk);
    }
};

CX_STATUS setError(CX_STMT* statement, int code, const char* message, const char* sqlstate)
{
    // The current query id is attached to the error. The return value lets callers write `return
    // setError(...)`.
    CX_ERROR_SET(&statement->error, code, message, sqlstate, statement->cxqid);
    return CX_RC_ERROR;
}

// The direct query URL takes the query without login, with the direct token as authorization.
bool postDirect(CX_CONNECTION* connection, const char* body, cJSON** reply, CX_ERROR_RECORD* error, bool acceptJson)
{
    CURL* curl = curl_easy_init();
    CX_REQUEST_HEADERS* headers = cx_headers_new();
    // The parameter is added with '?' or '&' depending on whether the URL already has a query. For
    // example, "h/q" plus "a=1" gives "h/q?a=1", while "h/q?x=2" gives "h/q?x=2&a=1".
    std::string urlText = connection->direct_query_url;
    if (!cx_text_is_empty(connection->direct_query_url_param)) {
        urlText += (urlText.find('?') == std::string::npos ? "?" : "&");
        urlText += connection->direct_query_url_param;
    }
    bool sent = false;
    if (curl && headers) {
        headers->accept_json = acceptJson;
        if (cx_headers_build(connection, headers, error)) {
            // `&urlText[0]` gives writable text, because `cx_http_exchange` may rewrite a request
            // GUID inside the URL in place.
            sent = cx_http_post(connection, curl, &urlText[0], headers, body, reply, error);
        }
    } else {
        CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create the request", "08001", "");
    }
    cx_headers_free(headers);
    curl_easy_cleanup(curl);
    return sent;
}

const char* successStatusText(int status)
{
    switch (status) {
    case CX_JSON_MISSING: return "\"Success code\" missing from JSON response";
    case CX_JSON_WRONG_TYPE: return "\"Success code\" is wrong type (expected a string)";
    case CX_JSON_NULL: return "\"Success code\" is null";
    case CX_JSON_NO_MEMORY: return "\"Success code\" caused an out of memory error";
    default: return "Received unknown JSON error code trying to find \"Success code\"";
    }
}

// The SQL state holds up to five characters and stays empty when absent. The numeric code comes
// from the reply's string `code` and is -1 when that is absent. A missing `message` falls back to
// a generic text.
CX_STATUS recordFailure(CX_STMT* statement, const cJSON* reply, const cJSON* data)
{
    char sqlstate[6] = "";
    if (cx_json_get_text_into(sqlstate, data, "sqlState", sizeof sqlstate) != CX_JSON_OK) {
        CX_LOG_DEBUG("No valid sqlstate found in response");
    }
    int32_t code = -1;
    const cJSON* codeItem = cJSON_GetObjectItem(reply, "code");
    if (cJSON_IsString(codeItem)) {
        code = static_cast<int32_t>(std::strtol(codeItem->valuestring, nullptr, 10));
    } else {
        CX_LOG_DEBUG("no code element.");
    }
    const cJSON* message = cJSON_GetObjectItem(reply, "message");
    CX_ERROR_SET(&statement->error, code, cJSON_IsString(message) ? message->valuestring : "Query was not successful",
                 sqlstate, statement->cxqid);
    return CX_RC_ERROR;
}

// The count a DML reply carries in its first row: the sum of its cells.
int64_t dmlCount(const CX_STMT* statement)
{
    // Returns -1 when there is no first row. Cells that are not strings are skipped. For example,
    // a first row ["3","2"] with `column_count` 2 gives 5.
    const cJSON* row = cJSON_GetArrayItem(statement->rowset, 0);
    if (!cJSON_IsArray(row)) {
        return -1;
    }
    int64_t sum = 0;
    for (int64_t i = 0; i < statement->column_count; ++i) {
        const cJSON* cell = cJSON_GetArrayItem(row, static_cast<int>(i));
        if (cJSON_IsString(cell)) {
            sum += std::strtoll(cell->valuestring, nullptr, 10);
        }
    }
    return sum;
}

CX_STATUS takeRowResult(CX_STMT* statement, cJSON* data, ExecutionScope& scope)
{
    {
        // Final names and login data update shared connection settings, so they are changed under
        // `parameters_mutex`.
        std::lock_guard<std::mutex> guard(statement->connection->parameters_mutex);
        cx_apply_final_names(statement, data);
        cx_apply_login_data(statement->connection, data);
    }
    int64_t type = 0;
    statement->is_dml = cx_json_get_int64(&type, data, "statementTypeId") == CX_JSON_OK && cx_is_dml_statement_type(type);
    const cJSON* rowtype = cJSON_GetObjectItem(data, "rowtype");
    if (cJSON_IsArray(rowtype)) {
        size_t count = 0;
        statement->columns = cx_columns_describe(rowtype, &count);
        statement->column_count = static_cast<int64_t>(count);
    }
    if (cx_json_take_array_named(&statement->rowset, data, "rowset") != CX_JSON_OK) {
        CX_LOG_ERROR("No valid rowset found in response");
        return setError(statement, CX_RC_BAD_JSON, "Missing rowset from response. No results found.", "08004");
    }
    int64_t rowsetLength = cJSON_GetArraySize(statement->rowset);
    // When `total` is missing, the rows in the first rowset are taken as the whole result; with
    // chunks present, that undercounts.
    if (cx_json_get_int64(&statement->total_row_count, data, "total") != CX_JSON_OK) {
        CX_LOG_WARN("No total count found in response. Reverting to using array size of results");
        statement->total_row_count = rowsetLength;
    }
    statement->rows_left_in_chunk = rowsetLength;
    statement->rows_fetched = 0;
    // For DML statements, the affected count is the sum of the first row's cells. Otherwise it is
    // the total row count.
    statement->affected_rows = statement->is_dml ? dmlCount(statement) : statement->total_row_count;
    cJSON* chunks = cJSON_GetObjectItem(data, "chunks");
    // An empty list of chunks is no chunks: there is nothing to download.
    if (cJSON_GetArraySize(chunks) == 0) {
        return CX_RC_OK;
    }
    // `qrmk` is kept in the execution scope, which wipes it once the downloader has been started.
    cx_json_get_text_alloc(&scope.qrmk, data, "qrmk");
    statement->chunk_downloader = cx_chunks_start(scope.qrmk, cJSON_GetObjectItem(data, "chunkHeaders"), chunks,
                                                  DownloadThreads, PrefetchSlots, &statement->error,
                                                  statement->connection->insecure_mode);
    if (!statement->chunk_downloader) {
        // If the downloader failed without recording an error, a generic one is supplied so the
        // caller never gets `CX_RC_ERROR` with an empty record.
        if (statement->error.code == CX_RC_OK) {
            setError(statement, CX_RC_BAD_JSON, "Unable to start the chunk downloader", "08004");
        }
        return CX_RC_ERROR;
    }
    return CX_RC_OK;
}

// Lets `cx_is_put_get_command` reject longer words that merely begin with "put" or "get".
bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

} // namespace

// --- classification -------------------------------------------------------------------------

bool cx_is_put_get_command(const char* text)
{
    if (!text) {
        return false;
    }
    // Leading whitespace, block comments and line comments are skipped in any mix. An unterminated
    // comment means the text holds no command, so the result is false.
    const char* p = text;
    for (;;) {
        while (std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        }
        if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if (!end) {
                return false;
            }
            p = end + 2;
        } else if (p[0] == '-' && p[1] == '-') {
            const char* end = std::strchr(p, '\n');
            if (!end) {
                return false;
            }
            p = end + 1;
        } else {
            break;
        }
    }
    bool keyword = strncasecmp(p, "put", 3) == 0 || strncasecmp(p, "get", 3) == 0;
    return keyword && !isWordCharacter(p[3]);
}

bool cx_is_dml_statement_type(int64_t type)
{
    // Only these six statement type ids count as DML.
    switch (type) {
    case 0x3000: case 0x3100: case 0x3200: case 0x3300: case 0x3400: case 0x3500:
        return true;
    default:
        return false;
    }
}

void cx_apply_final_names(CX_STMT* statement, const cJSON* data)
{
    CX_CONNECTION* c = statement->connection;
    const struct {
        char** field;
        const char* member;
        const char* warning;
    } names[] = {{&c->database, "finalDatabaseName", "No valid database found in response"},
                 {&c->schema, "finalSchemaName", "No valid schema found in response"},
                 {&c->warehouse, "finalWarehouseName", "No valid warehouse found in response"},
                 {&c->role, "finalRoleName", "No valid role found in response"}};
    // Each of the four connection names is read from its `final…` member. A missing member only
    // logs a warning and does not stop the remaining names.
    for (const auto& name : names) {
        if (cx_json_get_text_alloc(name.field, data, name.member) != CX_JSON_OK) {
            CX_LOG_WARN("%s", name.warning);
        }
    }
}

// --- life -----------------------------------------------------------------------------------

void cx_stmt_drop_result(CX_STMT* statement)
{
    cx_chunks_stop(statement->chunk_downloader);
    statement->chunk_downloader = nullptr;
    cJSON_Delete(statement->current_row);
    statement->current_row = nullptr;
    cJSON_Delete(statement->rowset);
    statement->rowset = nullptr;
    // Columns are freed with the old count before `column_count` is set to -1 below, so the two
    // steps must stay in this order.
    cx_columns_free(statement->columns, statement->column_count > 0 ? static_cast<size_t>(statement->column_count) : 0);
    statement->columns = nullptr;
    // -1 marks "no result" in every counter until the next row result sets them.
    statement->rows_left_in_chunk = statement->total_row_count = statement->column_count = statement->rows_fetched = -1;
    statement->affected_rows = -1;
    cx_put_get_response_free(statement->put_get_response);
    statement->put_get_response = nullptr;
}

// Clears everything, including the SQL text and all bound parameters. Bindings therefore have to
// be made again after any reset, including the one inside `caldrix_prepare`.
void cx_stmt_reset(CX_STMT* statement)
{
    cx_error_clear(&statement->error);
    statement->cxqid[0] = '\0';
    statement->request_id[0] = '\0';
    CX_FREE(statement->sql_text);
    statement->sql_text = nullptr;
    cx_stmt_drop_result(statement);
    cx_name_list_free(statement->name_list);
    statement->name_list = nullptr;
    cx_param_store_destroy(statement->params);
    statement->params = nullptr;
    statement->bound_count = 0;
    statement->highest_position = 0;
}

extern "C" {

CX_STMT* caldrix_statement_create(CX_CONNECTION* connection)
{
    if (!connection) {
        return nullptr;
    }
    // Zeroed memory, then a reset, give a fresh statement the same "-1, no result" counters as a
    // reset one.
    auto* statement = static_cast<CX_STMT*>(CX_CALLOC(1, sizeof(CX_STMT)));
    if (!statement) {
        return nullptr;
    }
    statement->connection = connection;
    cx_stmt_reset(statement);
    return statement;
}

void caldrix_statement_free(CX_STMT* statement)
{
    if (!statement) {
        return;
    }
    cx_stmt_reset(statement);
    CX_FREE(statement);
}

CX_STATUS caldrix_prepare(CX_STMT* statement, const char* sql, size_t length)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    // The error is cleared before the null check, so a null `sql` returns `CX_RC_ERROR` with an
    // empty error record.
    cx_error_clear(&statement->error);
    if (!sql) {
        return CX_RC_ERROR;
    }
    // Preparing discards earlier SQL, results and bindings, so parameters must be bound after this
    // call.
    cx_stmt_reset(statement);
    // A length of 0 means `sql` is NUL-terminated. Otherwise exactly `length` bytes are copied and
    // a terminator is added.
    if (length == 0) {
        CX_LOG_DEBUG("Command size is 0, using to strlen to find query length.");
        length = std::strlen(sql);
    } else {
        CX_LOG_DEBUG("Command size non-zero, setting as sql text size.");
    }
    statement->sql_text = static_cast<char*>(CX_MALLOC(length + 1));
    if (!statement->sql_text) {
        return setError(statement, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to copy the query", "HY001");
    }
    std::memcpy(statement->sql_text, sql, length);
    statement->sql_text[length] = '\0';
    return CX_RC_OK;
}

CX_STATUS caldrix_execute(CX_STMT* statement)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    // Whether the statement is PUT/GET is decided from the prepared text itself; a null text
    // counts as not PUT/GET.
    return _caldrix_execute_ex(statement, cx_is_put_get_command(statement->sql_text));
}

CX_STATUS caldrix_query(CX_STMT* statement, const char* sql, size_t length)
{
    CX_STATUS status = caldrix_prepare(statement, sql, length);
    return status != CX_RC_OK ? status : caldrix_execute(statement);
}

CX_STATUS _caldrix_execute_ex(CX_STMT* statement, int is_put_get)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    cx_error_clear(&statement->error);
    // A new execution replaces the whole previous result, also when it fails.
    cx_stmt_drop_result(statement);
    statement->cxqid[0] = '\0';
    if (!statement->sql_text) {
        return setError(statement, CX_RC_INVALID_STATE, "No query prepared", "HY010");
    }
    CX_CONNECTION* connection = statement->connection;
    // Each execution gets a new request id and the next sequence number. The mutex keeps the
    // numbers unique across statements sharing the connection.
    Caldrix::Client::cx_uuid4_generate(statement->request_id);
    {
        std::lock_guard<std::mutex> guard(connection->sequence_mutex);
        statement->sequence_id = ++connection->sequence_counter;
    }
    ExecutionScope scope;
    bool failed = false;
    cJSON* bindings = cx_bindings_build(statement, &failed);
    if (failed) {
        return setError(statement, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create the bindings", "HY001");
    }
    bool direct = !cx_text_is_empty(connection->direct_query_url);
    if (!direct) {
        std::lock_guard<std::mutex> guard(connection->token_mutex);
        // Only the regular endpoint needs session and master tokens. A direct URL skips this
        // check.
        if (!connection->session_token || !connection->master_token) {
            cJSON_Delete(bindings);
            CX_LOG_ERROR("Missing session token or Master token. Are you sure that caldrix_connect was successful?");
            return setError(statement, CX_RC_BAD_CONNECT_SETTINGS,
                            "Missing session or master token. Try running caldrix_connect.", "08001");
        }
    }
    // The request id goes into the body only for the direct URL. The regular endpoint receives it
    // as the `requestId` URL parameter instead.
    scope.body = cx_query_body(statement->sql_text, statement->sequence_id, direct ? statement->request_id : nullptr);
    // When the body could not be built, the bindings are deleted here. The null body then fails at
    // the print step below.
    if (scope.body && bindings) {
        cJSON_AddItemToObject(scope.body, "bindings", bindings);
    } else {
        cJSON_Delete(bindings);
    }
    scope.printedBody = scope.body ? cJSON_PrintUnformatted(scope.body) : nullptr;
    if (!scope.printedBody) {
        return setError(statement, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create the query body", "HY001");
    }
    CX_LOG_DEBUG("Created body");
    CX_LOG_TRACE("Here is constructed body:\n%s", scope.printedBody);
    bool sent;
    if (direct) {
        // PUT/GET commands ask for JSON replies through `accept_json`.
        sent = postDirect(connection, scope.printedBody, &scope.reply, &statement->error, is_put_get != 0);
    } else {
        CX_URL_PARAM param{"requestId=", statement->request_id, nullptr, nullptr, 0, 0};
        sent = cx_send_request(connection, &scope.reply, "/queries/v1/query-request", &param, 1, scope.printedBody,
                               nullptr, CX_HTTP_POST, &statement->error, is_put_get != 0);
    }
    if (!sent || !scope.reply) {
        CX_LOG_TRACE("Connection failed");
        // A failed send without a recorded error still gets one, so callers always find a message.
        if (statement->error.code == CX_RC_OK) {
            setError(statement, CX_RC_HTTP_FAILURE, "No reply to the query request", "08001");
        }
        return statement->error.code;
    }
    if (cx_global_debug()) {
        CX_LOG_TRACE("Here is JSON response:\n%s", cx_json_print_masked(scope.reply, "******").c_str());
    }
    cJSON* data = cJSON_GetObjectItem(scope.reply, "data");
    // The query id is read even from failed replies, so later errors carry it. A missing id is
    // logged only for ordinary queries.
    if (cx_json_get_text_into(statement->cxqid, data, "queryId", sizeof statement->cxqid) != CX_JSON_OK && !is_put_get) {
        CX_LOG_DEBUG("No valid cxqid found in response");
    }
    bool success = false;
    int status = cx_json_get_bool(&success, scope.reply, "success");
    if (status != CX_JSON_OK) {
        return setError(statement, CX_RC_BAD_JSON, successStatusText(status), "08004");
    }
    if (!success) {
        return recordFailure(statement, scope.reply, data);
    }
    // PUT/GET replies are stored whole for the transfer code. No rowset or counters are filled.
    if (is_put_get) {
        statement->put_get_response = cx_put_get_response_new();
        if (!statement->put_get_response || !cx_put_get_response_fill(statement->put_get_response, data)) {
            return setError(statement, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to read the reply", "HY001");
        }
        return CX_RC_OK;
    }
    return takeRowResult(statement, data, scope);
}

} // extern "C"

CX_STATUS cx_propagate_error(CX_CONNECTION* connection, CX_STMT* statement)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    // The connection's error is cleared before the statement's error is copied in, so no older
    // error mixes with the new one.
    cx_error_clear(&connection->error);
    cx_error_copy(&connection->error, &statement->error);
    return CX_RC_OK;
}

CX_STATUS cx_execute_on_connection(CX_CONNECTION* connection, const char* sql)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    // A one-off statement. Its error is copied onto the connection before the statement is freed,
    // because the caller never sees the statement.
    CX_STMT* statement = caldrix_statement_create(connection);
    if (!statement) {
        CX_ERROR_SET(&connection->error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create a statement", "HY001", "");
        return CX_RC_OUT_OF_MEMORY;
    }
    CX_STATUS status = caldrix_prepare(statement, sql, 0);
    if (status == CX_RC_OK) {
        status = _caldrix_execute_ex(statement, cx_is_put_get_command(sql));
    }
    if (status != CX_RC_OK) {
        cx_propagate_error(connection, statement);
    }
    caldrix_statement_free(statement);
    return status;
}

extern "C" {

CX_STATUS caldrix_transaction_begin(CX_CONNECTION* connection) { return cx_execute_on_connection(connection, "begin"); }
CX_STATUS caldrix_transaction_commit(CX_CONNECTION* connection) { return cx_execute_on_connection(connection, "commit"); }
CX_STATUS caldrix_transaction_rollback(CX_CONNECTION* connection)
{
    return cx_execute_on_connection(connection, "rollback");
}

CX_STATUS caldrix_statement_attribute_get(CX_STMT* statement, int attribute, uint32_t* value)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    // `CX_STMT_CALLER_WORD` is the only attribute; any other attribute, or a null `value`, records
    // an error and returns `CX_RC_INVALID_STATE`.
    if (attribute != CX_STMT_CALLER_WORD || !value) {
        CX_ERROR_SET(&statement->error, CX_RC_INVALID_ATTRIBUTE, "Invalid attribute type", "08001", statement->cxqid);
        return CX_RC_INVALID_STATE;
    }
    *value = statement->caller_word;
    return CX_RC_OK;
}

CX_STATUS caldrix_statement_attribute_set(CX_STMT* statement, int attribute, uint32_t value)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    if (attribute != CX_STMT_CALLER_WORD) {
        CX_ERROR_SET(&statement->error, CX_RC_INVALID_ATTRIBUTE, "Invalid attribute type", "08001", statement->cxqid);
        return CX_RC_INVALID_STATE;
    }
    statement->caller_word = value;
    return CX_RC_OK;
}

// These accessors return null for a null statement. The returned pointers belong to the statement
// and stay valid only while it lives.
CX_ERROR_RECORD* caldrix_statement_error(CX_STMT* statement) { return statement ? &statement->error : nullptr; }
const char* caldrix_sqlstate(CX_STMT* statement) { return statement ? statement->error.sqlstate : nullptr; }
const char* caldrix_query_id(CX_STMT* statement) { return statement ? statement->cxqid : nullptr; }
}
