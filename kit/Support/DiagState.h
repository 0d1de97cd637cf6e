#pragma once

#include "KitCodes.h"

#include <string>

namespace Simba {
namespace Support {

/// The SQLSTATE of a diagnostic state number; "HY000" for a number the table does not hold.
const char* SqlStateOf(DiagState state);

/// The diagnostic state number of a SQLSTATE, or DIAG_GENERAL_ERROR when it is not in the table.
DiagState DiagStateOf(const std::string& sqlState);

/// True for the warning class "01".
inline bool IsWarningState(const std::string& sqlState) { return sqlState.compare(0, 2, "01") == 0; }

} // namespace Support
} // namespace Simba
