#pragma once
// The driver's own SQL types: three timestamp kinds (carried as the kit's timestamp) and three
// semi-structured text kinds (carried as VARCHAR), the column metadata every result column of
// the driver gets, with the values its converters read, and the value of a datetime column.
#include "Conversion/ConversionValues.h"
#include "Platform/values/TimestampFormatImpl.h"
#include "TypeSystem/SqlData.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Simba {
namespace Caldrix {

enum CXSqlType : int16_t {
    CX_SQL_TIMESTAMP_LTZ = 2000,
    CX_SQL_TIMESTAMP_TZ = 2001,
    CX_SQL_TIMESTAMP_NTZ = 2002,
    CX_SQL_ARRAY = 2003,
    CX_SQL_OBJECT = 2004,
    CX_SQL_VARIANT = 2005,
};

inline bool IsCXTimestampType(int16_t sqlType)
{
    return sqlType >= CX_SQL_TIMESTAMP_LTZ && sqlType <= CX_SQL_TIMESTAMP_NTZ;
}
inline bool IsCXTextType(int16_t sqlType)
{
    return sqlType >= CX_SQL_ARRAY && sqlType <= CX_SQL_VARIANT;
}
inline bool IsCXType(int16_t sqlType)
{
    return IsCXTimestampType(sqlType) || IsCXTextType(sqlType);
}

/// What a result fills in for each of its columns, for the converters of its values.
struct CXColumnExtension {
    int32_t logicalType = 0;           ///< 6 LTZ, 7 NTZ, 8 TZ, 9 TIME, 10 DATE
    int16_t scale = 0;                 ///< fractional digits of the service's text
    bool honorClientTimeZone = false;  ///< CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ
    int32_t sqlType = 0;               ///< the column's own SQL type, 2000-2005 included
    bool outOfRangeError = false;      ///< OUT_OF_RANGE_TIMESTAMP_EXCEPTION
    std::shared_ptr<const cx::TimestampFormatImpl> formatter;  ///< shared by one result's columns
};

/// Every column metadata the driver's factory makes is of this class; copies keep the extension.
class CXSqlTypeMetadata : public Support::SqlTypeMetadata {
public:
    using SqlTypeMetadata::SqlTypeMetadata;
    explicit CXSqlTypeMetadata(const Support::SqlTypeMetadata& standard) : SqlTypeMetadata(standard) {}

    std::unique_ptr<Support::SqlTypeMetadata> Clone() const override
    {
        return std::make_unique<CXSqlTypeMetadata>(*this);
    }

    CXColumnExtension& Extension() { return m_extension; }
    const CXColumnExtension& Extension() const { return m_extension; }

private:
    CXColumnExtension m_extension;
};

/// The extension of a column's metadata; null when the metadata is not the driver's.
const CXColumnExtension* ExtensionOf(const Support::SqlTypeMetadata& metadata);

/// The cell text of a date, time or timestamp column in the column's output format, into
/// `out`; the column must have a formatter.
void FormatDatetimeCell(const CXColumnExtension& column, const char* text, size_t length, std::string& out);
/// Such a text into SQL_C_CHAR or SQL_C_WCHAR.
Support::ConversionOutcome EmitDatetimeText(int16_t cTdwType, const std::string& text, Support::CTarget& target);

/// A value of a date, time or timestamp column: the kit's record (the value's buffer) and the
/// service's text of the cell, which character targets receive in the column's output format.
class CXDatetimeSqlData : public Support::SqlData {
public:
    explicit CXDatetimeSqlData(const Support::SqlTypeMetadata& metadata);

    void SetTimestamp(const Support::TDWTimestamp& value) { SetFixed(value); }
    Support::TDWTimestamp GetTimestamp() const { return GetFixed<Support::TDWTimestamp>(); }

    /// The service's text of the cell whose record was just set.
    void SetCellText(const char* text, size_t length)
    {
        m_cell.assign(text, length);
        m_hasCell = true;
    }
    /// The cell in its column's output format; false when there is no cell text or no formatter
    /// (a value not read from a result), and the kit's own text applies.
    bool FormatCell(std::string& out) const;

private:
    std::string m_cell;
    bool m_hasCell = false;
};

} // namespace Caldrix
} // namespace Simba
