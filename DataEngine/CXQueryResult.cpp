/*
 * Presents a service result set to the kit as rows and typed cells. The constructor loads the
 * result's date and time output formats into one formatter that every column shares. It then
 * builds one column per service column and keeps a pointer to each column's extension, so
 * RetrieveData can convert a cell's text by the column's service type. Rows are read one at a time
 * through MoveToNextRow and RetrieveData, or in blocks through BulkFetch, which hands column
 * segments to the converters. Once DoCloseCursor drops the rows, cell reads throw, moves return
 * false and the row count reads zero.
 */
#include "DataEngine/CXQueryResult.h"

#include "DSI/DSIMetadataSource.h"
#include "ODBC/SqlToCBulkConverterWrapper.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"
#include "TypeSystem/NumberConverter.h"
#include "TypeSystem/TDWExactNumericType.h"
#include "conversion/CXCellText.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"

#include <sqlext.h>

namespace Simba {
namespace Caldrix {

using Support::ErrorException;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXQueryResult";

/// The column's length as the kit takes it: characters for the service's "text" columns,
/// bytes for the other character and binary kinds.
uint32_t TextLength(const cx::ColumnMetadata& column)
{
    // A "text" column's length is its character count and any other column's is its byte length. A
    // size of zero or below gives 0, so a negative size never becomes a huge unsigned value.
    const int32_t size = column.type == "text" ? column.columnSize : column.byteLength;
    return size > 0 ? static_cast<uint32_t>(size) : 0;
}

std::unique_ptr<CXSqlTypeMetadata> ColumnType(const cx::ColumnMetadata& column)
{
    static const CXSqlTypeMetadataFactory factory;
    const auto sqlType = static_cast<int16_t>(column.sqlType);
    std::unique_ptr<Support::SqlTypeMetadata> made = factory.CreateNewSqlTypeMetadata(sqlType, false);
    std::unique_ptr<CXSqlTypeMetadata> metadata(static_cast<CXSqlTypeMetadata*>(made.release()));
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY:
    case CX_SQL_ARRAY:
    case CX_SQL_OBJECT:
    case CX_SQL_VARIANT:
        // Character, binary and the service's array, object and variant kinds all get TextLength's
        // length and UTF-8 encoding.
        metadata->SetLengthOrIntervalPrecision(TextLength(column));
        metadata->SetEncoding(Support::ENC_UTF8);
        break;
    case SQL_DECIMAL:
        metadata->SetScale(column.scale);
        metadata->SetPrecision(column.precision);
        break;
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case CX_SQL_TIMESTAMP_LTZ:
    case CX_SQL_TIMESTAMP_TZ:
    case CX_SQL_TIMESTAMP_NTZ:
        // The column's scale is used as both precision and scale; for example, a scale of 9 sets
        // both to 9.
        metadata->SetPrecision(column.scale);
        metadata->SetScale(column.scale);
        break;
    default: break;
    }
    return metadata;
}

ErrorException WrongKind(int16_t columnType, int16_t requested)
{
    // Names the two types for the error's parameters. A code outside the list is shown as
    // DataType_ followed by its number, for example DataType_-5.
    auto name = [](int16_t type) -> std::string {
        switch (type) {
        case SQL_CHAR: return "CHAR";
        case SQL_DECIMAL: return "DECIMAL";
        case SQL_INTEGER: return "INTEGER";
        case SQL_DOUBLE: return "DOUBLE";
        case SQL_DATE: return "DATE";
        case SQL_TIME: return "TIME";
        case SQL_TIMESTAMP: return "TIMESTAMP";
        case SQL_VARCHAR: return "VARCHAR";
        case SQL_BIT: return "BOOLEAN";
        default: return "DataType_" + std::to_string(type);
        }
    };
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID,
                          u"CXUnsupportedDataTypeConversion",
                          {simba_wstring(name(columnType)), simba_wstring(name(requested))});
}

/// Bytes `offset` .. `offset + maxSize` (all when maxSize is -1) of a value of `length` bytes:
/// how many to take; `more` tells whether some remain. An offset at or past the end takes none.
int64_t Slice(int64_t length, int64_t offset, int64_t maxSize, bool& more)
{
    // Example: length 10, offset 4 and maxSize 3 give remaining 6, taken 3 and more true. With
    // maxSize -1 all 6 are taken. Offset 12 leaves remaining 0, so taken is 0 and more is false.
    const int64_t remaining = offset < length ? length - offset : 0;
    const int64_t taken = maxSize >= 0 && maxSize < remaining ? maxSize : remaining;
    more = taken < remaining;
    return taken;
}

/// A datetime value keeps the service's text too: a character target formats it when it asks.
void KeepCellText(Support::SqlData& data, const cx::StringView& text)
{
    if (auto* own = dynamic_cast<CXDatetimeSqlData*>(&data))
        own->SetCellText(text.data(), text.size());
}

} // namespace

CXQueryResult::CXQueryResult(std::unique_ptr<cx::IResultSet> resultSet, bool outOfRangeError)
    : m_resultSet(std::move(resultSet)), m_formatter(std::make_shared<cx::TimestampFormatImpl>())
{
    CX_LOG_INFO(NS, CLS, "CXQueryResult", "Entering function");
    const cx::IResultSet& rows = *m_resultSet;
    // The six output formats come from the result itself and are set on the one formatter that
    // every column's extension shares.
    m_formatter->setFormats(rows.getTimestampOutputFormat(), rows.getTimestampLtzOutputFormat(),
                            rows.getTimestampNtzOutputFormat(), rows.getTimestampTzOutputFormat(),
                            rows.getDateOutputFormat(), rows.getTimeOutputFormat());
    InitializeColumns(outOfRangeError);
}

CXQueryResult::~CXQueryResult() = default;

void CXQueryResult::InitializeColumns(bool outOfRangeError)
{
    for (const cx::ColumnMetadata& column : m_resultSet->columns()) {
        CX_LOG_TRACE(NS, CLS, "InitializeColumns", "column name: %s, column name length: %lu", column.name.c_str(),
                     static_cast<unsigned long>(column.name.size()));
        std::unique_ptr<CXSqlTypeMetadata> metadata = ColumnType(column);
        CXColumnExtension& extension = metadata->Extension();
        extension.logicalType = column.logicalType;
        extension.scale = column.scale;
        extension.honorClientTimeZone = m_resultSet->honorClientTimeZoneForNtz();
        extension.sqlType = column.sqlType;
        extension.outOfRangeError = outOfRangeError;
        extension.formatter = m_formatter;
        // The pointer is taken before the metadata's ownership moves into the column. Moving the
        // unique_ptr leaves the object where it is, and columns are added in the service's order,
        // so the zero-based column number indexes both m_columns and m_extensions.
        m_extensions.push_back(&extension);
        m_columns.Add(std::make_unique<DSI::DSIResultSetColumn>(simba_wstring(column.name), std::move(metadata),
                                                                column.nullable ? DSI::NULLABLE : DSI::NO_NULLS));
    }
}

cx::IResultSet& CXQueryResult::Rows() const
{
    if (!m_resultSet)
        throw DSI::NoCurrentRowError();
    return *m_resultSet;
}

bool CXQueryResult::MoveToNextRow()
{
    if (!m_resultSet)
        return false;
    // m_rowIndex counts the rows moved to, for the trace; BulkFetch adds the rows it skips.
    ++m_rowIndex;
    CX_LOG_TRACE(NS, CLS, "MoveToNextRow", "row index: %lu", static_cast<unsigned long>(m_rowIndex));
    return m_resultSet->next();
}

void CXQueryResult::DoCloseCursor()
{
    // Afterwards MoveToNextRow returns false, GetRowCount returns 0 and IsBulkFetchEnabled returns
    // false, while cell reads go through Rows and throw.
    m_resultSet.reset();
}

uint64_t CXQueryResult::GetRowCount() const
{
    return m_resultSet ? m_resultSet->getRowCount() : 0;
}

bool CXQueryResult::IsBulkFetchEnabled(uint32_t) const
{
    return m_resultSet && m_resultSet->useBulkFetching();
}

bool CXQueryResult::RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    cx::IResultSet& rows = Rows();
    // The index is zero-based, so with 3 columns an index of 3 already fails, before the cell is
    // touched.
    if (column >= m_columns.GetColumnCount())
        throw ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, u"CXInvalidColumnIndex",
                             {simba_wstring(std::to_string(column))});
    // A NULL cell sets the value to null whatever type is requested, and nothing is left to read.
    if (rows.isNull(column)) {
        data.SetNull();
        return false;
    }
    const cx::StringView text = rows.getStringView(column);
    const CXColumnExtension& extension = *m_extensions[column];
    const auto columnType = static_cast<int16_t>(extension.sqlType);
    const int16_t requested = data.GetMetadata().GetSqlType();
    bool more = false;
    // The requested type picks the conversion of the cell's text. Only DATE, TIME and binary
    // requests check the column's own type; the others parse the text as it stands.
    switch (requested) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case CX_SQL_ARRAY:
    case CX_SQL_OBJECT:
    case CX_SQL_VARIANT: {
        const int64_t taken = Slice(text.size(), offset, maxSize, more);
        // The start is moved only when something is taken, so an offset at or past the end never
        // points beyond the text.
        data.SetBytes(text.data() + (taken > 0 ? offset : 0), static_cast<size_t>(taken));
        return more;
    }
    case SQL_NUMERIC:
    case SQL_DECIMAL: data.SetFixed(CellText::Decimal(text.data(), text.size())); return false;
    case SQL_INTEGER: data.SetFixed(Support::StringToInteger<int32_t>(text.data(), text.size())); return false;
    case SQL_SMALLINT: data.SetFixed(Support::StringToInteger<int16_t>(text.data(), text.size())); return false;
    case SQL_TINYINT: data.SetFixed(Support::StringToInteger<int8_t>(text.data(), text.size())); return false;
    case SQL_BIT: data.SetFixed(CellText::Boolean(text.data(), text.size())); return false;
    case SQL_BIGINT: data.SetFixed(CellText::BigInt(text.data(), text.size())); return false;
    case SQL_REAL:
        data.SetFixed(static_cast<float>(Support::NumberConverter::ConvertStringToFloatingPoint(text.data(), text.size())));
        return false;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        data.SetFixed(CellText::Double(text.data(), text.size()));
        return false;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        // A DATE request needs a DATE column. For example, a column of type SQL_TIMESTAMP read as
        // a date throws WrongKind naming TIMESTAMP and DATE.
        if (columnType != SQL_DATE)
            throw WrongKind(columnType, SQL_DATE);
        data.SetFixed(CellText::Date(text.data(), text.size()));
        KeepCellText(data, text);
        return false;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        if (columnType != SQL_TIME)
            throw WrongKind(columnType, SQL_TIME);
        data.SetFixed(CellText::Time(text.data(), text.size(), extension));
        KeepCellText(data, text);
        return false;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
    case CX_SQL_TIMESTAMP_LTZ:
    case CX_SQL_TIMESTAMP_TZ:
    case CX_SQL_TIMESTAMP_NTZ: {
        // Timestamp requests accept any column type. The column's extension, with its scale,
        // time-zone and out-of-range settings, goes along with the text.
        data.SetFixed(CellText::Timestamp(text.data(), text.size(), extension));
        KeepCellText(data, text);
        return false;
    }
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: {
        if (columnType != SQL_BINARY)
            throw WrongKind(columnType, SQL_BINARY);
        // The whole text's length is checked even when only a part is read.
        const auto bytes = static_cast<int64_t>(Support::DSITypeUtilities::HexBinaryLength(text.data(), text.size()));
        // Offsets and counts here are in bytes, and the text is read two characters per byte. For
        // example, if HexBinaryLength gives 3 for "0A1B2C", offset 1 with maxSize 1 decodes the
        // two characters "1B" and reports more.
        const int64_t taken = Slice(bytes, offset, maxSize, more);
        data.SetText(Support::DSITypeUtilities::HexStringToBinary(text.data() + 2 * (taken > 0 ? offset : 0),
                                                                  static_cast<size_t>(2 * taken)));
        return more;
    }
    default: CX_THROW_INCIDENT("CXAssertionFailure", "unsupported_data_type:" + std::to_string(requested));
    }
}

uint32_t CXQueryResult::BulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers)
{
    // The block starts with the next row, so a fetch at the end returns 0 without touching the
    // converters.
    if (!MoveToNextRow())
        return 0;
    cx::IResultSet& rows = *m_resultSet;
    // The result sets the block size, at most rowsetSize rows; 0 takes the single-row path below.
    const uint32_t block = rows.getBulkRowCount(rowsetSize);
    CX_LOG_TRACE(NS, CLS, "BulkFetch", "row count: %lu, old row count: %lu", static_cast<unsigned long>(block),
                 static_cast<unsigned long>(rowsetSize));
    if (block == 0) {
        // A current row outside any chunk: hand it over as a segment of one row of its own.
        for (ODBC::SqlToCBulkConverterWrapper* wrapper : wrappers) {
            const uint16_t column = wrapper->GetColumnNumber();
            // A null cell is passed as a null pointer with the CELL_NULL length. The cell and
            // segment live only for this loop pass, across the Convert call.
            Support::PointerLength cell{nullptr, static_cast<int32_t>(Support::CELL_NULL)};
            if (!rows.isNull(column)) {
                const cx::StringView text = rows.getStringView(column);
                cell = {text.data(), static_cast<int32_t>(text.size())};
            }
            const Support::PointerLengthSegment segment{{Support::SEGMENT_LAYOUT_POINTER_LENGTH, 1}, &cell};
            wrapper->Convert(&segment);
        }
        return 1;
    }
    for (ODBC::SqlToCBulkConverterWrapper* wrapper : wrappers) {
        const cx::ColumnSegmentPtr segment =
            rows.getColumnSegmentForBulk(wrapper->GetColumnNumber(), static_cast<int32_t>(block));
        wrapper->Convert(segment.get());
    }
    // The segments cover the current row and the block-1 rows after it, so skipping block-1 rows
    // leaves the last of them current. For example, with block 40 from row r, row r+39 is current
    // and the next fetch starts at r+40.
    m_rowIndex += block - 1;
    rows.skipRows(block - 1);
    return block;
}

} // namespace Caldrix
} // namespace Simba
