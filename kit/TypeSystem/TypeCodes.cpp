/*
 * Translates among ODBC SQL and C type numbers, the kit's own type codes and their names through
 * two tables. kCTypes is indexed by kit C code and kSqlTypes by kit SQL code minus TDW_SQL_FIRST,
 * so the order of their rows must follow the kit's code numbering. Lookups from an ODBC number
 * first switch on the ODBC 2 datetime numbers and, for SQL integers, on signedness, then scan the
 * table. A SQL type that neither step knows is handed to the installed column factory.
 */
#include "TypeSystem/TypeCodes.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace Support {

namespace {

// An odbc of 0 marks a kit C code with no ODBC number (XML, CUSTOM); CTypeToTDWType never matches
// these rows because its scan stops before TDW_C_XML.
struct CTypeEntry {
    int16_t odbc;
    const char* name;
};

// Indexed by kit C code.
constexpr CTypeEntry kCTypes[TDW_C_TYPE_COUNT] = {
    {SQL_C_CHAR, "SQL_C_CHAR"},
    {SQL_C_BIT, "SQL_C_BIT"},
    {SQL_C_WCHAR, "SQL_C_WCHAR"},
    {SQL_C_BINARY, "SQL_C_BINARY"},
    {SQL_C_NUMERIC, "SQL_C_NUMERIC"},
    {SQL_C_STINYINT, "SQL_C_STINYINT"},
    {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
    {SQL_C_TINYINT, "SQL_C_TINYINT"},
    {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT"},
    {SQL_C_SSHORT, "SQL_C_SSHORT"},
    {SQL_C_USHORT, "SQL_C_USHORT"},
    {SQL_C_SHORT, "SQL_C_SHORT"},
    {SQL_C_SLONG, "SQL_C_SLONG"},
    {SQL_C_ULONG, "SQL_C_ULONG"},
    {SQL_C_LONG, "SQL_C_LONG"},
    {SQL_C_FLOAT, "SQL_C_FLOAT"},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE"},
    {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"},
    {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
    {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
    {SQL_C_INTERVAL_DAY, "SQL_C_INTERVAL_DAY"},
    {SQL_C_INTERVAL_DAY_TO_HOUR, "SQL_C_INTERVAL_DAY_TO_HOUR"},
    {SQL_C_INTERVAL_DAY_TO_MINUTE, "SQL_C_INTERVAL_DAY_TO_MINUTE"},
    {SQL_C_INTERVAL_DAY_TO_SECOND, "SQL_C_INTERVAL_DAY_TO_SECOND"},
    {SQL_C_INTERVAL_HOUR, "SQL_C_INTERVAL_HOUR"},
    {SQL_C_INTERVAL_HOUR_TO_MINUTE, "SQL_C_INTERVAL_HOUR_TO_MINUTE"},
    {SQL_C_INTERVAL_HOUR_TO_SECOND, "SQL_C_INTERVAL_HOUR_TO_SECOND"},
    {SQL_C_INTERVAL_MINUTE, "SQL_C_INTERVAL_MINUTE"},
    {SQL_C_INTERVAL_MINUTE_TO_SECOND, "SQL_C_INTERVAL_MINUTE_TO_SECOND"},
    {SQL_C_INTERVAL_MONTH, "SQL_C_INTERVAL_MONTH"},
    {SQL_C_INTERVAL_SECOND, "SQL_C_INTERVAL_SECOND"},
    {SQL_C_INTERVAL_YEAR, "SQL_C_INTERVAL_YEAR"},
    {SQL_C_INTERVAL_YEAR_TO_MONTH, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
    {SQL_C_GUID, "SQL_C_GUID"},
    {SQL_C_DEFAULT, "SQL_C_DEFAULT"},
    {0, "SQL_C_XML"},
    {0, "SQL_C_CUSTOM"},
};

// cDefault is the kit C code a column of this type is given for SQL_C_DEFAULT; NUMERIC and
// DECIMAL, for example, default to narrow character text.
struct SqlTypeEntry {
    int16_t odbc;
    const char* name;
    TDWType cDefault;
};

// Indexed by kit SQL code - TDW_SQL_FIRST.
constexpr SqlTypeEntry kSqlTypes[TDW_SQL_LAST - TDW_SQL_FIRST + 1] = {
    {SQL_CHAR, "TDW_SQL_CHAR", TDW_C_CHAR},
    {SQL_VARCHAR, "TDW_SQL_VARCHAR", TDW_C_CHAR},
    {SQL_LONGVARCHAR, "TDW_SQL_LONGVARCHAR", TDW_C_CHAR},
    {SQL_WCHAR, "TDW_SQL_WCHAR", TDW_C_WCHAR},
    {SQL_WVARCHAR, "TDW_SQL_WVARCHAR", TDW_C_WCHAR},
    {SQL_WLONGVARCHAR, "TDW_SQL_WLONGVARCHAR", TDW_C_WCHAR},
    {SQL_BIT, "TDW_SQL_BIT", TDW_C_BIT},
    {SQL_BINARY, "TDW_SQL_BINARY", TDW_C_BINARY},
    {SQL_VARBINARY, "TDW_SQL_VARBINARY", TDW_C_BINARY},
    {SQL_LONGVARBINARY, "TDW_SQL_LONGVARBINARY", TDW_C_BINARY},
    {SQL_NUMERIC, "TDW_SQL_NUMERIC", TDW_C_CHAR},
    {SQL_DECIMAL, "TDW_SQL_DECIMAL", TDW_C_CHAR},
    {SQL_TINYINT, "TDW_SQL_STINYINT", TDW_C_STINYINT},
    {SQL_TINYINT, "TDW_SQL_UTINYINT", TDW_C_UTINYINT},
    {SQL_SMALLINT, "TDW_SQL_SSMALLINT", TDW_C_SSHORT},
    {SQL_SMALLINT, "TDW_SQL_USMALLINT", TDW_C_USHORT},
    {SQL_INTEGER, "TDW_SQL_SINTEGER", TDW_C_SLONG},
    {SQL_INTEGER, "TDW_SQL_UINTEGER", TDW_C_ULONG},
    {SQL_BIGINT, "TDW_SQL_SBIGINT", TDW_C_SBIGINT},
    {SQL_BIGINT, "TDW_SQL_UBIGINT", TDW_C_UBIGINT},
    {SQL_REAL, "TDW_SQL_REAL", TDW_C_FLOAT},
    {SQL_FLOAT, "TDW_SQL_FLOAT", TDW_C_DOUBLE},
    {SQL_DOUBLE, "TDW_SQL_DOUBLE", TDW_C_DOUBLE},
    {SQL_TYPE_DATE, "TDW_SQL_TYPE_DATE", TDW_C_TYPE_DATE},
    {SQL_TYPE_TIME, "TDW_SQL_TYPE_TIME", TDW_C_TYPE_TIME},
    {SQL_TYPE_TIMESTAMP, "TDW_SQL_TYPE_TIMESTAMP", TDW_C_TYPE_TIMESTAMP},
    {SQL_INTERVAL_DAY, "TDW_SQL_INTERVAL_DAY", TDW_C_INTERVAL_DAY},
    {SQL_INTERVAL_DAY_TO_HOUR, "TDW_SQL_INTERVAL_DAY_TO_HOUR", TDW_C_INTERVAL_DAY_TO_HOUR},
    {SQL_INTERVAL_DAY_TO_MINUTE, "TDW_SQL_INTERVAL_DAY_TO_MINUTE", TDW_C_INTERVAL_DAY_TO_MINUTE},
    {SQL_INTERVAL_DAY_TO_SECOND, "TDW_SQL_INTERVAL_DAY_TO_SECOND", TDW_C_INTERVAL_DAY_TO_SECOND},
    {SQL_INTERVAL_HOUR, "TDW_SQL_INTERVAL_HOUR", TDW_C_INTERVAL_HOUR},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "TDW_SQL_INTERVAL_HOUR_TO_MINUTE", TDW_C_INTERVAL_HOUR_TO_MINUTE},
    {SQL_INTERVAL_HOUR_TO_SECOND, "TDW_SQL_INTERVAL_HOUR_TO_SECOND", TDW_C_INTERVAL_HOUR_TO_SECOND},
    {SQL_INTERVAL_MINUTE, "TDW_SQL_INTERVAL_MINUTE", TDW_C_INTERVAL_MINUTE},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "TDW_SQL_INTERVAL_MINUTE_TO_SECOND", TDW_C_INTERVAL_MINUTE_TO_SECOND},
    {SQL_INTERVAL_MONTH, "TDW_SQL_INTERVAL_MONTH", TDW_C_INTERVAL_MONTH},
    {SQL_INTERVAL_SECOND, "TDW_SQL_INTERVAL_SECOND", TDW_C_INTERVAL_SECOND},
    {SQL_INTERVAL_YEAR, "TDW_SQL_INTERVAL_YEAR", TDW_C_INTERVAL_YEAR},
    {SQL_INTERVAL_YEAR_TO_MONTH, "TDW_SQL_INTERVAL_YEAR_TO_MONTH", TDW_C_INTERVAL_YEAR_TO_MONTH},
    {SQL_GUID, "TDW_SQL_GUID", TDW_C_GUID},
    {SQL_UNKNOWN_TYPE, "TDW_SQL_NOTYPE", TDW_C_CHAR},
    {SQL_UNKNOWN_TYPE, "TDW_SQL_CUSTOM", TDW_C_BINARY},
};

// The code must lie within TDW_SQL_FIRST..TDW_SQL_LAST; the index is not checked.
const SqlTypeEntry& SqlEntry(int16_t code) { return kSqlTypes[code - TDW_SQL_FIRST]; }

} // namespace

TDWType SqlTypeToTDWType(int16_t sqlType, bool isUnsigned)
{
    // ODBC 2 datetime numbers fold into the ODBC 3 kit codes. The integers are split here because
    // the table holds a signed and an unsigned row with the same ODBC number, and a scan would
    // always stop at the signed one.
    switch (sqlType) {
    case SQL_DATE: return TDW_SQL_TYPE_DATE;
    case SQL_TIME: return TDW_SQL_TYPE_TIME;
    case SQL_TIMESTAMP: return TDW_SQL_TYPE_TIMESTAMP;
    case SQL_TINYINT: return isUnsigned ? TDW_SQL_UTINYINT : TDW_SQL_STINYINT;
    case SQL_SMALLINT: return isUnsigned ? TDW_SQL_USMALLINT : TDW_SQL_SSMALLINT;
    case SQL_INTEGER: return isUnsigned ? TDW_SQL_UINTEGER : TDW_SQL_SINTEGER;
    case SQL_BIGINT: return isUnsigned ? TDW_SQL_UBIGINT : TDW_SQL_SBIGINT;
    default: break;
    }
    // The scan stops before TDW_SQL_NOTYPE, so the two SQL_UNKNOWN_TYPE rows are never matched by
    // number; SQL_WVARCHAR, for example, matches the fifth row and gives TDW_SQL_FIRST + 4.
    for (int16_t code = TDW_SQL_FIRST; code < TDW_SQL_NOTYPE; ++code) {
        if (SqlEntry(code).odbc == sqlType) {
            return static_cast<TDWType>(code);
        }
    }
    // The factory's lock is taken and released inside TypeFactories::SqlTypes before CustomTDWType
    // runs.
    return TypeFactories::SqlTypes().CustomTDWType(sqlType);
}

int16_t CTypeToTDWType(int16_t cType)
{
    // ODBC 2 C datetime numbers map to the ODBC 3 kit codes.
    switch (cType) {
    case SQL_C_DATE: return TDW_C_TYPE_DATE;
    case SQL_C_TIME: return TDW_C_TYPE_TIME;
    case SQL_C_TIMESTAMP: return TDW_C_TYPE_TIMESTAMP;
    default: break;
    }
    for (int16_t code = 0; code < TDW_C_XML; ++code) {
        if (kCTypes[code].odbc == cType) {
            return code;
        }
    }
    // -1 means an unknown C type, which CreateNewSqlCTypeMetadata turns into an
    // InvalidArgumentException.
    return -1;
}

int16_t TDWTypeToCType(int16_t tdwType)
{
    // Any code that is not a kit C code gives 0.
    return IsTDWCType(tdwType) ? kCTypes[tdwType].odbc : 0;
}

int16_t TDWTypeToSqlType(int16_t tdwType)
{
    // Signed and unsigned kit codes map back to one ODBC number, so TDW_SQL_UINTEGER gives
    // SQL_INTEGER and the signedness is lost.
    return IsTDWSqlType(tdwType) ? SqlEntry(tdwType).odbc : static_cast<int16_t>(SQL_UNKNOWN_TYPE);
}

int16_t PresentSqlType(int16_t sqlType, int32_t odbcVersion)
{
    // Datetime types are reported in the numbering of the application's ODBC version:
    // SQL_TYPE_DATE becomes SQL_DATE for a version below SQL_OV_ODBC3, and SQL_DATE becomes
    // SQL_TYPE_DATE from ODBC 3 on. Every other type passes unchanged.
    const bool odbc3 = odbcVersion >= static_cast<int32_t>(SQL_OV_ODBC3);
    switch (sqlType) {
    case SQL_DATE:
    case SQL_TYPE_DATE: return odbc3 ? SQL_TYPE_DATE : SQL_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME: return odbc3 ? SQL_TYPE_TIME : SQL_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return odbc3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP;
    default: return sqlType;
    }
}

const char* TDWTypeName(int16_t tdwType)
{
    if (IsTDWCType(tdwType)) {
        return kCTypes[tdwType].name;
    }
    if (IsTDWSqlType(tdwType)) {
        return SqlEntry(tdwType).name;
    }
    // Any other code below TDW_SQL_FIRST is named UNKNOWN, and any other code above it
    // TDW_SQL_NOTYPE.
    return tdwType < TDW_SQL_FIRST ? "UNKNOWN" : "TDW_SQL_NOTYPE";
}

TDWType TypeConversionInfo::GetCDefaultType(int16_t sqlTdwType)
{
    // TDW_SQL_NOTYPE is rejected although it has a row, while TDW_SQL_CUSTOM is accepted and
    // defaults to binary.
    if (!IsTDWSqlType(sqlTdwType) || sqlTdwType == TDW_SQL_NOTYPE) {
        throw InvalidArgumentException({simba_wstring(u"in_srcTDWType")});
    }
    return SqlEntry(sqlTdwType).cDefault;
}

} // namespace Support
} // namespace Simba
