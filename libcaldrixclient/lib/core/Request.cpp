/*
 * Sends HTTP requests for a connection and turns their JSON replies into results, with retries,
 * session renewal and polling. The public send functions build headers and a URL, then hand a
 * `RequestBudget` to `runRequest`. `runRequest` performs the exchange through `cx_http_exchange`,
 * which retries transient HTTP failures with jittered backoff until a deadline. It then reads the
 * reply's code: an expired session is renewed once and the request repeated, and a POST whose code
 * means "still running" is handed to `pollResult`, which fetches the result URL until the code
 * changes. One budget is shared along the whole path, so all the nested steps stop at the same
 * deadline and renew at most once between them. The trace callbacks at the end print libcurl debug
 * output with secrets masked and bodies reduced to their sizes.
 */
#include "caldrix/core/Request.h"

#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/platform/Uuid4.h"
#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Globals.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Retry pauses between failed HTTP attempts start at 1000 ms and are held within 1000..16000 ms;
// poll pauses for a running query are held within 50..2000 ms. Both sets are used as base and cap
// for `cx_backoff_next`.
constexpr uint32_t RetryPauseBaseMs = 1000, RetryPauseCapMs = 16000;
constexpr uint32_t PollPauseBaseMs = 50, PollPauseCapMs = 2000;

// What one call of the request layer may still do: renew the session once, and go on until the
// deadline. Renewal requests get a budget that cannot renew.
struct RequestBudget {
    // Cleared by the first renewal, so a second expired-session reply within the same call fails
    // instead of renewing again.
    bool mayRenew;
    // Fixed once per public call; retries, polls and the renewal request all stop against this
    // same point in time.
    Clock::time_point deadline;
};

// A non-positive timeout falls back to `CX_DEFAULT_REQUEST_SECONDS`, so a connection with
// `network_timeout` 0 still gets a finite deadline.
Clock::time_point deadlineFor(int64_t timeoutSeconds)
{
    return Clock::now() + std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : CX_DEFAULT_REQUEST_SECONDS);
}

// Sleeps `pauseMs` when the deadline allows it; false when it does not.
bool pauseBefore(Clock::time_point deadline, uint32_t pauseMs)
{
    // Refuses to sleep when the pause would reach the deadline. For example, with 800 ms left, a
    // 1000 ms pause returns false at once instead of sleeping past the deadline.
    if (Clock::now() + std::chrono::milliseconds(pauseMs) >= deadline) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    return true;
}

// RAII wrapper for one easy handle. `curl` is null when initialisation fails, so callers must
// check it; `curl_easy_cleanup` accepts a null handle.
struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(curl); }
};

// Owns a header record made here (one the caller passed stays the caller's).
struct HeaderScope {
    CX_REQUEST_HEADERS* headers = nullptr;
    bool owned = false;
    ~HeaderScope()
    {
        if (owned) {
            cx_headers_free(headers);
        }
    }
    // Replaces any header record this scope already owns with a fresh one. `use_master_token` is
    // set only by session renewal; all other callers here pass false and so get the session-token
    // headers.
    bool build(CX_CONNECTION* connection, bool acceptJson, bool useMaster, CX_ERROR_RECORD* error)
    {
        if (owned) {
            cx_headers_free(headers);
        }
        // Headers are created fresh rather than reused, so they reflect whatever tokens the
        // connection holds at this moment.
        headers = cx_headers_new();
        owned = true;
        if (!headers) {
            CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create header list", "08001", "");
            return false;
        }
        headers->accept_json = acceptJson;
        headers->use_master_token = useMaster;
        return cx_headers_build(connection, headers, error);
    }
};

struct TextScope {
    char* text = nullptr;
    ~TextScope() { CX_FREE(text); }
};

struct BufferScope {
    // Kept NUL-terminated by `cx_response_sink`, so `data` can be handed straight to
    // `cJSON_Parse`.
    CX_TEXT_BUFFER buffer{nullptr, 0};
    ~BufferScope() { CX_FREE(buffer.data); }
    void clear()
    {
        CX_FREE(buffer.data);
        buffer = {nullptr, 0};
    }
    // Goes through the same sink libcurl writes with, so appended bytes keep the terminator and
    // length in step. It is true only when every byte was stored.
    bool append(const char* bytes, size_t size) { return cx_response_sink(const_cast<char*>(bytes), 1, size, &buffer) == size; }
};

void setError(CX_ERROR_RECORD* error, int code, const std::string& message, const char* sqlstate)
{
    CX_ERROR_SET(error, code, message.c_str(), sqlstate, "");
}

// The two codes for which the reply is treated as unfinished: a POST carrying either one is polled
// until its code changes.
bool isRunning(const char* code) { return std::strcmp(code, "333333") == 0 || std::strcmp(code, "333334") == 0; }

// Reads the reply's "code" (its first 6 characters); false with the error set when it is absent
// or not a text. JSON null leaves `code` empty.
bool readCode(const cJSON* reply, char (&code)[7], CX_ERROR_RECORD* error)
{
    // Seven bytes hold the six code characters plus the terminator. A longer code is cut to its
    // first six characters.
    code[0] = '\0';
    int status = cx_json_get_text_into(code, reply, "code", sizeof code);
    if (status != CX_JSON_OK && status != CX_JSON_NULL) {
        setError(error, CX_RC_BAD_JSON, cx_json_field_error("Query code", status), "08001");
        return false;
    }
    if (status == CX_JSON_NULL) {
        code[0] = '\0';
    }
    return true;
}

bool runRequest(CX_CONNECTION* connection, CURL* curl, int kind, char* url, CX_REQUEST_HEADERS* headers,
                const char* body, cJSON** reply, CX_ERROR_RECORD* error, RequestBudget& budget);

bool renewSession(CURL* curl, CX_CONNECTION* connection, CX_ERROR_RECORD* error, const RequestBudget& outer);

bool pollResult(CX_CONNECTION* connection, CX_REQUEST_HEADERS* headers, cJSON** reply, char (&code)[7],
                CX_ERROR_RECORD* error, RequestBudget& budget)
{
    // Each pause is drawn from up to three times the previous one and clamped to 50..2000 ms, so
    // polls start quickly and then spread out.
    CX_BACKOFF backoff = cx_backoff_new(PollPauseBaseMs, PollPauseCapMs);
    uint32_t pause = PollPauseBaseMs;
    while (isRunning(code)) {
        // The result URL is read from the reply of the previous round, which `runRequest` then
        // replaces. The URL therefore lives in its own scope rather than inside the reply.
        TextScope resultUrl;
        const cJSON* data = cJSON_GetObjectItem(*reply, "data");
        int status = cx_json_get_text_alloc(&resultUrl.text, data, "getResultUrl");
        if (status != CX_JSON_OK) {
            setError(error, CX_RC_BAD_JSON, cx_json_field_error("Result URL", status), "08001");
            return false;
        }
        // Sleeping before the request means every poll follows a pause, including the first one
        // after the POST.
        if (!pauseBefore(budget.deadline, pause)) {
            setError(error, CX_RC_HTTP_FAILURE, "Timed out waiting for the query result", "HYT00");
            return false;
        }
        pause = cx_backoff_next(backoff, pause);
        CX_LOG_TRACE("ping pong starting...");
        // Each poll uses its own easy handle and is independent of the handle used by the original
        // POST.
        EasyHandle handle;
        if (!handle.curl) {
            return false;
        }
        // Headers are rebuilt for every poll, so a renewal during the polls is carried on.
        HeaderScope pollHeaders;
        // The caller's `accept_json` setting is kept. A null `headers` falls back to false.
        if (!pollHeaders.build(connection, headers ? headers->accept_json : false, false, error)) {
            return false;
        }
        TextScope url;
        url.text = cx_build_url(handle.curl, connection->protocol, connection->account, connection->host,
                                connection->port, resultUrl.text, nullptr, 0, error,
                                connection->direct_query_url_param);
        // Polls are sent as GET, so the running-code check in `runRequest`, which applies only to
        // POST, does not recurse back into this function. The shared `budget` keeps the single
        // renewal and the deadline across all polls.
        if (!url.text ||
            !runRequest(connection, handle.curl, CX_HTTP_GET, url.text, pollHeaders.headers, nullptr, reply, error,
                        budget)) {
            return false;
        }
        const cJSON* next = cJSON_GetObjectItem(*reply, "code");
        if (!next) {
            setError(error, CX_RC_BAD_JSON, cx_json_field_error("Query code", CX_JSON_MISSING), "08001");
            return false;
        }
        // A null code ends polling successfully, and the last reply is left in `*reply` as the
        // result.
        if (cJSON_IsNull(next)) {
            break;
        }
        if (!cJSON_IsString(next)) {
            setError(error, CX_RC_BAD_JSON, cx_json_field_error("Query code", CX_JSON_WRONG_TYPE), "08001");
            return false;
        }
        // Truncated to six characters to fit `code`. The loop condition then decides whether
        // another poll is needed.
        std::snprintf(code, sizeof code, "%.6s", next->valuestring);
        CX_LOG_DEBUG("Item and Value; %s: %s", "code", code);
    }
    return true;
}

bool runRequest(CX_CONNECTION* connection, CURL* curl, int kind, char* url, CX_REQUEST_HEADERS* headers,
                const char* body, cJSON** reply, CX_ERROR_RECORD* error, RequestBudget& budget)
{
    // The body is passed only for POST, so a GET never carries one even if a caller supplies it. A
    // successful exchange with no parsed reply also counts as failure.
    if (!cx_http_exchange(curl, kind, url, headers, kind == CX_HTTP_POST ? body : nullptr, reply,
                          connection->network_timeout, false, error, connection->insecure_mode) ||
        !*reply) {
        return false;
    }
    char code[7];
    if (!readCode(*reply, code, error)) {
        return false;
    }
    // The expired-session code is the only reply code that leads to a repeat; the repeat reuses
    // the same URL and body.
    if (std::strcmp(code, "390112") == 0) {
        // The session token expired: renew once for this request, then repeat it with new headers.
        if (!budget.mayRenew) {
            setError(error, CX_RC_NO_CONNECTION, "The session token has expired again after a renewal. Please reconnect",
                     "08003");
            return false;
        }
        budget.mayRenew = false;
        // The renewal receives this call's deadline, so time spent renewing is taken from the same
        // budget.
        if (!renewSession(curl, connection, error, budget)) {
            return false;
        }
        HeaderScope renewed;
        // Headers are rebuilt after renewal so the repeated request carries the new session token
        // rather than the stale one in `headers`.
        if (!renewed.build(connection, headers ? headers->accept_json : false, false, error)) {
            return false;
        }
        // Recursion is bounded: `mayRenew` is already false, so a second expired-session reply
        // ends in the error above.
        return runRequest(connection, curl, kind, url, renewed.headers, body, reply, error, budget);
    }
    if (std::strcmp(code, "390104") == 0) {
        setError(error, CX_RC_NO_CONNECTION, "The session token is invalid. Please reconnect", "08003");
        return false;
    }
    if (std::strcmp(code, "390111") == 0) {
        setError(error, CX_RC_NO_CONNECTION, "The session no longer exists on the server. Please reconnect", "08003");
        return false;
    }
    // Only a POST starts polling. `code` is handed over so the poll loop begins from this reply's
    // state.
    if (kind == CX_HTTP_POST && isRunning(code)) {
        return pollResult(connection, headers, reply, code, error, budget);
    }
    return true;
}

bool renewSession(CURL* curl, CX_CONNECTION* connection, CX_ERROR_RECORD* error, const RequestBudget& outer)
{
    // A connection with a direct query URL cannot renew its session, so renewal is refused before
    // any request is sent.
    if (!cx_text_is_empty(connection->direct_query_url)) {
        setError(error, CX_RC_BAD_REQUEST, "Attempt to renew session with VQN direct URL", "HY000");
        return false;
    }
    if (!curl) {
        return false;
    }
    std::string oldSessionToken;
    {
        // The tokens are read under `token_mutex`, since `cx_store_tokens` replaces them under the
        // same lock. Only a copy of the session token leaves the locked block.
        std::lock_guard<std::mutex> guard(connection->token_mutex);
        if (cx_text_is_empty(connection->master_token)) {
            setError(error, CX_RC_BAD_REQUEST,
                     "Missing master token when trying to renew session. Are you sure your connection was properly setup?",
                     "08001");
            return false;
        }
        oldSessionToken = connection->session_token ? connection->session_token : "";
    }
    CX_LOG_DEBUG("Updating session. Master token: *****");
    HeaderScope headers;
    // The renewal request authenticates with the master token, not the session token that has
    // expired.
    if (!headers.build(connection, false, true, error)) {
        return false;
    }
    cJSON* bodyJson = cx_renew_body(oldSessionToken.c_str());
    char* body = cJSON_PrintUnformatted(bodyJson);
    cJSON_Delete(bodyJson);
    // The copied old session token is overwritten as soon as it has been written into the body, so
    // it does not linger in memory.
    std::fill(oldSessionToken.begin(), oldSessionToken.end(), '\0');
    char requestId[37];
    // Each renewal carries a fresh UUID as its `request_id` query parameter.
    Caldrix::Client::cx_uuid4_generate(requestId);
    CX_URL_PARAM param{"request_id=", requestId, nullptr, nullptr, 0, 0};
    TextScope url;
    url.text = cx_build_url(curl, connection->protocol, connection->account, connection->host, connection->port,
                            "/session/token-request", &param, 1, error, connection->direct_query_url_param);
    cJSON* reply = nullptr;
    // If this request itself meets an expired-session code, it fails instead of trying to renew
    // inside a renewal.
    RequestBudget renewal{false, outer.deadline};   // the renewal itself never renews
    bool ok = url.text && runRequest(connection, curl, CX_HTTP_POST, url.text, headers.headers, body, &reply, error,
                                     renewal);
    if (body) {
        std::memset(body, 0, std::strlen(body));   // it carries the old session token
    }
    cJSON_free(body);
    // The body is wiped and freed before this check, so it is released on both the success and the
    // failure path.
    if (!ok || !reply) {
        CX_LOG_ERROR("Curl call failed during renew session");
        cJSON_Delete(reply);
        return false;
    }
    // The reply must pass four checks in order: `success` is a boolean, it is true, `data` is an
    // object, and `data` holds `sessionToken`. Only then are the tokens stored.
    bool success = false;
    int status = cx_json_get_bool(&success, reply, "success");
    const cJSON* data = cJSON_GetObjectItem(reply, "data");
    if (status != CX_JSON_OK) {
        CX_LOG_ERROR("Error finding success in JSON response for renew session");
        setError(error, CX_RC_BAD_JSON, cx_json_field_error("Success", status, "a boolean"), "08001");
        ok = false;
    } else if (!success) {
        CX_LOG_ERROR("Renew session was unsuccessful");
        setError(error, CX_RC_REQUEST_REFUSED, "Request returned as being unsuccessful", "08001");
        ok = false;
    } else if (!cJSON_IsObject(data)) {
        CX_LOG_ERROR("Missing data field in response");
        setError(error, CX_RC_BAD_JSON, "No data object in JSON response", "08001");
        ok = false;
    } else if (!cJSON_GetObjectItem(data, "sessionToken")) {
        CX_LOG_ERROR("No session token in JSON response");
        setError(error, CX_RC_BAD_JSON, "No session token in JSON response", "08001");
        ok = false;
    } else {
        CX_LOG_DEBUG("Successful renew session");
        ok = cx_store_tokens(connection, data, "sessionToken", "masterToken", error);
        CX_LOG_DEBUG("Finished updating session");
    }
    cJSON_Delete(reply);
    return ok;
}

// Logs the libcurl error text using the given format, which must contain one `%s`.
bool setOption(CURLcode result, const char* failureFormat)
{
    if (result != CURLE_OK) {
        CX_LOG_ERROR(failureFormat, curl_easy_strerror(result));
        return false;
    }
    return true;
}

// libcurl progress callback. A non-zero return makes libcurl abort the transfer, so the transfer
// stops once the caller's `requested` check reports true.
int stopRequested(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* check = static_cast<const CX_TRANSFER_STOP*>(stop);
    return check->requested(check->context) ? 1 : 0;
}

bool setOptions(CURL* curl, int kind, const char* url, CX_REQUEST_HEADERS* headers, const char* body,
                CX_TEXT_BUFFER* buffer, int64_t timeoutSeconds, bool chunkMode, const CX_TRANSFER_STOP* stop)
{
    // Static because libcurl keeps only the pointer as debug data. The flag tells `cx_http_trace`
    // to print text rows rather than hex dumps.
    static bool textOnly = true;
    if (!setOption(curl_easy_setopt(curl, CURLOPT_URL, url), "Failed to set URL [%s]")) {
        return false;
    }
    if (cx_global_debug()) {
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, cx_http_trace);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &textOnly);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    }
    // A null `headers` sends the request without the custom header list.
    if (headers && !setOption(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->header_list), "Failed to set header [%s]")) {
        return false;
    }
    if (kind == CX_HTTP_POST &&
        (!setOption(curl_easy_setopt(curl, CURLOPT_POST, 1L), "Failed to set post [%s]") ||
         !setOption(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body ? body : ""), "Failed to set body [%s]"))) {
        return false;
    }
    // The response is collected in `buffer`; `cx_response_sink` grows it chunk by chunk as data
    // arrives.
    if (!setOption(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, cx_response_sink), "Failed to set writer [%s]") ||
        !setOption(curl_easy_setopt(curl, CURLOPT_WRITEDATA, buffer), "Failed to set write data [%s]")) {
        return false;
    }
    if (cx_global_verify_peer_disabled() &&
        !setOption(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L), "Failed to disable peer verification [%s]")) {
        return false;
    }
    if (cx_global_ca_bundle() &&
        !setOption(curl_easy_setopt(curl, CURLOPT_CAINFO, cx_global_ca_bundle()), "Unable to set certificate file [%s]")) {
        return false;
    }
    // The SSL version comes from a global setting. It must be set on every call because
    // `cx_http_exchange` resets the handle after each attempt.
    if (!setOption(curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(cx_global_ssl_version())),
                   "Unable to set SSL Version [%s]")) {
        return false;
    }
    // A stalled transfer must end: the network time-out bounds each transfer; without one a
    // transfer that moves nothing for the default period fails.
    if (timeoutSeconds > 0) {
        // With a positive timeout, both connecting and the whole transfer are capped. For example,
        // 30 caps each transfer at 30 s, while the retry deadline in `cx_http_exchange` also
        // allows about 30 s overall.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeoutSeconds));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeoutSeconds));
    } else {
        // Aborts the transfer when it moves fewer than 1 byte per second for
        // `CX_DEFAULT_REQUEST_SECONDS`.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(CX_DEFAULT_REQUEST_SECONDS));
    }
    // Stops libcurl from using signals for timeouts, which matters when transfers run on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Transfers and redirects are limited to the http and https schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (stop) {
        // libcurl asks at least once a second, also while nothing arrives.
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stopRequested);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<CX_TRANSFER_STOP*>(stop));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    if (chunkMode) {
        // An empty string asks libcurl to offer every encoding it supports and to decode the
        // reply.
        if (curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "") != CURLE_OK) {
            CX_LOG_ERROR("Unable to set accepted content encoding");
            return false;
        }
        // The opening bracket goes into the buffer before any data arrives. `cx_http_exchange`
        // appends the closing bracket after a successful transfer, so the chunk's rows parse as
        // one JSON array.
        return cx_response_sink(const_cast<char*>("["), 1, 1, buffer) == 1;
    }
    return true;
}

} // namespace

CX_BACKOFF cx_backoff_new(uint32_t base, uint32_t cap) { return {base, cap}; }

// Draws a pause in `[0, 3 × previous)` and clamps it to `[base, cap]`. For example, with previous
// 1000 the span is 3000: a draw of 2500 gives 2500, and a draw of 300 is raised to the 1000 base.
// With previous 8000, a draw of 20000 is lowered to the 16000 cap. A previous of 0 is treated as
// 1.
uint32_t cx_backoff_next(CX_BACKOFF backoff, uint32_t previous)
{
    // One generator per thread, seeded once, so concurrent callers neither share nor lock
    // generator state.
    thread_local std::minstd_rand random(std::random_device{}());
    uint32_t span = 3u * (previous ? previous : 1u);
    uint32_t pause = static_cast<uint32_t>(random()) % span;
    return std::min(backoff.cap, std::max(backoff.base, pause));
}

CX_RETRY_STATE cx_retry_state_new(int64_t timeout) { return {0, timeout, 1, cx_backoff_new(1, 16)}; }

// Each call stores the new pause, which becomes the input of the next draw, and counts one more
// attempt.
uint32_t cx_retry_state_next_pause(CX_RETRY_STATE* state)
{
    state->pause = cx_backoff_next(state->backoff, state->pause);
    ++state->attempts;
    return state->pause;
}

bool cx_http_code_is_retryable(long status)
{
    // Examples: 503 and 408 are retried, while 404 and 401 are not. 400 and 403 are also retried,
    // but `cx_http_exchange` caps how often.
    return (status >= 500 && status <= 599) || status == 400 || status == 403 || status == 408;
}

size_t cx_response_sink(char* data, size_t size, size_t count, void* target)
{
    auto* buffer = static_cast<CX_TEXT_BUFFER*>(target);
    size_t bytes = size * count;
    CX_LOG_DEBUG("Curl response size: %zu", bytes);
    // Grows by the new bytes plus one for the terminator. For example, 10 stored bytes plus 5 new
    // ones gives a 16-byte allocation, with length 15 and `'\0'` at index 15.
    auto* grown = static_cast<char*>(CX_REALLOC(buffer->data, buffer->length + bytes + 1));
    if (!grown) {
        return 0;   // libcurl ends the transfer with a write error
    }
    std::memcpy(grown + buffer->length, data, bytes);
    buffer->data = grown;
    buffer->length += bytes;
    grown[buffer->length] = '\0';
    return bytes;
}

void cx_http_reset(CURL* curl) { curl_easy_reset(curl); }

bool cx_http_exchange(CURL* curl, int kind, char* url, CX_REQUEST_HEADERS* headers, const char* body, cJSON** reply,
                      int64_t network_timeout, bool chunk_mode, CX_ERROR_RECORD* error, bool,
                      const CX_TRANSFER_STOP* stop)
{
    if (!curl) {
        return false;
    }
    // When the URL carries the request-GUID key, the text right after it is overwritten in place
    // with a new UUID on every attempt. For this reason `url` must be writable.
    char* guid = std::strstr(url, CX_REQUEST_GUID_KEY);
    if (guid) {
        guid += std::strlen(CX_REQUEST_GUID_KEY);
    }
    // The deadline covers all attempts of this exchange, not each one separately.
    const Clock::time_point deadline = deadlineFor(network_timeout);
    BufferScope response;
    CX_BACKOFF backoff = cx_backoff_new(RetryPauseBaseMs, RetryPauseCapMs);
    uint32_t pause = RetryPauseBaseMs;
    int clientErrorRetries = 0;
    for (;;) {
        // Each attempt starts with an empty buffer, so a failed attempt's partial body never mixes
        // into the parsed reply.
        response.clear();
        if (guid && Caldrix::Client::cx_uuid4_fill(guid) != 0) {
            CX_LOG_ERROR("Failed to generate new request GUID");
            return false;
        }
        // Options are set again for every attempt, since the handle is reset after each
        // `curl_easy_perform`.
        if (!setOptions(curl, kind, url, headers, body, &response.buffer, network_timeout, chunk_mode, stop)) {
            cx_http_reset(curl);
            return false;
        }
        CX_LOG_TRACE("Running curl call");
        CURLcode result = curl_easy_perform(curl);
        long status = 0;
        // The status code is read before `cx_http_reset`, and only when the transfer itself
        // succeeded.
        CURLcode info = result == CURLE_OK ? curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) : CURLE_OK;
        cx_http_reset(curl);
        if (result != CURLE_OK) {
            char message[1024];
            if (result == CURLE_SSL_CACERT_BADFILE) {
                std::snprintf(message, sizeof message, "curl_easy_perform() failed. err: %s, CA Cert file: %s",
                              curl_easy_strerror(result), cx_global_ca_bundle() ? cx_global_ca_bundle() : "Not Specified");
            } else {
                std::snprintf(message, sizeof message, "curl_easy_perform() failed: %s", curl_easy_strerror(result));
            }
            CX_LOG_ERROR("%s", message);
            setError(error, CX_RC_HTTP_FAILURE, message, "08001");
            return false;
        }
        if (info != CURLE_OK) {
            CX_LOG_ERROR("Unable to get http response code [%s]", curl_easy_strerror(info));
            setError(error, CX_RC_HTTP_FAILURE, "Unable to get http response code", "08001");
            return false;
        }
        if (status == 200) {
            break;
        }
        if (!cx_http_code_is_retryable(status)) {
            setError(error, CX_RC_HTTP_STATUS, "Received unretryable http code", "08001");
            return false;
        }
        // 400 and 403 are retried at most `CX_MAX_CLIENT_ERROR_RETRIES` times. 5xx and 408 are
        // retried until the next pause would pass the deadline.
        bool clientError = status == 400 || status == 403;
        if ((clientError && ++clientErrorRetries > CX_MAX_CLIENT_ERROR_RETRIES) || !pauseBefore(deadline, pause)) {
            char message[128];
            std::snprintf(message, sizeof message, "Gave up retrying after http code %ld", status);
            CX_LOG_ERROR("%s", message);
            setError(error, CX_RC_HTTP_STATUS, message, "08001");
            return false;
        }
        // The first retry waits 1000 ms. Later pauses are drawn from the previous one and kept
        // within 1000..16000 ms.
        pause = cx_backoff_next(backoff, pause);
        CX_LOG_DEBUG("Retrying after http code %ld", status);
    }
    if (chunk_mode && !response.append("]", 1)) {
        return false;
    }
    // Any earlier reply in `*reply` is freed first. `runRequest` and `pollResult` rely on this
    // when they reuse the same pointer.
    cJSON_Delete(*reply);
    *reply = response.buffer.data ? cJSON_Parse(response.buffer.data) : nullptr;
    if (!*reply) {
        setError(error, CX_RC_BAD_JSON, "Unable to parse JSON text response.", "08001");
        return false;
    }
    return true;
}

bool cx_http_get(CX_CONNECTION* connection, CURL* curl, char* url, CX_REQUEST_HEADERS* headers, cJSON** reply,
                 CX_ERROR_RECORD* error)
{
    // Renewal is allowed once, and the deadline derives from the connection's network timeout.
    RequestBudget budget{true, deadlineFor(connection->network_timeout)};
    return runRequest(connection, curl, CX_HTTP_GET, url, headers, nullptr, reply, error, budget);
}

bool cx_http_post(CX_CONNECTION* connection, CURL* curl, char* url, CX_REQUEST_HEADERS* headers, const char* body,
                  cJSON** reply, CX_ERROR_RECORD* error)
{
    RequestBudget budget{true, deadlineFor(connection->network_timeout)};
    return runRequest(connection, curl, CX_HTTP_POST, url, headers, body, reply, error, budget);
}

bool cx_renew_session(CURL* curl, CX_CONNECTION* connection, CX_ERROR_RECORD* error)
{
    // A direct renewal may not trigger another renewal, even if its own reply reports an expired
    // session.
    return renewSession(curl, connection, error, RequestBudget{false, deadlineFor(connection->network_timeout)});
}

bool cx_store_tokens(CX_CONNECTION* connection, const cJSON* data, const char* session_member,
                     const char* master_member, CX_ERROR_RECORD* error)
{
    // Held for the whole update, so readers in `renewSession` and statement execution never see a
    // half-replaced pair.
    std::lock_guard<std::mutex> guard(connection->token_mutex);
    char* session = nullptr;
    if (cx_json_get_text_alloc(&session, data, session_member) != CX_JSON_OK) {
        CX_LOG_ERROR("No valid token found in response");
        setError(error, CX_RC_BAD_JSON, "Cannot find valid session token in response", "08001");
        return false;
    }
    // The new session token is stored before the master token is checked. If the master token is
    // missing, the connection keeps the new session token together with the old master token.
    cx_wipe_text(&connection->session_token);
    connection->session_token = session;
    char* master = nullptr;
    if (cx_json_get_text_alloc(&master, data, master_member) != CX_JSON_OK) {
        CX_LOG_ERROR("No valid master token found in response");
        setError(error, CX_RC_BAD_JSON, "Cannot find valid master token in response", "08001");
        return false;
    }
    cx_wipe_text(&connection->master_token);
    connection->master_token = master;
    return true;
}

bool cx_send_request(CX_CONNECTION* connection, cJSON** reply, const char* path, CX_URL_PARAM* params, size_t count,
                     const char* body, CX_REQUEST_HEADERS* headers, int kind, CX_ERROR_RECORD* error,
                     bool accept_json)
{
    EasyHandle handle;
    if (!handle.curl) {
        return false;
    }
    HeaderScope scope;
    // Headers passed in are used without taking ownership; otherwise the scope builds and frees
    // its own.
    if (headers) {
        scope.headers = headers;
    } else if (!scope.build(connection, accept_json, false, error)) {
        return false;
    }
    TextScope url;
    url.text = cx_build_url(handle.curl, connection->protocol, connection->account, connection->host, connection->port,
                            path, params, count, error, connection->direct_query_url_param);
    if (!url.text) {
        return false;
    }
    // Each call gets a fresh easy handle and a fresh deadline. Only POST and GET are dispatched.
    if (kind == CX_HTTP_POST) {
        return cx_http_post(connection, handle.curl, url.text, scope.headers, body, reply, error);
    }
    if (kind == CX_HTTP_GET) {
        return cx_http_get(connection, handle.curl, url.text, scope.headers, reply, error);
    }
    setError(error, CX_RC_BAD_REQUEST, "An unknown request type was passed to the request function", "08001");
    return false;
}

// --- trace -----------------------------------------------------------------------------------

namespace {

// A sent header block with every "Authorization:" and customer-key value masked.
std::string maskedHeaders(const char* data, size_t size)
{
    // Works line by line, keeping each `'\n'` with its line. A line that starts, ignoring case,
    // with a listed header name is replaced by that name and asterisks.
    std::string text(data, size), out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        for (const char* secret : {"Authorization:", "x-amz-server-side-encryption-customer-key:"}) {
            size_t nameLength = std::strlen(secret);
            if (Caldrix::Client::cx_strncasecmp(line.c_str(), secret, nameLength) == 0) {
                line = std::string(secret) + " ******\r\n";
            }
        }
        out += line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

} // namespace

void cx_http_trace_dump(const char* label, FILE* stream, const unsigned char* data, size_t size, bool text_only)
{
    std::fprintf(stream, "%s, %10.10ld bytes (0x%8.8lx)\n", label, static_cast<long>(size), static_cast<unsigned long>(size));
    const size_t width = text_only ? 64 : 16;
    for (size_t i = 0; data && i < size; i += width) {
        std::fprintf(stream, "%4.4lx: ", static_cast<unsigned long>(i));
        if (!text_only) {
            for (size_t c = 0; c < width; ++c) {
                if (i + c < size) {
                    std::fprintf(stream, "%02x ", data[i + c]);
                } else {
                    std::fputs("   ", stream);
                }
            }
        }
        for (size_t c = 0; c < width && i + c < size; ++c) {
            if (text_only && i + c + 1 < size && data[i + c] == '\r' && data[i + c + 1] == '\n') {
                // Moves the next row to just past the CRLF, since the loop step then adds `width`
                // back. For example, with `i` 0 and CRLF at c=10, `i` becomes 12.
                i += c + 2 - width;
                break;
            }
            std::fputc(data[i + c] >= 0x20 && data[i + c] < 0x80 ? data[i + c] : '.', stream);
        }
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

// libcurl debug callback. It must return 0, and writes everything to stderr.
int cx_http_trace(CURL*, curl_infotype type, char* data, size_t size, void* text_only)
{
    bool textOnly = text_only && *static_cast<bool*>(text_only);
    switch (type) {
    case CURLINFO_TEXT:
        std::fprintf(stderr, "== Info: %.*s", static_cast<int>(size), data);
        break;
    case CURLINFO_HEADER_IN:
        cx_http_trace_dump("<= Recv header", stderr, reinterpret_cast<unsigned char*>(data), size, textOnly);
        break;
    case CURLINFO_HEADER_OUT: {
        // Sent headers are masked before dumping, so authorization values never reach the trace.
        std::string masked = maskedHeaders(data, size);
        cx_http_trace_dump("=> Send header", stderr, reinterpret_cast<const unsigned char*>(masked.data()),
                           masked.size(), textOnly);
        break;
    }
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT: {
        // Bodies carry passwords, tokens and result rows: only their size is traced.
        static const char* const labels[] = {"<= Recv data", "=> Send data", "<= Recv SSL data", "=> Send SSL data"};
        // The index relies on libcurl's order DATA_IN, DATA_OUT, SSL_DATA_IN, SSL_DATA_OUT. For
        // example, CURLINFO_SSL_DATA_IN maps to index 2.
        cx_http_trace_dump(labels[type - CURLINFO_DATA_IN], stderr, nullptr, size, textOnly);
        break;
    }
    default:
        break;
    }
    return 0;
}
