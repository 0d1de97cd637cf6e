/*
 * Builds layer errors under the kit's component id and converts attribute values at the C
 * boundary: text from a pointer and a length, and numbers at the caller's width.
 */
#include "ODBC/ApiSupport.h"

#include "ODBC/Dispatch.h"

namespace Simba {
namespace ODBC {

Support::ErrorException LayerError(Support::DiagState state, const char16_t* key, std::vector<simba_wstring> parameters)
{
    return Support::ErrorException(state, Support::KIT_COMPONENT_ID, simba_wstring(key), std::move(parameters));
}

simba_wstring AttributeText(SQLPOINTER value, SQLINTEGER length, bool wide)
{
    RequirePointer(value);
    // W lengths are in bytes, so 10 becomes 5 characters; negative lengths such as SQL_NTS pass
    // through unchanged.
    const SQLLEN units = (wide && length >= 0) ? length / 2 : length;
    return TextIn{value, units, wide}.Get();
}

void WriteNumber(SQLPOINTER value, SQLINTEGER* length, SQLULEN number, size_t width)
{
    if (width == sizeof(SQLULEN)) {
        if (value)
            *static_cast<SQLULEN*>(value) = number;
    } else if (value) {
        *static_cast<SQLUINTEGER*>(value) = static_cast<SQLUINTEGER>(number);
    }
    StoreLength(length, static_cast<SQLLEN>(width));
}

} // namespace ODBC
} // namespace Simba
