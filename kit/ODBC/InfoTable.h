#pragma once
// SQLGetInfo: each info type is answered from a connection property (the driver's table) or
// from the ODBC layer's own answer, with the width ODBC gives it.
#include "DSI/DSIConnection.h"
#include "Support/simba_wstring.h"

#include <sql.h>

#include <cstdint>
#include <optional>

namespace Simba {
namespace ODBC {

enum class InfoWidth { Text, UInt16, UInt32 };

struct InfoAnswer {
    InfoWidth width = InfoWidth::Text;
    simba_wstring text;
    uint32_t number = 0;
};

/// The answer for an info type, or nothing for a type the layer does not know (HY096).
std::optional<InfoAnswer> AnswerInfo(SQLUSMALLINT infoType, DSI::DSIConnection& connection);

/// Info types a connection that is not open may be asked (the driver's own name and version).
bool IsDriverLevelInfo(SQLUSMALLINT infoType);

} // namespace ODBC
} // namespace Simba
