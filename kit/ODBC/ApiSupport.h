#pragma once
// Small pieces the ODBC function files share: the kit's own errors and attribute values as
// they cross the C interface (a number or a pointer in the SQLPOINTER, text with its length).
#include "ODBC/Text.h"
#include "Support/ErrorException.h"

#include <sql.h>

#include <cstddef>
#include <vector>

namespace Simba {
namespace ODBC {

/// An error of the ODBC layer: its state and a key of the kit's messages.
Support::ErrorException LayerError(Support::DiagState state, const char16_t* key,
                                   std::vector<simba_wstring> parameters = {});

/// The number an application passes in an attribute's SQLPOINTER.
inline SQLULEN AttributeNumber(SQLPOINTER value)
{
    return static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
}

/// An attribute's text; the W functions count it in bytes. A null value raises HY009.
simba_wstring AttributeText(SQLPOINTER value, SQLINTEGER length, bool wide);

/// Writes a numeric attribute of `width` bytes (SQLULEN or SQLUINTEGER) and its length.
void WriteNumber(SQLPOINTER value, SQLINTEGER* length, SQLULEN number, size_t width);

} // namespace ODBC
} // namespace Simba
