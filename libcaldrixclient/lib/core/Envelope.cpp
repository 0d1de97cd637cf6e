/*
 * Builds and reads the JSON and HTTP pieces of a service request: request headers, the request
 * URL, and the login, query and session-renew bodies, plus getters that read typed members out of
 * a parsed cJSON response. The getters share lookUp, so each reports one of the CX_JSON_* codes,
 * and cx_json_field_error turns such a code into a message. One table of secret member names
 * drives both masked printing and masked debug logging. A headers object is made with
 * cx_headers_new, filled by cx_headers_build and released with cx_headers_free, which also
 * releases whatever a failed build left behind.
 */
#include "caldrix/core/Envelope.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Globals.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Member names whose values are replaced by a mask in printed JSON and in debug logs; matching is
// exact and case-sensitive, so "Token" or "password" is not masked.
const char* const SecretMembers[] = {"token",    "masterToken", "sessionToken",   "qrmk",     "queryStageMasterKey",
                                     "PASSWORD", "AWS_KEY_ID",  "AWS_SECRET_KEY", "AWS_TOKEN", "AZURE_SAS_TOKEN"};

// Measures the formatted text with a null snprintf first, then allocates exactly that length plus
// the terminator; returns null when the allocation fails.
char* formatLine(const char* format, const char* value)
{
    int length = std::snprintf(nullptr, 0, format, value);
    auto* line = static_cast<char*>(CX_MALLOC(static_cast<size_t>(length) + 1));
    if (line) {
        std::snprintf(line, static_cast<size_t>(length) + 1, format, value);
    }
    return line;
}

// curl_slist_append returns null on failure without touching the existing list, so the stored head
// is replaced only on success and the entries appended so far stay reachable for cx_headers_free.
bool appendHeader(CX_REQUEST_HEADERS* headers, const char* line)
{
    curl_slist* list = curl_slist_append(headers->header_list, line);
    if (!list) {
        return false;
    }
    headers->header_list = list;
    return true;
}

// Looks the member up and classifies it; `wanted` checks the kind.
int lookUp(const cJSON* object, const char* name, cJSON_bool (*wanted)(const cJSON*), const cJSON** item)
{
    *item = object && name ? cJSON_GetObjectItem(object, name) : nullptr;
    if (!*item) {
        return CX_JSON_MISSING;
    }
    // Null is tested before the kind, so a JSON null reports CX_JSON_NULL whatever kind was
    // wanted.
    if (cJSON_IsNull(*item)) {
        return CX_JSON_NULL;
    }
    return wanted(*item) ? CX_JSON_OK : CX_JSON_WRONG_TYPE;
}

// Debug-logs a text member, printing asterisks instead of the value when the member name is a
// secret.
void logText(const char* name, const char* value)
{
    CX_LOG_DEBUG("Item and Value; %s: %s", name, cx_json_is_secret_member(name) ? "******" : value);
}

// Walks the tree depth first: a secret-named member holding a string gets the mask, while any
// other member, including a secret-named object or array, is searched further. For
// {"data":{"token":"abc","n":1}} the walk enters data and rewrites only token.
void maskSecrets(cJSON* json, const char* mask)
{
    for (cJSON* child = json ? json->child : nullptr; child; child = child->next) {
        if (child->string && cx_json_is_secret_member(child->string) && cJSON_IsString(child)) {
            cJSON_SetValuestring(child, mask);
        } else {
            maskSecrets(child, mask);
        }
    }
}

// Moves the array element at index into *out, releasing whatever *out held before, so *out must be
// null or a tree the caller owns. All checks run before that release, so a failure leaves *out and
// the array unchanged; on success the array is one element shorter.
int takeAt(cJSON** out, cJSON* array, int index, cJSON_bool (*wanted)(const cJSON*))
{
    if (!cJSON_IsArray(array)) {
        return CX_JSON_MISSING;
    }
    cJSON* item = cJSON_GetArrayItem(array, index);
    if (!item) {
        return CX_JSON_MISSING;
    }
    if (cJSON_IsNull(item)) {
        return CX_JSON_NULL;
    }
    if (!wanted(item)) {
        return CX_JSON_WRONG_TYPE;
    }
    cJSON_Delete(*out);
    *out = cJSON_DetachItemFromArray(array, index);
    return CX_JSON_OK;
}

} // namespace

// Linear exact comparison against the table; name must not be null.
bool cx_json_is_secret_member(const char* name)
{
    for (const char* secret : SecretMembers) {
        if (std::strcmp(name, secret) == 0) {
            return true;
        }
    }
    return false;
}

// Masks a deep copy, so the caller's tree is never changed; when duplication or printing fails the
// result is an empty string.
std::string cx_json_print_masked(const cJSON* json, const char* mask)
{
    cJSON* copy = cJSON_Duplicate(json, true);
    maskSecrets(copy, mask);
    char* printed = copy ? cJSON_Print(copy) : nullptr;
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(copy);
    return text;
}

// Turns a CX_JSON_* status into a message naming the quoted label: label rowset with
// CX_JSON_MISSING gives "rowset" missing from JSON response. expected is used only in the
// wrong-type message.
std::string cx_json_field_error(const char* label, int status, const char* expected)
{
    std::string quoted = std::string("\"") + label + "\"";
    switch (status) {
    case CX_JSON_MISSING:
        return quoted + " missing from JSON response";
    case CX_JSON_WRONG_TYPE:
        return quoted + " is wrong type (expected " + expected + ")";
    case CX_JSON_NULL:
        return quoted + " is null";
    case CX_JSON_NO_MEMORY:
        return quoted + " caused an out of memory error";
    default:
        return "Received unknown JSON error code trying to find " + quoted;
    }
}

// Zero-filled allocation, so every line pointer and the header list start null and the flags start
// false; cx_headers_build relies on null lines being skipped.
CX_REQUEST_HEADERS* cx_headers_new(void)
{
    return static_cast<CX_REQUEST_HEADERS*>(CX_CALLOC(1, sizeof(CX_REQUEST_HEADERS)));
}

// Fills the optional authorization and service lines, then appends them with the fixed lines to
// the curl list in a fixed order. On out of memory it records CX_RC_OUT_OF_MEMORY with SQLSTATE
// 08001 and returns false; lines and list entries already made stay in headers until
// cx_headers_free.
bool cx_headers_build(CX_CONNECTION* connection, CX_REQUEST_HEADERS* headers, CX_ERROR_RECORD* error)
{
    {
        // The connection's tokens are read and formatted only while token_mutex is held; the lock
        // is released at the end of this inner block, before the service line is built.
        std::lock_guard<std::mutex> guard(connection->token_mutex);
        // use_master_token picks the master or session token; only when the picked token is null
        // is the direct query token used, so at most one authorization line is produced.
        const char* token = headers->use_master_token ? connection->master_token : connection->session_token;
        if (token) {
            headers->token_line = formatLine("Authorization: Caldrix Token=\"%s\"", token);
            if (!headers->token_line) {
                CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create header token", "08001", "");
                return false;
            }
        } else if (connection->direct_query_token) {
            headers->direct_query_token_line = formatLine("Authorization: %s", connection->direct_query_token);
            if (!headers->direct_query_token_line) {
                CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create header direct query token",
                             "08001", "");
                return false;
            }
        }
    }
    if (connection->service_name) {
        headers->service_name_line = formatLine("X-Caldrix-Service: %s", connection->service_name);
        if (!headers->service_name_line) {
            CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create header service name", "08001", "");
            return false;
        }
    }
    // Null entries are skipped below, so an absent token or service name simply leaves its header
    // out; the accept line depends on accept_json.
    const char* lines[] = {headers->token_line,
                           headers->direct_query_token_line,
                           headers->service_name_line,
                           "Content-Type: application/json",
                           headers->accept_json ? "accept: application/json" : "accept: application/caldrix",
                           cx_global_user_agent()};
    for (const char* line : lines) {
        if (line && !appendHeader(headers, line)) {
            CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create header list", "08001", "");
            return false;
        }
    }
    CX_LOG_TRACE("Created header");
    return true;
}

// Accepts null. curl_slist_append keeps its own copies of the lines, so freeing the list does not
// release the formatted lines, which are released separately here.
void cx_headers_free(CX_REQUEST_HEADERS* headers)
{
    if (!headers) {
        return;
    }
    curl_slist_free_all(headers->header_list);
    // The authorization lines carry a token: wiped before they go back to the heap.
    cx_wipe_text(&headers->token_line);
    cx_wipe_text(&headers->direct_query_token_line);
    CX_FREE(headers->service_name_line);
    CX_FREE(headers);
}

char* cx_build_url(CURL* curl, const char* protocol, const char* account, const char* host, const char* port,
                   const char* path, CX_URL_PARAM* params, size_t count, CX_ERROR_RECORD* error,
                   const char* direct_query_url_param)
{
    bool hasHost = !cx_text_is_empty(host);
    bool hasPort = !cx_text_is_empty(port);
    std::string url = std::string(protocol ? protocol : "https") + "://";
    url += hasHost ? std::string(host) : std::string(account ? account : "") + "." + CX_DEFAULT_DOMAIN;
    if (hasPort) {
        url += std::string(":") + port;
    }
    url += path ? path : "";
    url += "?";
    // Each param with a non-empty value contributes its key and curl-escaped value followed by
    // "&"; an empty or null value contributes only "&". effective_key, key_length and value_length
    // stay in the params for the caller, while each escaped_value is freed and reset to null
    // before returning on every path.
    for (size_t i = 0; i < count; ++i) {
        CX_URL_PARAM& param = params[i];
        bool hasValue = !cx_text_is_empty(param.value);
        param.effective_key = hasValue ? param.key : "";
        param.key_length = std::strlen(param.effective_key);
        param.escaped_value = hasValue ? curl_easy_escape(curl, param.value, 0) : nullptr;
        if (hasValue && !param.escaped_value) {
            CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create encoded url", "08001", "");
            // Escaping failed for this param: the values escaped for earlier params are freed so
            // none are left allocated.
            for (size_t j = 0; j < i; ++j) {
                curl_free(params[j].escaped_value);
                params[j].escaped_value = nullptr;
            }
            return nullptr;
        }
        param.value_length = hasValue ? std::strlen(param.escaped_value) : 0;
        url += param.effective_key;
        url += hasValue ? param.escaped_value : "";
        url += "&";
    }
    for (size_t i = 0; i < count; ++i) {
        curl_free(params[i].escaped_value);
        params[i].escaped_value = nullptr;
    }
    url += CX_REQUEST_GUID_KEY;
    url += "00000000-0000-0000-0000-000000000000";
    // The optional extra query fragment is appended verbatim, without escaping.
    if (!cx_text_is_empty(direct_query_url_param)) {
        url += "&";
        url += direct_query_url_param;
    }
    auto* text = static_cast<char*>(CX_MALLOC(url.size() + 1));
    if (!text) {
        CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create encoded url", "08001", "");
        return nullptr;
    }
    std::memcpy(text, url.c_str(), url.size() + 1);
    // The whole URL, escaped parameters included, goes to the debug log.
    CX_LOG_DEBUG("URL: %s", text);
    return text;
}

// Builds {"data":{...}} for login: client ids, account and user, the password only when non-empty,
// a CLIENT_ENVIRONMENT with OS details, and SESSION_PARAMETERS. A null timezone is sent as JSON
// null rather than omitted. The caller owns the returned tree.
cJSON* cx_login_body(CX_CONNECTION* connection, const char* application, const char* client_app_id,
                     const char* client_app_version, const char* timezone, bool autocommit)
{
    cJSON* body = cJSON_CreateObject();
    cJSON* data = cJSON_AddObjectToObject(body, "data");
    cJSON_AddStringToObject(data, "CLIENT_APP_ID", client_app_id);
    cJSON_AddStringToObject(data, "CLIENT_APP_VERSION", client_app_version);
    cJSON_AddStringToObject(data, "ACCOUNT_NAME", connection->account);
    cJSON_AddStringToObject(data, "LOGIN_NAME", connection->user);
    if (!cx_text_is_empty(connection->password)) {
        cJSON_AddStringToObject(data, "PASSWORD", connection->password);
    }
    cJSON* environment = cJSON_AddObjectToObject(data, "CLIENT_ENVIRONMENT");
    // cx_os_version writes into this fixed 128-byte buffer, bounded by its size.
    char version[128];
    cx_os_version(version, sizeof version);
    cJSON_AddStringToObject(environment, "APPLICATION", application);
    cJSON_AddStringToObject(environment, "OS", cx_os_name());
    cJSON_AddStringToObject(environment, "OS_VERSION", version);
    cJSON* session = cJSON_AddObjectToObject(data, "SESSION_PARAMETERS");
    cJSON_AddStringToObject(session, "AUTOCOMMIT", autocommit ? "TRUE" : "FALSE");
    if (timezone) {
        cJSON_AddStringToObject(session, "TIMEZONE", timezone);
    } else {
        cJSON_AddNullToObject(session, "TIMEZONE");
    }
    return body;
}

// querySubmissionTime is whole seconds since the epoch times 1000, so the unit is milliseconds
// with one-second resolution. sequence_id passes through a double and stays exact up to 2^53;
// requestId is omitted when null.
cJSON* cx_query_body(const char* sql_text, int64_t sequence_id, const char* request_id)
{
    cJSON* body = cJSON_CreateObject();
    cJSON_AddStringToObject(body, "sqlText", sql_text);
    cJSON_AddFalseToObject(body, "asyncExec");
    cJSON_AddNumberToObject(body, "sequenceId", static_cast<double>(sequence_id));
    cJSON_AddNumberToObject(body, "querySubmissionTime", static_cast<double>(std::time(nullptr)) * 1000.0);
    if (request_id) {
        cJSON_AddStringToObject(body, "requestId", request_id);
    }
    return body;
}

// Renewal request body carrying the old session token; the caller owns the returned tree.
cJSON* cx_renew_body(const char* old_session_token)
{
    cJSON* body = cJSON_CreateObject();
    cJSON_AddStringToObject(body, "oldSessionToken", old_session_token);
    cJSON_AddStringToObject(body, "requestType", "RENEW");
    return body;
}

// Writes *out only on CX_JSON_OK; any other status leaves it as it was.
int cx_json_get_bool(bool* out, const cJSON* object, const char* name)
{
    const cJSON* item;
    int status = lookUp(object, name, cJSON_IsBool, &item);
    if (status == CX_JSON_OK) {
        *out = cJSON_IsTrue(item);
        CX_LOG_DEBUG("Item and Value; %s: %i", name, *out ? 1 : 0);
    }
    return status;
}

int cx_json_get_int64(int64_t* out, const cJSON* object, const char* name)
{
    const cJSON* item;
    int status = lookUp(object, name, cJSON_IsNumber, &item);
    if (status == CX_JSON_OK) {
        // The fraction is dropped toward zero: 3.9 gives 3 and -2.5 gives -2. The upper bound is
        // exclusive because 2^63 is the first double past the int64 range.
        double value = std::trunc(item->valuedouble);
        // Out of the 64-bit range (or not a number) counts as the wrong kind, never as UB.
        if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
            return CX_JSON_WRONG_TYPE;
        }
        *out = static_cast<int64_t>(value);
        CX_LOG_DEBUG("Item and Value; %s: %lld", name, static_cast<long long>(*out));
    }
    return status;
}

// Replaces *out with a fresh CX_MALLOC copy, freeing the old value only after the copy succeeds,
// so on any failure *out is untouched. *out must be null or memory CX_FREE can release.
int cx_json_get_text_alloc(char** out, const cJSON* object, const char* name)
{
    const cJSON* item;
    int status = lookUp(object, name, cJSON_IsString, &item);
    if (status != CX_JSON_OK) {
        return status;
    }
    size_t length = std::strlen(item->valuestring);
    auto* copy = static_cast<char*>(CX_MALLOC(length + 1));
    if (!copy) {
        return CX_JSON_NO_MEMORY;
    }
    std::memcpy(copy, item->valuestring, length + 1);
    CX_FREE(*out);
    *out = copy;
    logText(name, copy);
    return CX_JSON_OK;
}

// Copies at most size - 1 bytes and always terminates: with size 4, "abcdef" becomes "abc". Size 0
// leaves buffer unwritten and reports CX_JSON_NO_MEMORY.
int cx_json_get_text_into(char* buffer, const cJSON* object, const char* name, size_t size)
{
    const cJSON* item;
    int status = lookUp(object, name, cJSON_IsString, &item);
    if (status != CX_JSON_OK) {
        return status;
    }
    if (size == 0) {
        return CX_JSON_NO_MEMORY;
    }
    size_t length = strnlen(item->valuestring, size - 1);
    std::memcpy(buffer, item->valuestring, length);
    buffer[length] = '\0';
    logText(name, buffer);
    return CX_JSON_OK;
}

// Detaches the named array from object and hands it to the caller through *out, deleting the tree
// *out held before; object no longer contains the member afterwards.
int cx_json_take_array_named(cJSON** out, cJSON* object, const char* name)
{
    const cJSON* item;
    int status = lookUp(object, name, cJSON_IsArray, &item);
    if (status == CX_JSON_OK) {
        cJSON_Delete(*out);
        *out = cJSON_DetachItemFromObject(object, name);
        CX_LOG_DEBUG("Array: %s", name);
    }
    return status;
}

// takeAt with arrays wanted; the index is logged on success.
int cx_json_take_array_at(cJSON** out, cJSON* array, int index)
{
    int status = takeAt(out, array, index, cJSON_IsArray);
    if (status == CX_JSON_OK) {
        CX_LOG_DEBUG("%d", index);
    }
    return status;
}

int cx_json_take_object_at(cJSON** out, cJSON* array, int index)
{
    int status = takeAt(out, array, index, cJSON_IsObject);
    if (status == CX_JSON_OK) {
        CX_LOG_DEBUG("Object at index: %d", index);
    }
    return status;
}

// Maps each member name to its position, 0 for the first, in member order. Returns null for a
// non-object, when the list cannot be created, or when a put fails, in which case the partly
// filled list is destroyed first.
CX_PTR_LIST* cx_json_key_list(const cJSON* object)
{
    if (!cJSON_IsObject(object)) {
        return nullptr;
    }
    CX_PTR_LIST* list = cx_list_create();
    uint32_t index = 0;
    for (const cJSON* child = object->child; list && child; child = child->next) {
        if (cx_list_put(list, child->string, index++) != CX_RC_OK) {
            cx_list_destroy(list);
            return nullptr;
        }
    }
    return list;
}

// Null and the empty string both count as empty.
bool cx_text_is_empty(const char* text) { return !text || !*text; }

void cx_text_free(char* text) { CX_FREE(text); }
