#pragma once
// Out-of-band telemetry events: failures of HTTP calls and of revocation checks, posted as JSON
// to a telemetry endpoint. Nothing is sent unless the driver-wide settings "TelemetryEndpoint"
// (an https URL) and "TelemetryApiKey" both name one: the driver has no built-in hosts or keys.
//
// The connection part of the context is process-wide (the last connect wins); the event part is
// per thread, so events composed at the same time on different threads never mix their fields.

#include <cstddef>

extern "C" {

/// The failure record of one certificate check (filled by the revocation checker).
struct cx_ocsp_event {
    char type[32];
    char peerHost[1024];
    char certId[1024];
    char ocspRequestBase64[4096];
    char ocspResponderURL[1024];
    char errorMessage[4096];
    int insecureMode;
    int failopenMode;
    int cacheEnabled;
    int cacheHit;
};

enum cx_oob_field {
    CX_OOB_EVENT_NAME = 7,
    CX_OOB_EXCEPTION_MESSAGE = 8,
    CX_OOB_REQUEST = 10,
    CX_OOB_ERROR_CODE = 12,
    CX_OOB_SQLSTATE = 13,
    CX_OOB_URGENT = 14,
    CX_OOB_CA_BUNDLE = 15,
};

void cx_oob_set_context(const char* host, const char* port, const char* account, const char* user,
                        const char* token, const char* authenticator, const char* database, const char* schema,
                        const char* warehouse, const char* role, int useTls);
void cx_oob_set_deployment(const char* text);
/// Texts for 7, 8, 10, 13 and 15; the integer for 12 and 14.
void cx_oob_set_event_field(int field, const char* text, int value);
/// The event as JSON text (release with cJSON_free), or null; clears the event part.
char* cx_oob_build_event(const cx_ocsp_event* record);
/// 0 when sent or not configured, 1 when the HTTP library could not be initialised, 2 when the
/// transfer failed. The reply is read and discarded.
int cx_oob_send_event(const char* text);
void cx_oob_clear_event(void);

int cx_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void* cx_memcpy(void* destination, size_t destinationSize, const void* source, size_t count);
char* cx_strncpy(char* destination, size_t destinationSize, const char* source, size_t count);

} // extern "C"

namespace cx {
namespace telemetry {

constexpr const char* kEndpointSetting = "TelemetryEndpoint";
constexpr const char* kApiKeySetting = "TelemetryApiKey";

/// "dev", "qa1" or "Production" for a server URL text.
const char* deploymentOf(const char* text);

} // namespace telemetry
} // namespace cx
