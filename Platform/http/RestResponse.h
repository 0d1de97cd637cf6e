#pragma once
// What one REST call brings back: the HTTP status of the last attempt, the body, the body
// parsed as JSON and the service's reply envelope ("code", "message", "success", "data" and
// its "sqlState"). The transport fills it; the caller reads it. It holds no HTTP code of its
// own: received bytes come through writeBody, and the transport calls reset before every
// attempt and readEnvelope after the last one.

#include "Platform/values/Json.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cx {

class RestResponse {
public:
    RestResponse() = default;
    virtual ~RestResponse() = default;

    /// Received bytes of the body; a streaming response hands them to its parser instead.
    virtual void writeBody(const char* data, size_t size);
    virtual void appendBody(const char* data, size_t size);
    /// Forgets the last attempt: codes 0, message and sqlState empty, reply and data new nulls,
    /// the body cut to its first keepLength bytes (what the caller put in front, such as "[").
    virtual void reset(size_t keepLength);
    /// Room for a body whose size is known in advance, so that it grows without copies.
    void reserveBody(size_t size) { m_body.reserve(size); }

    /// The body parsed as JSON, parsed on first use; "error_in_response_json" when the body is
    /// no JSON text.
    const SharedJsonValue& json();
    /// The reply's "data" member, sharing the reply's document; a null when absent.
    const SharedJsonValue& data();

    /// Reads "code", "message", "success" and, for a failed reply, "data"."sqlState" into the
    /// response. A reply with "success": false gets the HTTP code -1.
    void readEnvelope();

    int32_t httpCode() const { return m_httpCode; }
    void setHttpCode(int32_t code) { m_httpCode = code; }
    int32_t serviceCode() const { return m_serviceCode; }
    const std::string& body() const { return m_body; }
    const std::string& message() const { return m_message; }
    const std::string& sqlState() const { return m_sqlState; }

    /// The caller's cancel flag (not owned), read by the transfer's progress callback and its
    /// retry decision.
    const std::atomic<bool>* cancelFlag() const { return m_cancelFlag; }
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancelFlag = flag; }

private:
    int32_t m_httpCode = 0;
    int32_t m_serviceCode = 0;
    std::string m_body;
    SharedJsonValue m_reply;
    SharedJsonValue m_data;
    std::string m_message;
    std::string m_sqlState;
    const std::atomic<bool>* m_cancelFlag = nullptr;
};

/// The leading decimal number of a text (blanks, an optional sign, digits), 0 when there is
/// none or when it does not fit in 32 bits.
int32_t leadingInt32(const std::string& text);

} // namespace cx
