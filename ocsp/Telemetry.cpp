/*
 * Builds and posts out-of-band telemetry events as JSON. Connection context is process-wide in
 * g_connection, guarded by g_contextMutex, while event fields are thread-local, so each thread
 * fills its own pending event through cx_oob_set_event_field. cx_oob_build_event combines both
 * with an optional OCSP record into a one-element JSON array and clears the thread's event
 * afterwards. cx_oob_send_event then posts that text to the configured endpoint with the API key
 * header. The bounded copy helpers at the end return failure rather than overrun their buffers.
 */
#include "ocsp/Telemetry.h"

#include "Platform/support/CurlGlobal.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"
#include "Platform/support/UUID.h"
#include "Platform/values/UserAgent.h"
#include "Support/SettingReader.h"
#include "constants/Version.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Fixed-width strings shared by all threads; copyField keeps each within its width minus the
// terminator, e.g. port holds at most 9 characters.
struct ConnectionPart {
    char connectionString[1024];
    char deployment[256];
    char host[512];
    char port[10];
    char account[256];
    char user[256];
    char protocol[8];
    char caBundle[512];
};

// Per-thread fields of the pending event; all zero again after cx_oob_clear_event.
struct EventPart {
    char sqlState[64];
    char eventName[256];
    char exceptionMessage[4096];
    char request[1024];
    int errorCode;
    int urgent;
};

std::mutex g_contextMutex;
ConnectionPart g_connection{};
thread_local EventPart t_event{};

// Copies at most Width − 1 characters and always terminates; null text leaves the field empty.
template <size_t Width>
void copyField(char (&field)[Width], const char* text)
{
    const size_t n = text ? strnlen(text, Width - 1) : 0;
    if (n)
        std::memcpy(field, text, n);
    field[n] = '\0';
}

bool addString(cJSON* object, const char* name, const char* value)
{
    return cJSON_AddStringToObject(object, name, value) != nullptr;
}

// An empty value is skipped and counts as success; value must be non-null because its first
// character is read.
bool addStringIfSet(cJSON* object, const char* name, const char* value)
{
    return !*value || addString(object, name, value);
}

// UTC time as "YYYY-MM-DD HH:MM:SS"; tm_year counts from 1900 and tm_mon from 0, hence the
// adjustments.
std::string utcCreatedOn()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// Takes connection mutably because it may fill connectionString; the caller holds g_contextMutex.
cJSON* buildObject(const cx_ocsp_event* record, ConnectionPart& connection, const EventPart& event)
{
    cJSON* object = cJSON_CreateObject();
    if (!object)
        return nullptr;
    const std::string uuid = cx::UUID::generateString();
    // The record's type names the event when set, otherwise the thread's event name does.
    const char* name = record && record->type[0] ? record->type : event.eventName;
    if (!connection.connectionString[0]) {
        const char* host = record && record->peerHost[0] ? record->peerHost : connection.host;
        cx_snprintf(connection.connectionString, sizeof connection.connectionString, "%s://%s:%s",
                    connection.protocol, host, connection.port);
    }
    // Each addition is chained through ok, so the first failure skips the rest and the object is
    // discarded below.
    bool ok = addString(object, "Created_On", utcCreatedOn().c_str()) && addStringIfSet(object, "Name", name) &&
              cJSON_AddNumberToObject(object, "SchemaVersion", 1) != nullptr;
    cJSON* tags = ok ? cJSON_AddObjectToObject(object, "Tags") : nullptr;
    ok = tags && addString(tags, "UUID", uuid.c_str()) &&
         addString(tags, "connectionString", connection.connectionString) &&
         addStringIfSet(tags, "ctx_account", connection.account) && addStringIfSet(tags, "ctx_host", connection.host) &&
         addStringIfSet(tags, "ctx_port", connection.port) &&
         addStringIfSet(tags, "ctx_protocol", connection.protocol) &&
         addStringIfSet(tags, "ctx_user", connection.user) && addString(tags, "driver", "ODBC") &&
         addString(tags, "version", cx::DriverVersion) && addString(tags, "hostOs", cx::osName().c_str());
    // A deployment label adds two tags with the same value; without one the deployment tag is
    // "dev".
    if (ok && connection.deployment[0])
        ok = addString(tags, "telemetryServerDeployment", connection.deployment) &&
             addString(tags, "quelvarSchema", connection.deployment);
    else if (ok)
        ok = addString(tags, "telemetryServerDeployment", "dev");
    ok = ok && addString(object, "Type", "Log") && addString(object, "UUID", uuid.c_str()) &&
         cJSON_AddBoolToObject(object, "Urgent", event.urgent != 0) != nullptr;
    cJSON* value = ok ? cJSON_AddObjectToObject(object, "Value") : nullptr;
    ok = value != nullptr;
    // Record fields are added only when a record is given; otherwise the event carries only the
    // thread's fields.
    if (ok && record) {
        ok = addStringIfSet(value, "cxrPeerHost", record->peerHost) && addStringIfSet(value, "certId", record->certId) &&
             addStringIfSet(value, "ocspRequestBase64", record->ocspRequestBase64) &&
             addStringIfSet(value, "ocspResponderURL", record->ocspResponderURL) &&
             addStringIfSet(value, "errorMessage", record->errorMessage) &&
             cJSON_AddNumberToObject(value, "insecureMode", record->insecureMode) &&
             cJSON_AddNumberToObject(value, "failopenMode", record->failopenMode) &&
             cJSON_AddNumberToObject(value, "cacheEnabled", record->cacheEnabled) &&
             cJSON_AddNumberToObject(value, "cacheHit", record->cacheHit);
    }
    // errorCode appears only when nonzero, so a code of 0 is never reported.
    if (ok && event.errorCode != 0)
        ok = cJSON_AddNumberToObject(value, "errorCode", event.errorCode) != nullptr;
    ok = ok && addStringIfSet(value, "exceptionMessage", event.exceptionMessage);
    // A URL is reported without its query: presigned storage URLs carry their credential there.
    ok = ok && (!event.request[0] || addString(object, "request", cx::reportableUrl(event.request).c_str()));
    ok = ok && addStringIfSet(object, "sqlState", event.sqlState);
    if (!ok) {
        cJSON_Delete(object);
        return nullptr;
    }
    return object;
}

// Returning the full byte count tells libcurl the reply was consumed; any other value would abort
// the transfer.
size_t discardReply(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Owns the easy handle and header list and frees both on every return path of cx_oob_send_event.
struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// An API key containing CR or LF would split the header line it is placed in, so such a key
// disables sending.
bool hasLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

} // namespace

namespace cx {
namespace telemetry {

// Case-sensitive substring tests in this order, so text matching both a "dev" test and
// "Production" maps to "dev"; unmatched text is "dev" as well.
const char* deploymentOf(const char* text)
{
    if (std::strstr(text, "dev") || std::strstr(text, "reg"))
        return "dev";
    if (std::strstr(text, "qa1") || std::strstr(text, "prepod2"))
        return "qa1";
    if (std::strstr(text, "Production"))
        return "Production";
    return "dev";
}

} // namespace telemetry
} // namespace cx

extern "C" {

// The six unnamed arguments are ignored; protocol is https when useTls is nonzero.
void cx_oob_set_context(const char* host, const char* port, const char* account, const char* user, const char*,
                        const char*, const char*, const char*, const char*, const char*, int useTls)
{
    std::lock_guard<std::mutex> guard(g_contextMutex);
    copyField(g_connection.host, host);
    copyField(g_connection.port, port);
    copyField(g_connection.account, account);
    copyField(g_connection.user, user);
    copyField(g_connection.protocol, useTls ? "https" : "http");
}

void cx_oob_set_deployment(const char* text)
{
    // Null or empty text leaves the context unchanged.
    if (!text || !*text)
        return;
    std::lock_guard<std::mutex> guard(g_contextMutex);
    // Stores the reportable form as the connection string, which buildObject then uses instead of
    // building one until cx_oob_clear_event empties it.
    copyField(g_connection.connectionString, cx::reportableUrl(text).c_str());
    copyField(g_connection.deployment, cx::telemetry::deploymentOf(text));
}

void cx_oob_set_event_field(int field, const char* text, int value)
{
    // Event fields need no lock because they are per thread; only the CA bundle is shared and
    // locked. Unknown field ids are ignored.
    switch (field) {
    case CX_OOB_EVENT_NAME:
        copyField(t_event.eventName, text);
        break;
    case CX_OOB_EXCEPTION_MESSAGE:
        copyField(t_event.exceptionMessage, text);
        break;
    case CX_OOB_REQUEST:
        copyField(t_event.request, text);
        break;
    case CX_OOB_ERROR_CODE:
        t_event.errorCode = value;
        break;
    case CX_OOB_SQLSTATE:
        copyField(t_event.sqlState, text);
        break;
    case CX_OOB_URGENT:
        t_event.urgent = value;
        break;
    case CX_OOB_CA_BUNDLE: {
        std::lock_guard<std::mutex> guard(g_contextMutex);
        copyField(g_connection.caBundle, text);
        break;
    }
    default:
        break;
    }
}

// Also empties the shared connection string, so the next event rebuilds it from protocol, host and
// port.
void cx_oob_clear_event(void)
{
    t_event = EventPart{};
    std::lock_guard<std::mutex> guard(g_contextMutex);
    g_connection.connectionString[0] = '\0';
}

char* cx_oob_build_event(const cx_ocsp_event* record)
{
    char* text = nullptr;
    try {
        // The guard's scope ends with the try block, before cx_oob_clear_event takes the same
        // non-recursive mutex again.
        std::lock_guard<std::mutex> guard(g_contextMutex);
        cJSON* object = buildObject(record, g_connection, t_event);
        cJSON* array = object ? cJSON_CreateArray() : nullptr;
        // Once added, the array owns the object, so deleting the array frees both; if adding
        // fails, the object is deleted on its own.
        if (array && cJSON_AddItemToArray(array, object))
            text = cJSON_Print(array);
        else
            cJSON_Delete(object);
        cJSON_Delete(array);
    } catch (...) {
        text = nullptr;
    }
    // Runs whether or not building succeeded; the caller frees the returned text with cJSON_free.
    cx_oob_clear_event();
    return text;
}

// Returns 0 for null text, unconfigured telemetry, no curl handle, or a successful post; 1 when
// reading settings or global curl setup throws; 2 when headers, options or the transfer fail.
int cx_oob_send_event(const char* text)
{
    using Simba::Support::SimbaSettingReader;
    if (!text)
        return 0;
    std::string endpoint;
    std::string apiKey;
    try {
        endpoint = SimbaSettingReader::ReadSetting(cx::telemetry::kEndpointSetting);
        apiKey = SimbaSettingReader::ReadSetting(cx::telemetry::kApiKeySetting);
        if (endpoint.empty() || apiKey.empty() || hasLineBreak(apiKey))
            return 0;   // telemetry is off unless it is configured
        cx::initializeCurlOnce();
    } catch (...) {
        return 1;
    }
    std::string caBundle;
    {
        std::lock_guard<std::mutex> guard(g_contextMutex);
        // Copied under the lock so the transfer runs without holding it.
        caBundle = g_connection.caBundle;
    }
    EasyHandle handle;
    if (!handle.curl)
        return 0;
    const std::string keyLine = "x-api-key: " + apiKey;
    curl_slist* withType = curl_slist_append(nullptr, "Content-Type: application/json");
    handle.headers = withType;
    // Appending to a non-null list keeps the same head, which handle.headers already owns, so a
    // failed second append still frees the first header.
    curl_slist* withKey = withType ? curl_slist_append(withType, keyLine.c_str()) : nullptr;
    if (!withKey)
        return 2;
    CURL* curl = handle.curl;
    // Only HTTP and HTTPS are allowed, signals are disabled for threaded use, and the whole post
    // is limited to 10 seconds; a CA bundle is set only when one was recorded.
    const bool configured =
        curl_easy_setopt(curl, CURLOPT_URL, endpoint.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_POST, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(text))) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardReply) == CURLE_OK &&
        (caBundle.empty() || curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str()) == CURLE_OK);
    if (!configured)
        return 2;
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        CX_LOG_WARN("cx", "Telemetry", "cx_oob_send_event", "OOB curl_easy_perform() failed: %s",
                    curl_easy_strerror(code));
        return 2;
    }
    return 0;
}

// Returns −1 for a null or zero-size buffer, an encoding error or truncated output; otherwise the
// number of characters written.
int cx_snprintf(char* buffer, size_t size, const char* format, ...)
{
    if (size == 0 || !buffer)
        return -1;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return -1;
    return n;
}

void* cx_memcpy(void* destination, size_t destinationSize, const void* source, size_t count)
{
    // A zero count returns destination untouched, even when it or source is null.
    if (count == 0)
        return destination;
    if (destination && source && count <= destinationSize) {
        std::memcpy(destination, source, count);
        return destination;
    }
    // On any other failure the whole destination is zeroed; e.g. 8 bytes into a 4-byte destination
    // zero those 4 bytes and return null.
    if (destination)
        std::memset(destination, 0, destinationSize);
    return nullptr;
}

char* cx_strncpy(char* destination, size_t destinationSize, const char* source, size_t count)
{
    if (!destination || destinationSize == 0)
        return nullptr;
    if (!source) {
        destination[0] = '\0';
        return nullptr;
    }
    // Reads at most count characters, and the copy plus terminator must fit; e.g. "abcdef" with
    // count 10 into size 4 gives n = 6 and 7 > 4, so destination becomes empty and null is
    // returned.
    const size_t n = strnlen(source, count);
    if (n + 1 > destinationSize) {
        destination[0] = '\0';
        return nullptr;
    }
    std::memcpy(destination, source, n);
    destination[n] = '\0';
    return destination;
}

} // extern "C"
