/*
 * Keeps one REST reply's body as bytes arrive, parses it into JSON on first request and caches the
 * reply and its "data" member until reset clears them. readEnvelope takes the service code,
 * message and failure fields from the parsed reply. Parse failures are logged with only the body's
 * length, a printable prefix and the parser's error.
 */
#include "Platform/http/RestResponse.h"

#include "Platform/support/Logger.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace cx {

namespace {

// A reply body may be a truncated login reply that carries tokens, so a log shows only its
// length and a short prefix (non-printable bytes as '.'), never the body itself.
constexpr size_t kLoggedPrefix = 32;

// Takes at most the first 32 bytes and turns every control byte, DEL and byte above 0x7f into '.',
// so "a\tb" logs as "a.b".
std::string printablePrefix(const std::string& body)
{
    std::string prefix = body.substr(0, kLoggedPrefix);
    for (char& c : prefix) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            c = '.';
    }
    return prefix;
}

// The parser's error text continues with the rest of the offending line: keep only its start.
std::string errorWithoutContent(const std::string& error)
{
    // Example: "syntax error near: abc" becomes "syntax error"; an error without " near: " is kept
    // whole.
    const size_t near = error.find(" near: ");
    return near == std::string::npos ? error : error.substr(0, near);
}

} // namespace

void RestResponse::writeBody(const char* data, size_t size)
{
    m_body.append(data, size);
}

void RestResponse::appendBody(const char* data, size_t size)
{
    m_body.append(data, size);
}

void RestResponse::reset(size_t keepLength)
{
    m_httpCode = 0;
    m_serviceCode = 0;
    m_message.clear();
    m_sqlState.clear();
    m_reply = SharedJsonValue();
    m_data = SharedJsonValue();
    if (m_body.size() > keepLength)
        m_body.resize(keepLength);
}

const SharedJsonValue& RestResponse::json()
{
    // A reply that is still the null left by reset is parsed again, so a body that parses to JSON
    // null is parsed on every call.
    if (!m_reply->is<picojson::null>())
        return m_reply;
    picojson::value parsed;
    const std::string error = cx::json::parse(m_body, parsed);
    if (!error.empty()) {
        CX_LOG_ERROR("cx", "RestResponse", "json",
                     "Error in unparsing JSON: body of %zu bytes beginning \"%s\"\nParsing Error: %s", m_body.size(),
                     printablePrefix(m_body).c_str(), errorWithoutContent(error).c_str());
        CX_ASSERT(false, "error_in_response_json");
    }
    m_reply = SharedJsonValue(std::move(parsed));
    return m_reply;
}

const SharedJsonValue& RestResponse::data()
{
    if (!m_data->is<picojson::null>())
        return m_data;
    m_data = json().member("data");
    return m_data;
}

void RestResponse::readEnvelope()
{
    const picojson::value& reply = *json();
    if (cx::json::contains(reply, "code")) {
        const picojson::value& code = cx::json::get(reply, "code");
        // An integer code is taken as is and a string code by its leading number ("390100" gives
        // 390100, "x1" gives 0); any other type gives 0.
        if (cx::json::is<int>(code))
            m_serviceCode = cx::json::get<int>(code);
        else if (code.is<std::string>())
            m_serviceCode = leadingInt32(code.get<std::string>());
        else
            m_serviceCode = 0;
    }
    if (cx::json::contains(reply, "message"))
        m_message = cx::json::getd<std::string>(cx::json::get(reply, "message"), "");
    const bool failed = cx::json::contains(reply, "success") && !cx::json::get<bool>(cx::json::get(reply, "success"));
    if (!failed)
        return;
    m_httpCode = -1;
    const picojson::value& dataMember = cx::json::get(reply, "data");
    if (!dataMember.is<picojson::null>())
        m_sqlState = cx::json::getd<std::string>(cx::json::get(dataMember, "sqlState"), "");
}

int32_t leadingInt32(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    // Example: " -12abc" gives -12; "3000000000" gives 0 through the range test whether long is 32
    // or 64 bits wide; text with no digits gives strtol's 0.
    const long number = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(number);
}

} // namespace cx
