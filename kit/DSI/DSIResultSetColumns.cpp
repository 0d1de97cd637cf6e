/*
 * Derives ODBC column attributes from each column's type metadata. SizesOf maps the type to column
 * size, octet length and display size in one table, and each of the three getters recomputes it.
 * GetDecimalDigits picks the scale or the fractional-second precision by type. DSIResultSetColumns
 * owns the columns and range-checks zero-based lookups.
 */
#include "DSI/DSIResultSetColumns.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/TypeCodes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Simba {
namespace DSI {

namespace {

/// Sizes ODBC derives from a type: column size, octet length, display size.
struct TypeSizes {
    int64_t columnSize;
    int64_t octetLength;
    int64_t displaySize;
};

int64_t FractionWidth(int16_t digits)
{
    // Fractional seconds take their digits plus a decimal point: precision 3 gives 4, and 0 adds
    // nothing.
    return digits > 0 ? digits + 1 : 0;
}

TypeSizes SizesOf(const Support::SqlTypeMetadata& md)
{
    const int64_t length = md.GetLengthOrIntervalPrecision();
    const bool isUnsigned = md.IsUnsigned();
    switch (Support::PresentSqlType(md.GetSqlType(), SQL_OV_ODBC3)) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: return {length, length, length};
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    // Two bytes per wide character, so length 10 gives octet length 20.
    case SQL_WLONGVARCHAR: return {length, 2 * length, length};
    case SQL_BINARY:
    case SQL_VARBINARY:
    // Each byte displays as two hex digits, so length 16 gives display size 32.
    case SQL_LONGVARBINARY: return {length, length, 2 * length};
    case SQL_BIT: return {1, 1, 1};
    // Signed display sizes add one for the sign; -128 is 4 characters.
    case SQL_TINYINT: return {3, 1, isUnsigned ? 3 : 4};
    case SQL_SMALLINT: return {5, 2, isUnsigned ? 5 : 6};
    case SQL_INTEGER: return {10, 4, isUnsigned ? 10 : 11};
    // The unsigned maximum has 20 digits and the signed one 19; with a sign, both display in 20
    // characters.
    case SQL_BIGINT: return {isUnsigned ? 20 : 19, 8, 20};
    case SQL_REAL: return {7, 4, 14};
    case SQL_FLOAT:
    case SQL_DOUBLE: return {15, 8, 24};
    case SQL_DECIMAL:
    // Precision plus sign and decimal point: precision 10 gives 12.
    case SQL_NUMERIC: return {md.GetPrecision(), md.GetPrecision() + 2, md.GetPrecision() + 2};
    case SQL_TYPE_DATE: return {10, 6, 10};
    case SQL_TYPE_TIME: {
        // "hh:mm:ss" is 8 characters, so precision 3 gives 12. 6 is the size of SQL_TIME_STRUCT.
        const int64_t size = 8 + FractionWidth(md.GetPrecision());
        return {size, 6, size};
    }
    case SQL_TYPE_TIMESTAMP: {
        // "yyyy-mm-dd hh:mm:ss" is 19 characters, so precision 6 gives 26. 16 is the size of
        // SQL_TIMESTAMP_STRUCT.
        const int64_t size = 19 + FractionWidth(md.GetPrecision());
        return {size, 16, size};
    }
    case SQL_GUID: return {36, 16, 36};
    default: return {length, length, length};
    }
}

} // namespace

DSIResultSetColumn::DSIResultSetColumn(const simba_wstring& name, std::unique_ptr<Support::SqlTypeMetadata> metadata,
                                       Nullability nullable)
    : m_name(name), m_label(name), m_metadata(std::move(metadata)), m_nullable(nullable)
{
    // Rejecting null metadata lets every other member dereference m_metadata unchecked.
    if (!m_metadata)
        throw Support::InvalidArgumentException({simba_wstring(u"column metadata")});
}

Searchability DSIResultSetColumn::GetSearchable() const
{
    const int16_t type = m_metadata->GetSqlType();
    // This tests the raw type, not PresentSqlType. Only SQL_CHAR and SQL_VARCHAR get
    // PRED_SEARCHABLE; wide, long and all other types get PRED_BASIC.
    return type == SQL_CHAR || type == SQL_VARCHAR ? PRED_SEARCHABLE : PRED_BASIC;
}

bool DSIResultSetColumn::IsCaseSensitive() const
{
    // Asked of the installed utilities, which also know the driver's own character types.
    return Support::TypeFactories::DataTypeUtilities().IsCharacterType(m_metadata->GetSqlType());
}

int64_t DSIResultSetColumn::GetColumnSize() const
{
    return SizesOf(*m_metadata).columnSize;
}

int64_t DSIResultSetColumn::GetOctetLength() const
{
    return SizesOf(*m_metadata).octetLength;
}

int64_t DSIResultSetColumn::GetDisplaySize() const
{
    return SizesOf(*m_metadata).displaySize;
}

int16_t DSIResultSetColumn::GetDecimalDigits() const
{
    switch (Support::PresentSqlType(m_metadata->GetSqlType(), SQL_OV_ODBC3)) {
    case SQL_DECIMAL:
    case SQL_NUMERIC: return m_metadata->GetScale();
    case SQL_TYPE_TIME:
    // For time and timestamp types the precision is the number of fractional-second digits.
    case SQL_TYPE_TIMESTAMP: return m_metadata->GetPrecision();
    default: return 0;
    }
}

const DSIResultSetColumn& DSIResultSetColumns::GetColumn(uint16_t index) const
{
    // The error reports index + 1 because ODBC numbers columns from 1: index 5 is reported as
    // column 6.
    if (index >= m_columns.size())
        throw Support::DSIException(u"InvalidColumnNum", {simba_wstring(std::to_string(index + 1))},
                                    Support::DIAG_INVALID_DESC_INDEX);
    return *m_columns[index];
}

} // namespace DSI
} // namespace Simba
