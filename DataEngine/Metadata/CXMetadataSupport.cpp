/*
 * Shared helpers for the catalog sources. They get a connection's session or raise an incident,
 * reject any cursor move but next, and log construction or a column a source does not deliver.
 * They also read a restriction as UTF-8, write text or fixed-width numbers into SqlData, and
 * derive SQL_DATA_TYPE and SQL_DATETIME_SUB from an ODBC type code. None of the functions keeps
 * state, so they can be called in any order.
 */
#include "DataEngine/Metadata/CXMetadataSupport.h"

#include "Core/CXConnection.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"
#include "conversion/CXSqlTypes.h"

#include <sqlext.h>

namespace Simba {
namespace Caldrix {
namespace MetadataSupport {

namespace {
const char* const NS = "Simba::Caldrix";
} // namespace

cx::Connection& SessionOf(CXConnection& connection)
{
    cx::Connection* session = connection.Session();
    // Without a session there is nothing to run catalog commands on, so the incident is raised
    // here, before a source is built around it.
    if (session == nullptr)
        CX_THROW_INCIDENT("CXAssertionFailure", "no_session");
    return *session;
}

void RequireNext(DSI::MetadataDirection direction)
{
    if (direction != DSI::DSI_DIR_NEXT)
        throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID,
                                      u"CXResultSetTraverseDirNotSupported");
}

void ColumnNotFound(const char* cls, DSI::MetadataColumnTag tag)
{
    CX_LOG_ERROR(NS, cls, "GetMetadata", "column type not supported: %d", static_cast<int>(tag));
    CX_THROW_INCIDENT("CXMetadataColumnNotFound");
}

void LogConstruction(const char* cls, const DSI::MetadataRestrictions& restrictions, const simba_wstring& escapeChar,
                     const simba_wstring& quoteChar, bool filterAsIdentifier)
{
    CX_LOG_TRACE(NS, cls, cls, "in_escapeChar: %s, identifierQuoteChar: %s, filterAsIdentifier: %d",
                 escapeChar.GetAsUTF8().c_str(), quoteChar.GetAsUTF8().c_str(), filterAsIdentifier ? 1 : 0);
    for (const auto& restriction : restrictions)
        CX_LOG_TRACE(NS, cls, cls, "restriction tag: %d, restriction value: %s", static_cast<int>(restriction.first),
                     restriction.second.GetAsUTF8().c_str());
}

std::optional<std::string> Restriction(const DSI::MetadataRestrictions& restrictions, DSI::MetadataColumnTag tag)
{
    const auto found = restrictions.find(tag);
    // A missing restriction and one holding SQL NULL both count as none; any non-null value, short
    // or not, is returned.
    if (found == restrictions.end() || found->second.IsNull())
        return std::nullopt;
    return found->second.GetAsUTF8();
}

bool OutputText(const std::string& utf8, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    return DSI::OutputWString(simba_wstring(utf8), data, offset, maxSize);
}

bool OutputSmall(Support::SqlData& data, std::optional<int16_t> value)
{
    if (value)
        data.SetFixed<int16_t>(*value);
    else
        data.SetNull();
    return false;
}

bool OutputInt(Support::SqlData& data, std::optional<int32_t> value)
{
    if (value)
        data.SetFixed<int32_t>(*value);
    else
        data.SetNull();
    return false;
}

bool IsDatetimeCode(int16_t type)
{
    return type == SQL_DATE || type == SQL_TIME || type == SQL_TIMESTAMP || type == SQL_TYPE_DATE ||
           type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
}

bool IsIntervalCode(int16_t type)
{
    // Relies on the interval codes being contiguous, from SQL_INTERVAL_YEAR (101) through
    // SQL_INTERVAL_MINUTE_TO_SECOND (113).
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

int16_t VerboseType(int16_t type)
{
    if (IsDatetimeCode(type))
        return SQL_DATETIME;
    // For example SQL_TYPE_DATE (91) gives SQL_DATETIME (9), SQL_INTERVAL_DAY (103) gives
    // SQL_INTERVAL (10), and SQL_INTEGER comes back unchanged.
    return IsIntervalCode(type) ? static_cast<int16_t>(SQL_INTERVAL) : type;
}

std::optional<int16_t> DatetimeSubcode(int16_t type)
{
    if (IsDatetimeCode(type))
        return static_cast<int16_t>(type > 90 ? type - 90 : type - 8);
    // A code already matched as a standard date, time or timestamp has returned above, so it never
    // reaches this branch.
    if (IsCXTimestampType(type))
        return static_cast<int16_t>(SQL_CODE_TIMESTAMP);
    // Interval subcodes are the code less 100; for example SQL_INTERVAL_YEAR (101) gives 1.
    if (IsIntervalCode(type))
        return static_cast<int16_t>(type - 100);
    return std::nullopt;
}

} // namespace MetadataSupport
} // namespace Caldrix
} // namespace Simba
