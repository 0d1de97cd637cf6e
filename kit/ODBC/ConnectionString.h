#pragma once
// Connection strings ("KEY=value;KEY={value with ; and }}};") and the DSN entries of
// odbc.ini, merged into one connection request.
#include "DSI/ConnectionSettingsRequest.h"
#include "Support/simba_wstring.h"

#include <utility>
#include <vector>

namespace Simba {
namespace ODBC {

using KeyValueList = std::vector<std::pair<simba_wstring, simba_wstring>>;

/// The pairs of a connection string in their order. Raises 08001 for a malformed string
/// (a brace that is not closed, a pair without "=", an empty key).
KeyValueList ParseConnectionString(const simba_wstring& text);

/// A connection string of the settings, values in braces where they need them.
simba_wstring ComposeConnectionString(const DSI::DSIConnSettingsMap& settings);

/// Adds the keys of the DSN's odbc.ini entry that the request does not hold yet.
void MergeDsnEntry(const simba_wstring& dsn, DSI::ConnectionSettingsRequest& request);

/// The request of a connection string: its pairs (the first of a repeated key wins), then the
/// entry of its "DSN" when it names one and has no "DRIVER".
DSI::ConnectionSettingsRequest RequestFromConnectionString(const simba_wstring& text);

} // namespace ODBC
} // namespace Simba
