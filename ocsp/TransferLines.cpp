/*
 * Formats and routes the diagnostic lines of a revocation check. Trace lines go to the generic log
 * and, capped in length, to the verbose sink. Failure lines are cut to kMaxFailureLength, logged
 * at debug level and sent to the sink, and the first one becomes the error text. The printf-style
 * variants format through vformat and then call the string versions.
 */
#include "ocsp/TransferLines.h"

#include "Platform/support/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace cx {
namespace ocsp {

namespace {

std::string vformat(const char* format, va_list args)
{
    va_list copy;
    // vsnprintf consumes a va_list, so the sizing pass uses a copy and leaves args usable for the
    // second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A format error (negative) or empty output yields an empty string.
    if (n <= 0)
        return {};
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::string withoutLineEnd(const std::string& line)
{
    size_t end = line.size();
    // Strips every trailing CR and LF, so "x\r\n" becomes "x".
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        --end;
    return line.substr(0, end);
}

} // namespace

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

void TransferLines::trace(const std::string& line)
{
    CX_LOG_TRACE("cx", "OCSP", "check", "%s", withoutLineEnd(line).c_str());
    if (!m_verbose)
        return;
    // A 3000-character line becomes its first 2045 characters plus "...", exactly kMaxTraceLength.
    if (line.size() > kMaxTraceLength)
        m_verbose(line.substr(0, kMaxTraceLength - 3) + "...");
    else
        m_verbose(line);
}

void TransferLines::tracef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = vformat(format, args);
    va_end(args);
    trace(line);
}

void TransferLines::failure(const std::string& line)
{
    const std::string cut = line.substr(0, kMaxFailureLength);
    CX_LOG_DEBUG("cx", "OCSP", "check", "%s", withoutLineEnd(cut).c_str());
    if (m_errorText.empty())
        m_errorText = withoutLineEnd(cut);
    if (m_verbose)
        m_verbose(cut);
}

void TransferLines::failuref(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = vformat(format, args);
    va_end(args);
    failure(line);
}

} // namespace ocsp
} // namespace cx
