/*
 * Answers SQLColumns from the service's column listing held in m_source. The constructor narrows
 * catalog, schema and table from the restrictions. PassdownFilters then narrows them further, sets
 * the column pattern from the kit's filters and lets the connection context fill a catalog or
 * schema whose filter is null. GetMetadata reads each requested field from m_source's current
 * column.
 */
#include "DataEngine/Metadata/CXColumnsMetadataSource.h"

#include "Platform/support/Logger.h"
#include "Platform/values/StringUtils.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/TypeCodes.h"
#include "conversion/CXSqlTypes.h"

#include <sqlext.h>

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXColumnsMetadataSource";

using MetadataSupport::OutputInt;
using MetadataSupport::OutputSmall;
using MetadataSupport::OutputText;

bool HasOctetLength(int16_t type, const Support::SqlDataTypeUtilities& types)
{
    // These kinds report CHAR_OCTET_LENGTH; IsCXTextType adds the service's own text kinds to the
    // ODBC character and binary ones.
    return types.IsCharacterType(type) || types.IsWideCharacterType(type) || types.IsBinaryType(type) ||
           IsCXTextType(type);
}

} // namespace

CXColumnsMetadataSource::CXColumnsMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                                 CXConnection& connection, const simba_wstring& escapeChar,
                                                 const simba_wstring& quoteChar, bool filterAsIdentifier, bool isOdbc3)
    : CXShowMetadataSource(restrictions, connection), m_isOdbc3(isOdbc3)
{
    MetadataSupport::LogConstruction(CLS, restrictions, escapeChar, quoteChar, filterAsIdentifier);
    // Each restriction that is present is set before any filter, so a filter passed down later
    // replaces it.
    if (const auto catalog = MetadataSupport::Restriction(restrictions, DSI::DSI_CATALOG_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, CLS, CLS, "Catalog restriction for columns metadata source: %s", catalog->c_str());
        m_source.setCatalogName(*catalog);
    }
    if (const auto schema = MetadataSupport::Restriction(restrictions, DSI::DSI_SCHEMA_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, CLS, CLS, "Schema restriction for columns metadata source: %s", schema->c_str());
        m_source.setSchemaName(*schema);
    }
    if (const auto table = MetadataSupport::Restriction(restrictions, DSI::DSI_TABLE_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, CLS, CLS, "Table restriction for columns metadata source: %s", table->c_str());
        m_source.setTableName(*table);
    }
}

void CXColumnsMetadataSource::PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters)
{
    MetadataSupport::ConnectionContext context;
    for (const DSI::DSIMetadataFilter* filter : filters) {
        if (filter == nullptr)
            continue;
        const simba_wstring& value = filter->GetFilterValue();
        std::string name;
        switch (filter->GetColumnTag()) {
        case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
            // A null catalog filter only sets a flag for the connection context. A given catalog
            // goes down as it stands and is not unescaped as a pattern.
            if (value.IsNull()) {
                context.catalogNull = true;
            } else {
                CX_LOG_TRACE(NS, CLS, "PassdownFilters", "Catalog %s and pass it down.", value.GetAsUTF8().c_str());
                m_source.setCatalogName(value.GetAsUTF8());
            }
            break;
        case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
            if (value.IsNull()) {
                context.schemaNull = true;
            } else if (!cx::StringUtils::unescapePattern(value.GetAsUTF8(), name)) {
                CX_LOG_TRACE(NS, CLS, "PassdownFilters", "Stripped the schema argument to %s and pass it down.",
                             name.c_str());
                m_source.setSchemaName(name);
            }
            break;
        case DSI::DSI_TABLE_NAME_COLUMN_TAG:
            // A null table filter changes nothing; unlike a null catalog or schema, it sets no
            // context flag.
            if (!value.IsNull() && !cx::StringUtils::unescapePattern(value.GetAsUTF8(), name)) {
                CX_LOG_TRACE(NS, CLS, "PassdownFilters", "Stripped the table argument to %s and pass it down.",
                             name.c_str());
                m_source.setTableName(name);
            }
            break;
        case DSI::DSI_COLUMN_NAME_COLUMN_TAG:
            if (value.IsNull()) {
                // A null column filter asks for all columns with the pattern %; any other value is
                // kept as a pattern.
                m_source.setColumnPattern("%");
            } else {
                CX_LOG_TRACE(NS, CLS, "PassdownFilters", "Column pattern: %s is passed down.", value.GetAsUTF8().c_str());
                m_source.setColumnPattern(value.GetAsUTF8());
            }
            break;
        default: break;
        }
    }
    // This runs after every filter, so it sees both null flags and can still set the catalog or
    // schema through the two callbacks on m_source.
    context.Apply(
        m_session, [this](const std::string& database) { m_source.setCatalogName(database); },
        [this](const std::string& schema) { m_source.setSchemaName(schema); });
}

bool CXColumnsMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                          int64_t maxSize)
{
    // Every tag reads the same current column of m_source; offset and maxSize matter only for the
    // text fields.
    const cx::ColumnMetadata& column = m_source.column();
    const Support::SqlDataTypeUtilities& types = Support::TypeFactories::DataTypeUtilities();
    const int16_t type = static_cast<int16_t>(column.sqlType);
    const bool isNumber =
        types.IsApproximateNumericType(type) || types.IsExactNumericType(type) || types.IsIntegerType(type);
    switch (tag) {
    case DSI::DSI_CATALOG_NAME_COLUMN_TAG: return OutputText(m_source.getCatalogName(), data, offset, maxSize);
    case DSI::DSI_SCHEMA_NAME_COLUMN_TAG: return OutputText(m_source.getSchemaName(), data, offset, maxSize);
    case DSI::DSI_TABLE_NAME_COLUMN_TAG: return OutputText(m_source.getTableName(), data, offset, maxSize);
    case DSI::DSI_REMARKS_COLUMN_TAG: return OutputText(m_source.getRemarks(), data, offset, maxSize);
    case DSI::DSI_COLUMN_NAME_COLUMN_TAG: return OutputText(m_source.getColumnName(), data, offset, maxSize);
    case DSI::DSI_DATA_TYPE_COLUMN_TAG:
        // m_isOdbc3 picks SQL_OV_ODBC3 or SQL_OV_ODBC2 for the mapping of the type code.
        return OutputSmall(data, Support::PresentSqlType(type, m_isOdbc3 ? SQL_OV_ODBC3 : SQL_OV_ODBC2));
    case DSI::DSI_DATA_TYPE_NAME_COLUMN_TAG: return OutputText(column.typeName, data, offset, maxSize);
    case DSI::DSI_COLUMN_SIZE_COLUMN_TAG: return OutputInt(data, column.columnSize);
    case DSI::DSI_BUFFER_LENGTH_COLUMN_TAG: return OutputInt(data, column.byteLength);
    case DSI::DSI_DECIMAL_DIGITS_COLUMN_TAG: return OutputSmall(data, column.scale);
    case DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG:
        // NUM_PREC_RADIX is 10 for approximate, exact and integer types and null for all others,
        // for example a VARCHAR column.
        return OutputSmall(data, isNumber ? std::optional<int16_t>(10) : std::nullopt);
    case DSI::DSI_NULLABLE_COLUMN_TAG:
        return OutputSmall(data, static_cast<int16_t>(column.nullable ? SQL_NULLABLE : SQL_NO_NULLS));
    // COLUMN_DEFAULT is always the empty text, not null.
    case DSI::DSI_COLUMN_DEFAULT_COLUMN_TAG: return OutputText(std::string(), data, offset, maxSize);
    case DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG: return OutputSmall(data, MetadataSupport::VerboseType(type));
    case DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG: return OutputSmall(data, MetadataSupport::DatetimeSubcode(type));
    case DSI::DSI_CHAR_OCTET_LENGTH_COLUMN_TAG:
        // CHAR_OCTET_LENGTH is the byte length for the kinds HasOctetLength accepts and null
        // otherwise, while BUFFER_LENGTH reports the byte length for every column.
        return OutputInt(data, HasOctetLength(type, types) ? std::optional<int32_t>(column.byteLength) : std::nullopt);
    case DSI::DSI_ORDINAL_POSITION_COLUMN_TAG: return OutputInt(data, m_source.getOrdinalPosition());
    case DSI::DSI_IS_NULLABLE_COLUMN_TAG:
        // IS_NULLABLE is the text YES or NO, taken from the same flag that NULLABLE reports as a
        // code.
        return OutputText(column.nullable ? "YES" : "NO", data, offset, maxSize);
    case DSI::DSI_USER_DATA_TYPE_COLUMN_TAG: return OutputSmall(data, static_cast<int16_t>(0));
    // Any other tag goes to ColumnNotFound with this class's name.
    default: MetadataSupport::ColumnNotFound(CLS, tag);
    }
}

} // namespace Caldrix
} // namespace Simba
