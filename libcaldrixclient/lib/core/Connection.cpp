/*
 * Manages a connection handle: its settings, the login that opens a session and the logout that
 * ends it. caldrix_connection_create places the struct in CX_CALLOC memory with placement new and
 * sets default texts. The attribute functions route each attribute number through textField,
 * flagField or numberField to one field. caldrix_connect completes the settings, sends the login
 * request, and stores the returned tokens and session data. caldrix_connection_term logs out when
 * both tokens are held, wipes the secrets, frees every text and destroys the struct. Tokens are
 * read under token_mutex, and session data is applied under parameters_mutex.
 */
#include "caldrix/core/Connection.h"

#include "caldrix/client/platform/Uuid4.h"
#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Request.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Used when a timeout attribute is set with a null value.
constexpr int64_t DefaultTimeoutSeconds = 120;

// The text field of each text attribute; null for the others.
char** textField(CX_CONNECTION* c, int attribute)
{
    // caldrix_connection_term walks every attribute number through this switch to free all the
    // texts.
    switch (attribute) {
    case CX_CON_ACCOUNT: return &c->account;
    case CX_CON_REGION: return &c->region;
    case CX_CON_USER: return &c->user;
    case CX_CON_PASSWORD: return &c->password;
    case CX_CON_DATABASE: return &c->database;
    case CX_CON_SCHEMA: return &c->schema;
    case CX_CON_WAREHOUSE: return &c->warehouse;
    case CX_CON_ROLE: return &c->role;
    case CX_CON_HOST: return &c->host;
    case CX_CON_PORT: return &c->port;
    case CX_CON_PROTOCOL: return &c->protocol;
    case CX_CON_SECONDARY_SECRET: return &c->secondary_secret;
    case CX_CON_APPLICATION_NAME: return &c->application_name;
    case CX_CON_APPLICATION_VERSION: return &c->application_version;
    case CX_CON_AUTHENTICATOR: return &c->authenticator;
    case CX_CON_TIMEZONE: return &c->timezone;
    case CX_CON_SERVICE_NAME: return &c->service_name;
    case CX_CON_DIRECT_QUERY_URL: return &c->direct_query_url;
    case CX_CON_DIRECT_QUERY_URL_PARAM: return &c->direct_query_url_param;
    case CX_CON_DIRECT_QUERY_TOKEN: return &c->direct_query_token;
    default: return nullptr;
    }
}

bool* flagField(CX_CONNECTION* c, int attribute)
{
    // Flag attributes; a given value is read as one byte.
    switch (attribute) {
    case CX_CON_SPARE_FLAG: return &c->spare_flag;
    case CX_CON_INSECURE_MODE: return &c->insecure_mode;
    case CX_CON_AUTOCOMMIT: return &c->autocommit;
    default: return nullptr;
    }
}

int64_t* numberField(CX_CONNECTION* c, int attribute)
{
    switch (attribute) {
    case CX_CON_LOGIN_TIMEOUT: return &c->login_timeout;
    case CX_CON_NETWORK_TIMEOUT: return &c->network_timeout;
    default: return nullptr;
    }
}

// The record gets CX_RC_INVALID_ATTRIBUTE, while the status returned to the caller is
// CX_RC_INVALID_STATE.
CX_STATUS invalidAttribute(CX_CONNECTION* connection)
{
    CX_ERROR_SET(&connection->error, CX_RC_INVALID_ATTRIBUTE, "Invalid attribute type", "08001", "");
    return CX_RC_INVALID_STATE;
}

// With both set, this is true only when the session and master tokens are both held, which is
// term's test for logging out. Otherwise it is true when either is held, which is connect's test
// for refusing.
bool holdsTokens(CX_CONNECTION* connection, bool both)
{
    std::lock_guard<std::mutex> guard(connection->token_mutex);
    bool session = connection->session_token != nullptr, master = connection->master_token != nullptr;
    return both ? session && master : session || master;
}

// The record carries CX_RC_BAD_CONNECT_SETTINGS; the status returned is the generic CX_RC_ERROR.
CX_STATUS settingsError(CX_CONNECTION* connection, const char* message)
{
    CX_LOG_ERROR("%s", message);
    CX_ERROR_SET(&connection->error, CX_RC_BAD_CONNECT_SETTINGS, message, "08001", "");
    return CX_RC_ERROR;
}

// Replaces `field` by the session information's text member; with `check`, a requested value
// the service did not confirm fails.
bool applySessionField(CX_CONNECTION* connection, char** field, const cJSON* info, const char* member,
                       const char* failureFormat, bool check)
{
    // When the member is missing or not text: with check, a non-empty requested value fails, the
    // message is formatted from it and the field is kept. Without check, the field is cleared. A
    // present text always replaces the field. The message is cut at 1023 characters.
    const cJSON* value = cJSON_GetObjectItem(info, member);
    if (!cJSON_IsString(value)) {
        if (check && !cx_text_is_empty(*field)) {
            char message[1024];
            std::snprintf(message, sizeof message, failureFormat, *field);
            CX_ERROR_SET(&connection->error, CX_RC_INVALID_STATE, message, "08001", "");
            return false;
        }
        cx_set_text(field, nullptr);
        return true;
    }
    cx_set_text(field, value->valuestring);
    return true;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// The password shows only as **** or empty, and the secondary secret is not logged.
void logSettings(CX_CONNECTION* c)
{
    CX_LOG_DEBUG("application name: %s", orEmpty(c->application_name));
    CX_LOG_DEBUG("application version: %s", orEmpty(c->application_version));
    CX_LOG_DEBUG("authenticator: %s", orEmpty(c->authenticator));
    CX_LOG_DEBUG("user: %s", orEmpty(c->user));
    CX_LOG_DEBUG("password: %s", c->password ? "****" : "");
    CX_LOG_DEBUG("host: %s", orEmpty(c->host));
    CX_LOG_DEBUG("port: %s", orEmpty(c->port));
    CX_LOG_DEBUG("account: %s", orEmpty(c->account));
    CX_LOG_DEBUG("region: %s", orEmpty(c->region));
    CX_LOG_DEBUG("database: %s", orEmpty(c->database));
    CX_LOG_DEBUG("schema: %s", orEmpty(c->schema));
    CX_LOG_DEBUG("warehouse: %s", orEmpty(c->warehouse));
    CX_LOG_DEBUG("role: %s", orEmpty(c->role));
    CX_LOG_DEBUG("protocol: %s", orEmpty(c->protocol));
    CX_LOG_DEBUG("autocommit: %s", c->autocommit ? "true" : "false");
    CX_LOG_DEBUG("insecure_mode: %s", c->insecure_mode ? "true" : "false");
    CX_LOG_DEBUG("timezone: %s", orEmpty(c->timezone));
    CX_LOG_DEBUG("login_timeout: %lld", static_cast<long long>(c->login_timeout));
    CX_LOG_DEBUG("network_timeout: %lld", static_cast<long long>(c->network_timeout));
}

// Wipes the secrets and frees the login's JSON whatever way the login ends.
struct LoginScope {
    CX_CONNECTION* connection;
    cJSON* body = nullptr;
    char* printedBody = nullptr;
    cJSON* reply = nullptr;
    // Runs on every return from caldrix_connect, including the early ones, so a second connect
    // needs the password set again. The printed body is zeroed before it is freed, so the login
    // text does not stay in freed memory.
    ~LoginScope()
    {
        cx_wipe_text(&connection->password);
        cx_wipe_text(&connection->secondary_secret);
        if (printedBody) {
            std::memset(printedBody, 0, std::strlen(printedBody));
        }
        cJSON_free(printedBody);
        cJSON_Delete(body);
        cJSON_Delete(reply);
    }
};

} // namespace

// Needs a non-empty account, user and password. The default host is built before the account is
// split. For example, account "acme.eu-1" gives host "acme.eu-1." plus the default domain, then
// account "acme" and region "eu-1".
int cx_complete_connect_settings(CX_CONNECTION* c)
{
    if (cx_text_is_empty(c->account)) {
        return settingsError(c, "account parameter is missing");
    }
    if (cx_text_is_empty(c->user)) {
        return settingsError(c, "user parameter is missing");
    }
    if (cx_text_is_empty(c->password)) {
        return settingsError(c, "password parameter is missing");
    }
    if (!c->host) {
        std::string host = std::string(c->account) + (c->region ? std::string(".") + c->region : "") + "." +
                           CX_DEFAULT_DOMAIN;
        cx_set_text(&c->host, host.c_str());
    }
    if (const char* dot = std::strchr(c->account, '.')) {
        std::string account(c->account, static_cast<size_t>(dot - c->account)), region(dot + 1);
        // For region "global", the account keeps only what comes before its last dash:
        // "my-acct-x1.global" becomes account "my-acct".
        if (region == "global") {
            size_t dash = account.rfind('-');
            if (dash != std::string::npos) {
                account.resize(dash);
            }
        }
        cx_set_text(&c->region, region.c_str());
        cx_set_text(&c->account, account.c_str());
    }
    // Defaults fill only null fields; an empty text set by the caller stays.
    if (!c->protocol) {
        cx_set_text(&c->protocol, "https");
    }
    if (!c->port) {
        cx_set_text(&c->port, "443");
    }
    logSettings(c);
    return CX_RC_OK;
}

int cx_apply_session_settings(CX_CONNECTION* c, const cJSON* parameters, const cJSON* info, bool check)
{
    // A missing or non-array parameters list is walked as empty. Only the TIMEZONE and
    // SERVICE_NAME entries are used, and a field is rewritten only when its value differs.
    const cJSON* list = cJSON_IsArray(parameters) ? parameters : nullptr;
    const cJSON* element;
    cJSON_ArrayForEach(element, list)
    {
        const cJSON* name = cJSON_GetObjectItem(element, "name");
        const cJSON* value = cJSON_GetObjectItem(element, "value");
        if (!cJSON_IsString(name) || !cJSON_IsString(value)) {
            continue;
        }
        char** field = std::strcmp(name->valuestring, "TIMEZONE") == 0       ? &c->timezone
                       : std::strcmp(name->valuestring, "SERVICE_NAME") == 0 ? &c->service_name
                                                                             : nullptr;
        if (field && (!*field || std::strcmp(*field, value->valuestring) != 0)) {
            cx_set_text(field, value->valuestring);
        }
    }
    if (!cJSON_IsObject(info)) {
        return CX_RC_OK;
    }
    // Checked in the order database, schema, warehouse, stopping at the first requested value the
    // service did not return. Role is replaced or cleared but never checked.
    if (!applySessionField(c, &c->database, info, "databaseName", "Specified database doesn't exists: [%s]", check) ||
        !applySessionField(c, &c->schema, info, "schemaName", "Specified schema doesn't exists: [%s]", check) ||
        !applySessionField(c, &c->warehouse, info, "warehouseName", "Specified warehouse doesn't exists: [%s]", check)) {
        return CX_RC_ERROR;
    }
    applySessionField(c, &c->role, info, "roleName", nullptr, false);
    return CX_RC_OK;
}

int cx_apply_login_data(CX_CONNECTION* c, const cJSON* data)
{
    // Login data is always checked against the requested database, schema and warehouse.
    return cx_apply_session_settings(c, cJSON_GetObjectItem(data, "parameters"), cJSON_GetObjectItem(data, "sessionInfo"),
                                     true);
}

extern "C" {

CX_CONNECTION* caldrix_connection_create(void)
{
    // The memory comes from CX_CALLOC, so it is returned with CX_FREE. Because placement new
    // constructs the members, term must run the destructor before freeing.
    void* memory = CX_CALLOC(1, sizeof(CX_CONNECTION));
    if (!memory) {
        return nullptr;
    }
    auto* connection = new (memory) CX_CONNECTION();
    bool ok = cx_set_text(&connection->protocol, "https") && cx_set_text(&connection->authenticator, "caldrix") &&
              cx_set_text(&connection->application_name, "C API") &&
              cx_set_text(&connection->application_version, "0.4.5");
    cx_error_clear(&connection->error);
    if (!ok) {
        caldrix_connection_term(connection);   // never logged in: sends nothing
        return nullptr;
    }
    return connection;
}

CX_STATUS caldrix_connection_attribute_set(CX_CONNECTION* connection, int attribute, const void* value)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    cx_error_clear(&connection->error);
    if (attribute == CX_CON_SERVICE_NAME) {
        return invalidAttribute(connection);   // read-only: it comes from the service
    }
    if (char** text = textField(connection, attribute)) {
        // The secrets are wiped, not just freed, when they are replaced.
        if (attribute == CX_CON_PASSWORD || attribute == CX_CON_SECONDARY_SECRET) {
            cx_wipe_text(text);
        }
        if (!cx_set_text(text, static_cast<const char*>(value))) {
            CX_ERROR_SET(&connection->error, CX_RC_OUT_OF_MEMORY, "Out of memory", "HY001", "");
            return CX_RC_OUT_OF_MEMORY;
        }
        return CX_RC_OK;
    }
    if (bool* flag = flagField(connection, attribute)) {
        // Only the spare flag requires a value. A null value sets autocommit on and insecure mode
        // off. A given value counts as true when its byte is non-zero.
        if (!value && attribute == CX_CON_SPARE_FLAG) {
            CX_ERROR_SET(&connection->error, CX_RC_NULL_ARGUMENT, "A value is required", "HY009", "");
            return CX_RC_NULL_ARGUMENT;
        }
        *flag = value ? *static_cast<const unsigned char*>(value) != 0 : attribute == CX_CON_AUTOCOMMIT;
        return CX_RC_OK;
    }
    if (int64_t* number = numberField(connection, attribute)) {
        // A timeout value is read as eight bytes by memcpy, so an unaligned int64_t works; null
        // sets the 120-second default.
        int64_t given = DefaultTimeoutSeconds;
        if (value) {
            std::memcpy(&given, value, sizeof given);
        }
        *number = given;
        return CX_RC_OK;
    }
    return invalidAttribute(connection);
}

CX_STATUS caldrix_connection_attribute_get(CX_CONNECTION* connection, int attribute, void** value)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    cx_error_clear(&connection->error);
    if (!value) {
        CX_ERROR_SET(&connection->error, CX_RC_NULL_ARGUMENT, "A value pointer is required", "HY009", "");
        return CX_RC_NULL_ARGUMENT;
    }
    // Texts come back as the stored pointer owned by the connection, null when unset. Flags and
    // numbers come back as the field's address, valid until term.
    if (char** text = textField(connection, attribute)) {
        *value = *text;
    } else if (bool* flag = flagField(connection, attribute)) {
        *value = flag;
    } else if (int64_t* number = numberField(connection, attribute)) {
        *value = number;
    } else {
        return invalidAttribute(connection);
    }
    return CX_RC_OK;
}

CX_STATUS caldrix_connect(CX_CONNECTION* connection)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    LoginScope scope{connection};
    // Either token means a session is open; this refusal still wipes the secrets through scope.
    if (holdsTokens(connection, false)) {
        CX_ERROR_SET(&connection->error, CX_RC_INVALID_STATE, "Connection already exists.", "08002", "");
        return CX_RC_ERROR;
    }
    cx_error_clear(&connection->error);
    char version[128];
    cx_os_version(version, sizeof version);
    CX_LOG_INFO("Caldrix C/C++ API: %s, OS: %s, OS Version: %s", "0.4.5", cx_os_name(), version);
    // With a direct query URL no login is sent. The connect succeeds once the URL parameter and
    // token are also non-empty; otherwise it returns CX_RC_BAD_CONNECT_SETTINGS with no error
    // text.
    if (!cx_text_is_empty(connection->direct_query_url)) {
        bool complete = !cx_text_is_empty(connection->direct_query_url_param) &&
                        !cx_text_is_empty(connection->direct_query_token);
        return complete ? CX_RC_OK : CX_RC_BAD_CONNECT_SETTINGS;
    }
    if (cx_complete_connect_settings(connection) != CX_RC_OK) {
        return CX_RC_ERROR;
    }
    Caldrix::Client::cx_uuid4_generate(connection->request_id);
    // Five entries, matching the count passed with them to cx_send_request.
    CX_URL_PARAM params[] = {{"request_id=", connection->request_id, nullptr, nullptr, 0, 0},
                             {"databaseName=", connection->database, nullptr, nullptr, 0, 0},
                             {"schemaName=", connection->schema, nullptr, nullptr, 0, 0},
                             {"warehouse=", connection->warehouse, nullptr, nullptr, 0, 0},
                             {"roleName=", connection->role, nullptr, nullptr, 0, 0}};
    scope.body = cx_login_body(connection, connection->application_name, connection->application_name,
                               connection->application_version, connection->timezone, connection->autocommit);
    scope.printedBody = scope.body ? cJSON_PrintUnformatted(scope.body) : nullptr;
    if (!scope.printedBody) {
        CX_ERROR_SET(&connection->error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create the login body",
                     "08001", "");
        return CX_RC_ERROR;
    }
    CX_LOG_TRACE("Created body");
    if (cx_global_debug()) {
        CX_LOG_DEBUG("body:\n%s", cx_json_print_masked(scope.body, "****").c_str());
    }
    bool sent = cx_send_request(connection, &scope.reply, "/session/v1/login-request", params, 5, scope.printedBody,
                                nullptr, CX_HTTP_POST, &connection->error, false);
    if (!sent || !scope.reply) {
        CX_LOG_ERROR("No response");
        // Keeps any error the request already recorded; only a failure with no recorded error gets
        // the generic text.
        if (connection->error.code == 0) {
            CX_ERROR_SET(&connection->error, CX_RC_BAD_JSON, "No valid JSON response", "08001", "");
        }
        return CX_RC_ERROR;
    }
    CX_LOG_TRACE("Here is JSON response:\n%s", cx_json_print_masked(scope.reply, "******").c_str());
    bool success = false;
    int status = cx_json_get_bool(&success, scope.reply, "success");
    if (status != CX_JSON_OK) {
        CX_LOG_ERROR("JSON error: %d", status);
        CX_ERROR_SET(&connection->error, CX_RC_BAD_JSON, "No valid JSON response", "08001", "");
        return CX_RC_ERROR;
    }
    if (!success) {
        const cJSON* code = cJSON_GetObjectItem(scope.reply, "code");
        // The service's code text becomes the record's code; without one, the code is -1.
        int32_t number = -1;
        if (cJSON_IsString(code)) {
            number = static_cast<int32_t>(std::strtol(code->valuestring, nullptr, 10));
        } else {
            CX_LOG_DEBUG("no code element.");
        }
        const cJSON* message = cJSON_GetObjectItem(scope.reply, "message");
        CX_ERROR_SET(&connection->error, number,
                     cJSON_IsString(message) ? message->valuestring : "Query was not successful", "08001", "");
        return CX_RC_ERROR;
    }
    const cJSON* data = cJSON_GetObjectItem(scope.reply, "data");
    // The session and master tokens are taken from data's token and masterToken members.
    if (!cx_store_tokens(connection, data, "token", "masterToken", &connection->error)) {
        return CX_RC_ERROR;
    }
    // Session data is applied under parameters_mutex. A failure comes back as CX_RC_ERROR, the
    // only positive value cx_apply_login_data returns.
    std::lock_guard<std::mutex> guard(connection->parameters_mutex);
    int applied = cx_apply_login_data(connection, data);
    return applied > 0 ? applied : CX_RC_OK;
}

CX_STATUS caldrix_connection_term(CX_CONNECTION* connection)
{
    if (!connection) {
        return CX_RC_NO_CONNECTION;
    }
    cx_error_clear(&connection->error);
    // Logout is sent only when both tokens are held; its reply is logged and its result ignored.
    if (holdsTokens(connection, true)) {
        CX_URL_PARAM param{"delete=", "true", nullptr, nullptr, 0, 0};
        cJSON* reply = nullptr;
        if (cx_send_request(connection, &reply, "/session", &param, 1, nullptr, nullptr, CX_HTTP_POST,
                            &connection->error, false) &&
            reply) {
            CX_LOG_TRACE("JSON response:\n%s", cx_json_print_masked(reply, "******").c_str());
        }
        cJSON_Delete(reply);
    }
    // Secret-bearing texts are wiped before the loop below frees every text field.
    cx_wipe_text(&connection->password);
    cx_wipe_text(&connection->secondary_secret);
    cx_wipe_text(&connection->session_token);
    cx_wipe_text(&connection->master_token);
    cx_wipe_text(&connection->direct_query_token);
    for (int attribute = CX_CON_ACCOUNT; attribute <= CX_CON_DIRECT_QUERY_TOKEN; ++attribute) {
        if (char** text = textField(connection, attribute)) {
            cx_set_text(text, nullptr);
        }
    }
    // Clears any error the logout left before the struct is destroyed and its memory returned with
    // CX_FREE.
    cx_error_clear(&connection->error);
    connection->~CX_CONNECTION();
    CX_FREE(connection);
    return CX_RC_OK;
}

// The record lives inside the handle and is gone after caldrix_connection_term.
CX_ERROR_RECORD* caldrix_connection_error(CX_CONNECTION* connection) { return connection ? &connection->error : nullptr; }
}
