/*
 * Maps the data engine's column descriptions onto ODBC's column attributes. Each SQL type is first
 * brought to its ODBC 3 code, so every check compares against one set of constants. From that
 * code, TypeInfoOf derives types, sizes, precision, radix and signedness for the application's
 * ODBC version, and DescribeColumns copies them into the implementation row descriptor. The type
 * name and literal quoting come from the same code, or from the kit's own type code.
 */
#include "ODBC/ColumnAttributes.h"

#include "Conversion/SqlToCFunctor.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace Simba {
namespace ODBC {

namespace {

bool IsInterval(SQLSMALLINT type)
{
    // Relies on ODBC's interval codes forming one run, from SQL_INTERVAL_YEAR (101) to
    // SQL_INTERVAL_MINUTE_TO_SECOND (113).
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

bool IsNumeric(SQLSMALLINT type)
{
    switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return true;
    default: return false;
    }
}

/// Text and binary columns by their kit type code.
bool IsText(const DSI::DSIResultSetColumn& column)
{
    // Judged by the kit's own type code rather than the SQL type, so narrow and wide character
    // columns both count.
    const int16_t code = column.GetMetadata().GetTDWType();
    return Support::IsCharSource(code) || Support::IsWideSource(code);
}

bool IsBinary(const DSI::DSIResultSetColumn& column)
{
    return Support::IsBinarySource(column.GetMetadata().GetTDWType());
}

bool IsDatetime(SQLSMALLINT type)
{
    return type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
}

SQLSMALLINT Odbc3Type(const DSI::DSIResultSetColumn& column)
{
    return Support::PresentSqlType(column.GetMetadata().GetSqlType(), SQL_OV_ODBC3);
}

} // namespace

ColumnTypeInfo TypeInfoOf(const DSI::DSIResultSetColumn& column, SQLINTEGER odbcVersion)
{
    const SQLSMALLINT type3 = Odbc3Type(column);
    const bool odbc2 = IsOdbc2(odbcVersion);
    ColumnTypeInfo info{};
    // An ODBC 2 application sees its own date and time codes in the concise type.
    info.conciseType = Support::PresentSqlType(type3, odbc2 ? SQL_OV_ODBC2 : SQL_OV_ODBC3);
    info.verboseType = info.conciseType;
    if (!odbc2 && IsDatetime(type3)) {
        info.verboseType = SQL_DATETIME;
        // Date, time and timestamp run on from 91, just as SQL_CODE_DATE to SQL_CODE_TIMESTAMP run
        // on from 1: SQL_TYPE_TIME, 92, gives 92 - 91 + 1 = 2, which is SQL_CODE_TIME.
        info.intervalCode = static_cast<SQLSMALLINT>(type3 - SQL_TYPE_DATE + SQL_CODE_DATE);
    } else if (!odbc2 && IsInterval(type3)) {
        info.verboseType = SQL_INTERVAL;
        // Each interval code is its subcode plus 100: SQL_INTERVAL_DAY, 103, gives 3, which is
        // SQL_CODE_DAY. ODBC 2 applications keep the verbose type equal to the concise type and a
        // zero subcode.
        info.intervalCode = static_cast<SQLSMALLINT>(type3 - 100);
    }
    info.columnSize = static_cast<SQLLEN>(column.GetColumnSize());
    info.octetLength = static_cast<SQLLEN>(column.GetOctetLength());
    info.displaySize = static_cast<SQLLEN>(column.GetDisplaySize());
    info.decimalDigits = column.GetDecimalDigits();
    const auto& md = column.GetMetadata();
    switch (type3) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        info.precision = md.GetPrecision();
        info.scale = md.GetScale();
        break;
    case SQL_TYPE_TIME:
    // For time and timestamp, the precision is the count of fractional-second digits.
    case SQL_TYPE_TIMESTAMP: info.precision = info.decimalDigits; break;
    // Precision is an SQLSMALLINT, so larger sizes are capped: a column size of 100000 gives
    // 32767.
    default: info.precision = static_cast<SQLSMALLINT>(info.columnSize > 0x7FFF ? 0x7FFF : info.columnSize);
    }
    // Approximate types count precision in bits and exact numerics in decimal digits; every other
    // type keeps the zero from value-initialisation.
    if (type3 == SQL_REAL || type3 == SQL_FLOAT || type3 == SQL_DOUBLE)
        info.numPrecRadix = 2;
    else if (IsNumeric(type3))
        info.numPrecRadix = 10;
    // Non-numeric types are always reported as unsigned.
    info.isUnsigned = IsNumeric(type3) ? md.IsUnsigned() : true;
    return info;
}

const char* TypeNameOf(const DSI::DSIResultSetColumn& column)
{
    switch (Odbc3Type(column)) {
    case SQL_CHAR: return "CHAR";
    case SQL_VARCHAR: return "VARCHAR";
    case SQL_LONGVARCHAR: return "LONGVARCHAR";
    case SQL_WCHAR: return "WCHAR";
    case SQL_WVARCHAR: return "WVARCHAR";
    case SQL_WLONGVARCHAR: return "WLONGVARCHAR";
    case SQL_BIT: return "BOOLEAN";
    case SQL_BINARY: return "BINARY";
    case SQL_VARBINARY: return "VARBINARY";
    case SQL_LONGVARBINARY: return "LONGVARBINARY";
    case SQL_NUMERIC: return "NUMERIC";
    case SQL_DECIMAL: return "DECIMAL";
    case SQL_TINYINT: return "TINYINT";
    case SQL_SMALLINT: return "SMALLINT";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_REAL: return "REAL";
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    case SQL_GUID: return "GUID";
    // Types not named here, intervals among them, get an empty name.
    default: return "";
    }
}

const char* LiteralPrefixOf(const DSI::DSIResultSetColumn& column)
{
    if (IsText(column) || IsDatetime(Odbc3Type(column)))
        return "'";
    return IsBinary(column) ? "X'" : "";
}

const char* LiteralSuffixOf(const DSI::DSIResultSetColumn& column)
{
    return IsText(column) || IsBinary(column) || IsDatetime(Odbc3Type(column)) ? "'" : "";
}

void DescribeColumns(Descriptor& ird, const DSI::DSIResultSetColumns& columns, SQLINTEGER odbcVersion)
{
    // The count is reset first so that a narrower result set leaves no old columns behind; records
    // are then filled from 1.
    ird.SetCount(0);
    for (uint16_t i = 0; i < columns.GetColumnCount(); ++i) {
        const DSI::DSIResultSetColumn& column = columns.GetColumn(i);
        const ColumnTypeInfo info = TypeInfoOf(column, odbcVersion);
        DescriptorRecord& record = ird.Record(static_cast<SQLSMALLINT>(i + 1));
        record.type = info.verboseType;
        record.conciseType = info.conciseType;
        record.datetimeIntervalCode = info.intervalCode;
        record.length = static_cast<SQLULEN>(info.columnSize);
        record.octetLength = info.octetLength;
        record.precision = info.precision;
        record.scale = info.scale;
        record.numPrecRadix = info.numPrecRadix;
        record.nullable = static_cast<SQLSMALLINT>(column.GetNullable());
        record.unnamed = column.IsUnnamed() ? SQL_UNNAMED : SQL_NAMED;
        record.name = column.GetName();
        record.isUnsigned = info.isUnsigned;
    }
}

} // namespace ODBC
} // namespace Simba
