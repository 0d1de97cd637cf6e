#pragma once
// One request to the service: the HTTP exchange with bounded retries, the service codes that
// renew the session (at most once per request) and poll a running query (bounded by time).

#include "caldrix/core/Envelope.h"

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <cstdint>

enum { CX_HTTP_GET = 1, CX_HTTP_POST = 3 };

/// How long retries and polls may go on when the connection sets no network time-out, and the
/// stall limit of one transfer then: a transfer that moves no byte for this long fails.
constexpr int64_t CX_DEFAULT_REQUEST_SECONDS = 300;
/// 400 and 403 rarely pass on a repeat (an expired URL, a refused credential): a few tries only.
constexpr int CX_MAX_CLIENT_ERROR_RETRIES = 2;

struct CX_TEXT_BUFFER {
    char* data;
    size_t length;
};

/// A pause chooser: min(cap, max(base, random mod 3 x previous)), in milliseconds.
struct CX_BACKOFF {
    uint32_t base;
    uint32_t cap;
};
struct CX_RETRY_STATE {
    uint64_t attempts;
    int64_t timeout;
    uint32_t pause;
    CX_BACKOFF backoff;
};

CX_BACKOFF cx_backoff_new(uint32_t base, uint32_t cap);
uint32_t cx_backoff_next(CX_BACKOFF backoff, uint32_t previous);
CX_RETRY_STATE cx_retry_state_new(int64_t timeout);
uint32_t cx_retry_state_next_pause(CX_RETRY_STATE* state);

bool cx_send_request(CX_CONNECTION* connection, cJSON** reply, const char* path, CX_URL_PARAM* params, size_t count,
                     const char* body, CX_REQUEST_HEADERS* headers, int kind, CX_ERROR_RECORD* error,
                     bool accept_json);
bool cx_http_get(CX_CONNECTION* connection, CURL* curl, char* url, CX_REQUEST_HEADERS* headers, cJSON** reply,
                 CX_ERROR_RECORD* error);
bool cx_http_post(CX_CONNECTION* connection, CURL* curl, char* url, CX_REQUEST_HEADERS* headers, const char* body,
                  cJSON** reply, CX_ERROR_RECORD* error);
bool cx_renew_session(CURL* curl, CX_CONNECTION* connection, CX_ERROR_RECORD* error);
bool cx_store_tokens(CX_CONNECTION* connection, const cJSON* data, const char* session_member,
                     const char* master_member, CX_ERROR_RECORD* error);
/// Asked while a transfer runs: `requested(context)` true ends it at once, as a failure.
struct CX_TRANSFER_STOP {
    bool (*requested)(const void* context);
    const void* context;
};

/// `url` is written: its request GUID is replaced on every attempt. `stop` may be null.
bool cx_http_exchange(CURL* curl, int kind, char* url, CX_REQUEST_HEADERS* headers, const char* body, cJSON** reply,
                      int64_t network_timeout, bool chunk_mode, CX_ERROR_RECORD* error, bool insecure_mode,
                      const CX_TRANSFER_STOP* stop = nullptr);
bool cx_http_code_is_retryable(long status);
size_t cx_response_sink(char* data, size_t size, size_t count, void* buffer);
int cx_http_trace(CURL* curl, curl_infotype type, char* data, size_t size, void* text_only);
void cx_http_trace_dump(const char* label, FILE* stream, const unsigned char* data, size_t size, bool text_only);
void cx_http_reset(CURL* curl);
