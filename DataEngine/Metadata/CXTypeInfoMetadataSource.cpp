/*
 * Answers SQLGetTypeInfo from a fixed table of type rows built once per source, with no service
 * call. The constructor chooses the ODBC 3 or ODBC 2 date and time codes and the TIMESTAMP size,
 * then sorts the rows by data type. Move walks the rows forward by index, and Current returns the
 * row the last Move landed on. GetMetadata reads one column of that row, deriving radix, scale
 * presence, SQL_DATA_TYPE, SQL_DATETIME_SUB and the local name from the type code. CloseCursor
 * rewinds to before the first row.
 */
#include "DataEngine/Metadata/CXTypeInfoMetadataSource.h"

#include "DataEngine/Metadata/CXMetadataSupport.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/SqlTypeMetadata.h"
#include "conversion/CXSqlTypes.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXTypeInfoMetadataSource";

constexpr int32_t kTextSize = 0x1000000;     // 16 MiB
constexpr int32_t kBinarySize = 0x800000;    // 8 MiB
constexpr int16_t kMaxNumericScale = 38;

using TypeRow = CXTypeInfoMetadataSource::TypeRow;

// Fields not set here keep TypeRow's own initial values; the helpers below each set only what
// differs for their kind.
TypeRow Row(const char16_t* name, int16_t dataType, int32_t columnSize)
{
    TypeRow row;
    row.typeName = simba_wstring(name);
    row.dataType = dataType;
    row.columnSize = columnSize;
    return row;
}

/// A character-like type: quoted literals, case sensitive, every predicate.
TypeRow Text(const char16_t* name, int16_t dataType, int32_t size, const char16_t* createParams,
             const char16_t* prefix = u"'", const char16_t* suffix = u"'")
{
    TypeRow row = Row(name, dataType, size);
    row.literalPrefix = simba_wstring(prefix);
    row.literalSuffix = simba_wstring(suffix);
    row.createParams = simba_wstring(createParams);
    row.caseSensitive = 1;
    return row;
}

/// A number: no literal quotes, all predicates but LIKE.
TypeRow Number(const char16_t* name, int16_t dataType, int32_t size)
{
    TypeRow row = Row(name, dataType, size);
    row.searchable = 2;
    return row;
}

/// A date, time or timestamp: quoted literals.
TypeRow Datetime(const char16_t* name, int16_t dataType, int32_t size)
{
    TypeRow row = Row(name, dataType, size);
    row.literalPrefix = simba_wstring(u"'");
    row.literalSuffix = simba_wstring(u"'");
    return row;
}

std::vector<TypeRow> BuildRows(bool isOdbc3, bool standardTimestampSize)
{
    std::vector<TypeRow> rows;
    rows.reserve(25);
    rows.push_back(Text(u"CHAR", SQL_CHAR, kTextSize, u"LENGTH"));
    TypeRow numeric = Number(u"NUMERIC", SQL_NUMERIC, 38);
    numeric.createParams = simba_wstring(u"precision,scale");
    numeric.maximumScale = kMaxNumericScale;
    rows.push_back(numeric);
    // DECIMAL copies the whole NUMERIC row, create parameters and scale limit included, and
    // changes only its name and code.
    TypeRow decimal = numeric;
    decimal.typeName = simba_wstring(u"DECIMAL");
    decimal.dataType = SQL_DECIMAL;
    rows.push_back(decimal);
    rows.push_back(Number(u"INTEGER", SQL_INTEGER, 10));
    // BIGINT is listed only for ODBC 3 callers; ODBC 2 callers get no row for it.
    if (isOdbc3)
        rows.push_back(Number(u"BIGINT", SQL_BIGINT, 19));
    rows.push_back(Number(u"FLOAT", SQL_FLOAT, 15));
    rows.push_back(Number(u"REAL", SQL_REAL, 7));
    rows.push_back(Number(u"DOUBLE", SQL_DOUBLE, 15));
    rows.push_back(Text(u"VARCHAR", SQL_VARCHAR, kTextSize, u"max length"));
    // Binary literals take a 0x prefix and no suffix.
    rows.push_back(Text(u"BINARY", SQL_BINARY, kBinarySize, u"LENGTH", u"0x", u""));
    rows.push_back(Text(u"VARBINARY", SQL_VARBINARY, kBinarySize, u"max length", u"0x", u""));
    // Date, time and timestamp rows carry the ODBC 3 codes (91 to 93) for ODBC 3 callers and the
    // older 9 to 11 otherwise, which also changes where the sort places them.
    rows.push_back(Datetime(u"DATE", isOdbc3 ? SQL_TYPE_DATE : SQL_DATE, 10));
    rows.push_back(Datetime(u"TIME", isOdbc3 ? SQL_TYPE_TIME : SQL_TIME, 18));
    rows.push_back(Datetime(u"TIMESTAMP_LTZ", CX_SQL_TIMESTAMP_LTZ, 35));
    rows.push_back(Datetime(u"TIMESTAMP_NTZ", CX_SQL_TIMESTAMP_NTZ, 35));
    rows.push_back(Datetime(u"TIMESTAMP_TZ", CX_SQL_TIMESTAMP_TZ, 35));
    // 29 is the length of 'YYYY-MM-DD HH:MM:SS.fffffffff' (10 + 1 + 8 + 1 + 9); otherwise
    // TIMESTAMP takes the 35 of the three variants above.
    rows.push_back(Datetime(u"TIMESTAMP", isOdbc3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP, standardTimestampSize ? 29 : 35));
    rows.push_back(Text(u"ARRAY", CX_SQL_ARRAY, kTextSize, u"max length"));
    rows.push_back(Text(u"OBJECT", CX_SQL_OBJECT, kTextSize, u"max length"));
    rows.push_back(Text(u"VARIANT", CX_SQL_VARIANT, kTextSize, u"max length"));
    // CHAR and VARCHAR appear twice, once under the narrow code and once under the wide code.
    rows.push_back(Text(u"CHAR", SQL_WCHAR, kTextSize, u"LENGTH"));
    rows.push_back(Text(u"VARCHAR", SQL_WVARCHAR, kTextSize, u"LENGTH"));
    rows.push_back(Number(u"BOOLEAN", SQL_BIT, 1));
    // ODBC orders the rows by DATA_TYPE; the stable sort keeps the closer match first.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TypeRow& a, const TypeRow& b) { return a.dataType < b.dataType; });
    return rows;
}

using MetadataSupport::IsDatetimeCode;
using MetadataSupport::IsIntervalCode;

bool HasScale(int16_t type, const Support::SqlDataTypeUtilities& types)
{
    // Only exact numeric codes and the standard time and timestamp codes report scales; any other
    // code, DATE included, gets NULL minimum and maximum scale.
    return types.IsExactNumericType(type) || type == SQL_TIME || type == SQL_TIMESTAMP || type == SQL_TYPE_TIME ||
           type == SQL_TYPE_TIMESTAMP;
}

// Unlike MetadataSupport::OutputSmall, presence is a separate flag, so the caller's test can turn
// a stored value into NULL.
bool OutputSmall(Support::SqlData& data, int16_t value, bool present)
{
    if (present)
        data.SetFixed<int16_t>(value);
    else
        data.SetNull();
    return false;
}

bool OutputText(const simba_wstring& text, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    // A null field becomes SQL NULL instead of going through OutputWString.
    if (text.IsNull()) {
        data.SetNull();
        return false;
    }
    return DSI::OutputWString(text, data, offset, maxSize);
}

simba_wstring LocalTypeName(int16_t type, const Support::SqlDataTypeUtilities& types)
{
    const std::u16string name = types.GetTypeName(type).Str();
    const std::u16string prefix = u"SQL_";
    // Strips a leading "SQL_" from the utilities' type name, so a name such as "SQL_INTEGER" gives
    // "INTEGER"; a name without the prefix is kept whole.
    return simba_wstring(name.compare(0, prefix.size(), prefix) == 0 ? name.substr(prefix.size()) : name);
}

} // namespace

CXTypeInfoMetadataSource::CXTypeInfoMetadataSource(const DSI::MetadataRestrictions& restrictions, bool isOdbc3,
                                                   bool standardTimestampSize)
    : DSIMetadataSource(restrictions), m_rows(BuildRows(isOdbc3, standardTimestampSize))
{
}

void CXTypeInfoMetadataSource::CloseCursor()
{
    // After this the next Move starts again at the first row.
    m_next = 0;
    m_onRow = false;
}

bool CXTypeInfoMetadataSource::Move(DSI::MetadataDirection direction, int64_t)
{
    if (direction != DSI::DSI_DIR_NEXT)
        throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID,
                                      u"CXResultSetTraverseDirNotSupported");
    // m_next counts the rows handed out. With 23 rows, the 23rd Move sets m_next to 23 and Current
    // reads index 22. The 24th Move finds 23 < 23 false, clears m_onRow and leaves m_next at 23,
    // so every later Move also returns false.
    m_onRow = m_next < m_rows.size();
    if (m_onRow)
        ++m_next;
    return m_onRow;
}

const TypeRow& CXTypeInfoMetadataSource::Current() const
{
    // Before the first Move, after the last row, or after CloseCursor there is no row, and every
    // GetMetadata call throws.
    if (!m_onRow)
        throw DSI::NoCurrentRowError();
    return m_rows[m_next - 1];
}

bool CXTypeInfoMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                           int64_t maxSize)
{
    const TypeRow& row = Current();
    const Support::SqlDataTypeUtilities& types = Support::TypeFactories::DataTypeUtilities();
    const int16_t type = row.dataType;
    // Approximate, exact and integer codes count as numbers; this test gates UNSIGNED_ATTRIBUTE,
    // AUTO_UNIQUE and NUM_PREC_RADIX.
    const bool isNumber = types.IsApproximateNumericType(type) || types.IsExactNumericType(type) ||
                          types.IsIntegerType(type);
    switch (tag) {
    case DSI::DSI_DATA_TYPE_NAME_COLUMN_TAG: return OutputText(row.typeName, data, offset, maxSize);
    case DSI::DSI_DATA_TYPE_COLUMN_TAG: return OutputSmall(data, type, true);
    // COLUMN_SIZE is never NULL; every row stores a size.
    case DSI::DSI_COLUMN_SIZE_COLUMN_TAG: data.SetFixed<int32_t>(row.columnSize); return false;
    case DSI::DSI_LITERAL_PREFIX_COLUMN_TAG: return OutputText(row.literalPrefix, data, offset, maxSize);
    case DSI::DSI_LITERAL_SUFFIX_COLUMN_TAG: return OutputText(row.literalSuffix, data, offset, maxSize);
    case DSI::DSI_CREATE_PARAM_COLUMN_TAG: return OutputText(row.createParams, data, offset, maxSize);
    case DSI::DSI_NULLABLE_COLUMN_TAG: return OutputSmall(data, row.nullable, true);
    case DSI::DSI_CASE_SENSITIVE_COLUMN_TAG: return OutputSmall(data, row.caseSensitive, true);
    case DSI::DSI_SEARCHABLE_COLUMN_TAG: return OutputSmall(data, row.searchable, true);
    case DSI::DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG:
        // A stored -1 is written as NULL, as is any value on a type that is not a number.
        return OutputSmall(data, row.unsignedAttribute, isNumber && row.unsignedAttribute != -1);
    case DSI::DSI_FIXED_PREC_SCALE_COLUMN_TAG: return OutputSmall(data, row.fixedPrecScale, true);
    case DSI::DSI_AUTO_UNIQUE_COLUMN_TAG: return OutputSmall(data, row.autoUnique, isNumber && row.autoUnique != -1);
    case DSI::DSI_LOCAL_TYPE_NAME_COLUMN_TAG: return OutputText(LocalTypeName(type, types), data, offset, maxSize);
    case DSI::DSI_MINIMUM_SCALE_COLUMN_TAG: return OutputSmall(data, row.minimumScale, HasScale(type, types));
    case DSI::DSI_MAXIMUM_SCALE_COLUMN_TAG: return OutputSmall(data, row.maximumScale, HasScale(type, types));
    case DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG:
        return OutputSmall(data, MetadataSupport::VerboseType(type), true);
    case DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG:
        if (IsDatetimeCode(type))
            return OutputSmall(data, static_cast<int16_t>(type > 90 ? type - 90 : type - 8), true);
        // Any code that is neither a standard datetime nor an interval gets NULL; the type - 100
        // value is then computed but not written.
        return OutputSmall(data, static_cast<int16_t>(type - 100), IsIntervalCode(type));
    case DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG:
        if (!isNumber) {
            data.SetNull();
            return false;
        }
        // Radix 2 for approximate numeric types and 10 for exact and integer ones; non-numbers got
        // NULL above.
        data.SetFixed<int32_t>(types.IsApproximateNumericType(type) ? 2 : 10);
        return false;
    case DSI::DSI_INTERVAL_PRECISION_COLUMN_TAG:
        // A stored -1 interval precision is written as NULL.
        return OutputSmall(data, row.intervalPrecision, row.intervalPrecision != -1);
    case DSI::DSI_USER_DATA_TYPE_COLUMN_TAG: return OutputSmall(data, 0, true);
    default:
        // Any other column is logged and raised as the same incident that
        // MetadataSupport::ColumnNotFound raises.
        CX_LOG_ERROR(NS, CLS, "GetMetadata", "column type not supported: %d\n", static_cast<int>(tag));
        CX_THROW_INCIDENT("CXMetadataColumnNotFound");
    }
}

} // namespace Caldrix
} // namespace Simba
