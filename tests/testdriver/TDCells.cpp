/*
 * Moves values between the driver's stored cells and the kit's SqlData. Reading copies a cell's
 * bytes into SqlData, with text and binary handed out in slices chosen by offset and size. Storing
 * a parameter copies its bytes when its type equals the column's. Otherwise the value is converted
 * twice: SQL to a carrier C type with SqlToCConverter, then that C value to the column's SQL type
 * with CToSqlConverter. Text and binary results are then checked against the column's length, and
 * CHAR columns are padded.
 */
#include "TDCells.h"

#include "Conversion/CToSqlConverter.h"
#include "Conversion/SqlToCConverter.h"
#include "TDErrors.h"
#include "TypeSystem/TypeCodes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>

namespace Simba {
namespace TestDriver {

using namespace Support;

namespace {

bool IsWide(int16_t tdwType)
{
    return tdwType == TDW_SQL_WCHAR || tdwType == TDW_SQL_WVARCHAR || tdwType == TDW_SQL_WLONGVARCHAR;
}

bool IsNarrowText(int16_t tdwType)
{
    return tdwType == TDW_SQL_CHAR || tdwType == TDW_SQL_VARCHAR || tdwType == TDW_SQL_LONGVARCHAR;
}

/// The C type a value travels through on its way into a column of the given type. Exact
/// numerics go as text so that no digit is lost; times keep nanoseconds.
int16_t CarrierCType(int16_t tdwType)
{
    switch (tdwType) {
    case TDW_SQL_CHAR:
    case TDW_SQL_VARCHAR:
    case TDW_SQL_LONGVARCHAR:
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL: return TDW_C_CHAR;
    case TDW_SQL_WCHAR:
    case TDW_SQL_WVARCHAR:
    case TDW_SQL_WLONGVARCHAR: return TDW_C_WCHAR;
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY:
    case TDW_SQL_LONGVARBINARY: return TDW_C_BINARY;
    case TDW_SQL_BIT: return TDW_C_BIT;
    case TDW_SQL_STINYINT: return TDW_C_STINYINT;
    case TDW_SQL_UTINYINT: return TDW_C_UTINYINT;
    case TDW_SQL_SSMALLINT: return TDW_C_SSHORT;
    case TDW_SQL_USMALLINT: return TDW_C_USHORT;
    case TDW_SQL_SINTEGER: return TDW_C_SLONG;
    case TDW_SQL_UINTEGER: return TDW_C_ULONG;
    case TDW_SQL_SBIGINT: return TDW_C_SBIGINT;
    case TDW_SQL_UBIGINT: return TDW_C_UBIGINT;
    case TDW_SQL_REAL: return TDW_C_FLOAT;
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE: return TDW_C_DOUBLE;
    case TDW_SQL_TYPE_DATE: return TDW_C_TYPE_DATE;
    case TDW_SQL_TYPE_TIME: return TDW_C_TYPE_TIME;
    case TDW_SQL_TYPE_TIMESTAMP: return TDW_C_TYPE_TIMESTAMP;
    case TDW_SQL_GUID: return TDW_C_GUID;
    // Any other type gives -1, which CellForColumn turns into a restricted-type conversion error.
    default: return -1;
    }
}

/// Characters of a text value (code points of UTF-8, code units of UTF-16), bytes otherwise.
size_t LengthInColumnUnits(int16_t tdwType, const std::string& bytes)
{
    if (IsWide(tdwType))
        return bytes.size() / sizeof(char16_t);
    if (IsNarrowText(tdwType))
        return static_cast<size_t>(std::count_if(bytes.begin(), bytes.end(),
                                                 [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    return bytes.size();
}

ErrorException ConversionError(ConversionResult result, uint16_t parameterNumber, const ColumnSpec& column)
{
    return DriverError(DiagStateOfConversion(result), u"TDParameterConversion",
                       {simba_wstring(std::to_string(parameterNumber)), simba_wstring(column.name)});
}

/// The value's bytes as the kit represents it in the carrier C type.
std::string ToCarrier(const SqlData& value, int16_t carrier, const ColumnSpec& column, uint16_t parameterNumber)
{
    SqlCTypeMetadata target(carrier);
    // Precision 9 makes the C time and timestamp keep all nine fraction digits.
    if (carrier == TDW_C_TYPE_TIME || carrier == TDW_C_TYPE_TIMESTAMP)
        target.SetPrecision(9);
    SqlToCConverter converter(value.GetMetadata(), target);
    // Text of any value (a wide text as UTF-8 included) fits three bytes a source byte plus
    // the rendering of a number or date.
    std::string buffer(static_cast<size_t>(value.GetLength()) * 3 + 128, '\0');
    RetrievalState state;
    const ConversionOutcome outcome = converter.Convert(value, buffer.data(), static_cast<int64_t>(buffer.size()), state);
    // Right truncation becomes an error, so a parameter that does not fit the carrier fails
    // instead of being stored cut short.
    if (IsConversionError(outcome.result) || outcome.result == CONV_STR_RIGHT_TRUNC)
        throw ConversionError(outcome.result == CONV_STR_RIGHT_TRUNC ? CONV_STR_RIGHT_TRUNC_ERROR : outcome.result,
                              parameterNumber, column);
    // Fixed-size carriers use their record size; text and binary use the outcome's length, capped
    // at the buffer so resize never grows it.
    const size_t length = target.IsFixedSize() ? static_cast<size_t>(target.GetOctetLength())
                                               : static_cast<size_t>(outcome.length);
    buffer.resize(std::min(length, buffer.size()));
    return buffer;
}

} // namespace

std::unique_ptr<SqlTypeMetadata> ColumnSpec::Metadata() const
{
    auto metadata = SqlTypeMetadataFactory::CreateStandard(sqlType, false);
    const int16_t tdw = metadata->GetTDWType();
    // The column's length applies only to text and binary types. NUMERIC and DECIMAL take
    // precision and scale, and TIME and TIMESTAMP take only the fraction precision.
    if (IsVariableLength(tdw))
        metadata->SetLengthOrIntervalPrecision(length);
    // Wide columns are marked UTF-16 LE, the encoding their cells' bytes are read as.
    if (IsWide(tdw))
        metadata->SetEncoding(ENC_UTF16_LE);
    if (tdw == TDW_SQL_NUMERIC || tdw == TDW_SQL_DECIMAL) {
        metadata->SetPrecision(precision);
        metadata->SetScale(scale);
    } else if (tdw == TDW_SQL_TYPE_TIME || tdw == TDW_SQL_TYPE_TIMESTAMP) {
        metadata->SetPrecision(precision);
    }
    return metadata;
}

bool IsVariableLength(int16_t tdwType)
{
    return IsNarrowText(tdwType) || IsWide(tdwType) || tdwType == TDW_SQL_BINARY || tdwType == TDW_SQL_VARBINARY ||
           tdwType == TDW_SQL_LONGVARBINARY;
}

bool WritePart(SqlData& data, const char* bytes, size_t length, int64_t offset, int64_t maxSize)
{
    // Example: length 10, offset 4, maxSize 3 gives bytes 4 to 6 and returns true, since 7 < 10.
    // Offset 12 clamps start to 10, giving an empty part and false. maxSize -1 takes all 6
    // remaining bytes.
    const size_t start = offset <= 0 ? 0 : std::min(static_cast<size_t>(offset), length);
    const size_t available = length - start;
    const size_t part = maxSize < 0 ? available : std::min(available, static_cast<size_t>(maxSize));
    data.SetBytes(bytes + start, part);
    return start + part < length;
}

bool WriteCell(SqlData& data, const Cell& cell, int64_t offset, int64_t maxSize)
{
    if (cell.isNull) {
        data.SetNull();
        return false;
    }
    // The SqlData's type decides, not the cell. Fixed-size types get the whole record at once and
    // never report more parts, whatever offset is asked.
    if (IsVariableLength(data.GetTDWType()))
        return WritePart(data, cell.bytes.data(), cell.bytes.size(), offset, maxSize);
    data.SetFixedBytes(cell.bytes.data(), cell.bytes.size());
    return false;
}

Cell CellForColumn(const SqlData& value, const ColumnSpec& column, uint16_t parameterNumber)
{
    if (value.IsNull())
        return Cell::Null();
    const auto metadata = column.Metadata();
    const int16_t tdw = metadata->GetTDWType();
    std::string bytes;
    // When the types already agree, the bytes are copied unchanged, with no conversion, but they
    // are still checked against the length below.
    if (value.GetTDWType() == tdw) {
        bytes.assign(static_cast<const char*>(value.GetBuffer()), static_cast<size_t>(value.GetLength()));
    } else {
        const int16_t carrier = CarrierCType(tdw);
        // Both conversion steps must exist in the kit's tables; checking before converting reports
        // a missing path as a restricted-type error.
        if (carrier < 0 || FindSqlToCCell(value.GetTDWType(), carrier) == nullptr ||
            FindCToSqlCell(carrier, tdw) == nullptr)
            throw ConversionError(CONV_RESTRICTED_TYPE, parameterNumber, column);
        const std::string carried = ToCarrier(value, carrier, column, parameterNumber);
        SqlData converted(*metadata);
        const ConversionOutcome outcome =
            CToSqlConverter(carrier, *metadata).Convert(carried.data(), static_cast<int64_t>(carried.size()), converted);
        if (IsConversionError(outcome.result))
            throw ConversionError(outcome.result, parameterNumber, column);
        bytes.assign(static_cast<const char*>(converted.GetBuffer()), static_cast<size_t>(converted.GetLength()));
    }
    if (IsVariableLength(tdw)) {
        const size_t units = LengthInColumnUnits(tdw, bytes);
        // A column length of 0 means no limit. Otherwise, for example, VARCHAR(5) given "Grüße!"
        // counts 6 characters and fails with right truncation.
        if (column.length > 0 && units > column.length)
            throw ConversionError(CONV_STR_RIGHT_TRUNC_ERROR, parameterNumber, column);
        // Fixed-length text is padded with spaces to the column's length, as a database stores it.
        const size_t padding = column.length > units ? column.length - units : 0;
        // CHAR(10) holding "abc" gets seven spaces. WCHAR padding goes through Cell::Wide, so each
        // space is two bytes. VARCHAR and binary values are left as they are.
        if (tdw == TDW_SQL_CHAR)
            bytes.append(padding, ' ');
        else if (tdw == TDW_SQL_WCHAR)
            bytes.append(Cell::Wide(std::u16string(padding, u' ')).bytes);
    }
    return Cell::Bytes(std::move(bytes));
}

} // namespace TestDriver
} // namespace Simba
