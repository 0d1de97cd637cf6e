#pragma once
// The test driver's errors: its own message component ("TDMessages", beside the library).
#include "KitCodes.h"
#include "Support/ErrorException.h"

#include <string>
#include <vector>

namespace Simba {
namespace TestDriver {

inline Support::ErrorException DriverError(Support::DiagState state, const char16_t* key,
                                           std::vector<simba_wstring> parameters = {})
{
    return Support::ErrorException(state, Support::TEST_DRIVER_COMPONENT_ID, simba_wstring(key),
                                   std::move(parameters));
}

/// For the SQLSTATEs the kit has no state number of.
inline Support::ErrorException DriverError(const std::string& sqlState, const char16_t* key,
                                           std::vector<simba_wstring> parameters = {})
{
    return Support::ErrorException(sqlState, Support::TEST_DRIVER_COMPONENT_ID, simba_wstring(key),
                                   std::move(parameters));
}

} // namespace TestDriver
} // namespace Simba
