/*
 * Builds a transfer exception's message by formatting the variadic arguments with the printf
 * format chosen by the error code.
 */
#include "caldrix/client/CaldrixTransferException.h"

#include <cstdarg>
#include <cstdio>

namespace Caldrix {
namespace Client {

namespace {

const char* formatOf(int32_t code)
{
    static const char* const formats[] = {
        "Internal error: %s",
        "Auto GZIP compression failed, code %d",
        "Failed to create directory %s, code %d",
        "Feature not supported yet: %s",
        "Column index %d out of range. Total column count: %d",
        "Failed to read directory structure on disk, directory %s, code %d",
        "Compression type %s is either not supported.",
    };
    // Codes 0 to 6 index the formats; any other code gets a fixed text that uses no arguments.
    return code >= 0 && code < 7 ? formats[code] : "Unknown transfer error";
}

} // namespace

CaldrixTransferException::CaldrixTransferException(int32_t code, ...) : m_code(code)
{
    va_list args;
    va_start(args, code);
    // Output longer than m_message is truncated and still terminated.
    std::vsnprintf(m_message, sizeof m_message, formatOf(code), args);
    va_end(args);
}

} // namespace Client
} // namespace Caldrix
