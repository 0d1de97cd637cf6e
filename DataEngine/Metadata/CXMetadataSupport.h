#pragma once
// What the driver's catalog sources share: moving forward only, the error of a column a source
// does not deliver, handing text and numbers to the kit, the session's connection context for
// catalog calls, and the ODBC codes derived from a column's SQL type.
#include "DSI/DSIMetadataSource.h"
#include "Platform/session/Connection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Simba {
namespace Caldrix {

class CXConnection;

namespace MetadataSupport {

/// The session of a connection's catalog calls; "CXAssertionFailure" (no_session) without one.
cx::Connection& SessionOf(CXConnection& connection);

/// "CXResultSetTraverseDirNotSupported" for any direction but next.
void RequireNext(DSI::MetadataDirection direction);
/// Logs the error line and raises the incident "CXMetadataColumnNotFound".
[[noreturn]] void ColumnNotFound(const char* cls, DSI::MetadataColumnTag tag);

/// Writes the log lines every source writes at construction.
void LogConstruction(const char* cls, const DSI::MetadataRestrictions& restrictions, const simba_wstring& escapeChar,
                     const simba_wstring& quoteChar, bool filterAsIdentifier);
/// The restriction's value as UTF-8, or none.
std::optional<std::string> Restriction(const DSI::MetadataRestrictions& restrictions, DSI::MetadataColumnTag tag);

bool OutputText(const std::string& utf8, Support::SqlData& data, int64_t offset, int64_t maxSize);
/// A SMALLINT value, NULL when none.
bool OutputSmall(Support::SqlData& data, std::optional<int16_t> value);
/// An INTEGER value, NULL when none.
bool OutputInt(Support::SqlData& data, std::optional<int32_t> value);

/// The catalog names that a catalog call's null catalog (and null schema) arguments take from
/// the session when CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX is on.
struct ConnectionContext {
    bool catalogNull = false;
    bool schemaNull = false;
    /// Calls setCatalog with the current database, then (schema null too) setSchema with the
    /// current schema; nothing unless the setting is on and the catalog argument was null.
    template <typename SetCatalog, typename SetSchema>
    void Apply(cx::Connection& session, SetCatalog&& setCatalog, SetSchema&& setSchema) const
    {
        if (!session.metadataUsesConnectionContext() || !catalogNull)
            return;
        const cx::Connection::CurrentObjects current = session.getCurrentObjects();
        setCatalog(current.database);
        if (schemaNull)
            setSchema(current.schema);
    }
};

/// ODBC's date, time and timestamp codes, both versions' forms.
bool IsDatetimeCode(int16_t type);
bool IsIntervalCode(int16_t type);
/// SQL_DATA_TYPE: SQL_DATETIME or SQL_INTERVAL for those types, else the type itself.
int16_t VerboseType(int16_t type);
/// SQL_DATETIME_SUB of a date, time, timestamp (the driver's 2000-2002 count) or interval type.
std::optional<int16_t> DatetimeSubcode(int16_t type);

} // namespace MetadataSupport
} // namespace Caldrix
} // namespace Simba
