#pragma once
// The pieces of every request: URL, header list and JSON bodies, and the JSON field getters
// that read the replies with one status scheme.

#include "caldrix/core/Connection.h"
#include "caldrix/core/Memory.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <cstdint>
#include <string>

/// The service's domain behind an account name when no host is set.
constexpr const char* CX_DEFAULT_DOMAIN = "caldrix.cloud";

struct CX_REQUEST_HEADERS {
    curl_slist* header_list;
    char* direct_query_token_line;
    char* service_name_line;
    char* token_line;
    bool accept_json;
    bool use_master_token;
};

CX_REQUEST_HEADERS* cx_headers_new(void);
bool cx_headers_build(CX_CONNECTION* connection, CX_REQUEST_HEADERS* headers, CX_ERROR_RECORD* error);
void cx_headers_free(CX_REQUEST_HEADERS* headers);

struct CX_URL_PARAM {
    const char* key;   // ends with "="
    const char* value;
    const char* effective_key;
    char* escaped_value;
    size_t key_length;
    size_t value_length;
};

/// Where the request GUID of a URL stands, behind this marker.
constexpr const char* CX_REQUEST_GUID_KEY = "request_guid=";

char* cx_build_url(CURL* curl, const char* protocol, const char* account, const char* host, const char* port,
                   const char* path, CX_URL_PARAM* params, size_t count, CX_ERROR_RECORD* error,
                   const char* direct_query_url_param);

cJSON* cx_login_body(CX_CONNECTION* connection, const char* application, const char* client_app_id,
                     const char* client_app_version, const char* timezone, bool autocommit);
cJSON* cx_query_body(const char* sql_text, int64_t sequence_id, const char* request_id);
cJSON* cx_renew_body(const char* old_session_token);

/// JSON field status.
enum { CX_JSON_OK = 0, CX_JSON_MISSING = 1, CX_JSON_WRONG_TYPE = 2, CX_JSON_NULL = 3, CX_JSON_NO_MEMORY = 4 };

int cx_json_get_bool(bool* out, const cJSON* object, const char* name);
int cx_json_get_int64(int64_t* out, const cJSON* object, const char* name);
int cx_json_get_text_alloc(char** out, const cJSON* object, const char* name);
int cx_json_get_text_into(char* buffer, const cJSON* object, const char* name, size_t size);
int cx_json_take_array_named(cJSON** out, cJSON* object, const char* name);
int cx_json_take_array_at(cJSON** out, cJSON* array, int index);
int cx_json_take_object_at(cJSON** out, cJSON* array, int index);
/// The member names in document order (owned by the object), or null for a non-object.
CX_PTR_LIST* cx_json_key_list(const cJSON* object);
bool cx_text_is_empty(const char* text);
void cx_text_free(char* text);

/// The message for a getter status on the member labelled `label` ("Query code", ...).
std::string cx_json_field_error(const char* label, int status, const char* expected = "a string");
/// True for the members whose value is a secret: logged and traced only as "******".
bool cx_json_is_secret_member(const char* name);
/// The printed JSON with every secret member's text value replaced by `mask`.
std::string cx_json_print_masked(const cJSON* json, const char* mask);
