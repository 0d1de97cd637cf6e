/*
 * Holds the narrowing and field mapping for two metadata sources, one for primary keys and one for
 * foreign keys. Each constructor logs and then narrows m_source's key scope from the primary-key
 * catalog, schema and table restrictions. PassdownFilters narrows that same scope from the kit's
 * filters and the connection context. GetMetadata maps each requested tag to a field of m_source's
 * current row. Key sequences go through KeySequence, which raises an incident rather than wrap a
 * value that a SMALLINT cannot hold.
 */
#include "DataEngine/Metadata/CXKeysMetadataSources.h"

#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"

#include <limits>

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const PK_CLS = "CXPrimaryKeysMetadataSource";
const char* const FK_CLS = "CXForeignKeysMetadataSource";

using MetadataSupport::OutputSmall;
using MetadataSupport::OutputText;

/// KEY_SEQ is a SMALLINT; a sequence beyond it is the service's fault, not a value to wrap.
int16_t KeySequence(int32_t sequence)
{
    // Example: 5 passes as 5, while 40000 is above 32767 and raises the incident.
    if (sequence < std::numeric_limits<int16_t>::min() || sequence > std::numeric_limits<int16_t>::max())
        CX_THROW_INCIDENT("CXAssertionFailure", "key_sequence_out_of_range");
    return static_cast<int16_t>(sequence);
}

} // namespace

// Only the primary-key side's restrictions are read, for both sources; a foreign-key table
// restriction leaves the scope's table unchanged.
void NarrowKeyScope(cx::KeyScope& scope, const DSI::MetadataRestrictions& restrictions)
{
    if (const auto catalog = MetadataSupport::Restriction(restrictions, DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG))
        scope.database = *catalog;
    if (const auto schema = MetadataSupport::Restriction(restrictions, DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG))
        scope.schema = *schema;
    if (const auto table = MetadataSupport::Restriction(restrictions, DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG))
        scope.table = *table;
}

void PassdownKeyFilters(const char* cls, cx::KeyScope& scope, cx::Connection& session,
                        const std::vector<DSI::DSIMetadataFilter*>& filters)
{
    MetadataSupport::ConnectionContext context;
    for (const DSI::DSIMetadataFilter* filter : filters) {
        if (filter == nullptr)
            continue;
        const DSI::MetadataColumnTag tag = filter->GetColumnTag();
        const simba_wstring& value = filter->GetFilterValue();
        // target stays null for the foreign-key tags, so those tags are logged but never stored.
        std::string* target = nullptr;
        const char* line = nullptr;
        switch (tag) {
        case DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG:
            // The flag is assigned, not only set, so a later non-null catalog filter clears a flag
            // set by an earlier null one.
            context.catalogNull = value.IsNull();
            target = &scope.database;
            line = "Primary Key Database: ";
            break;
        case DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG:
            context.schemaNull = value.IsNull();
            target = &scope.schema;
            line = "Primary Key Schema: ";
            break;
        case DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG:
            target = &scope.table;
            line = "Primary Key Table: ";
            break;
        // The foreign-key side narrows nothing: the kit's filters test those columns.
        case DSI::DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG: line = "Foreign Key Database: "; break;
        case DSI::DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG: line = "Foreign Key Schema: "; break;
        case DSI::DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG: line = "Foreign Key Table: "; break;
        // Any other tag is logged and skipped before the null test, so it is neither logged as a
        // value nor stored.
        default:
            CX_LOG_TRACE(NS, cls, "PassdownFilters", "Unsupported Tag: %d", static_cast<int>(tag));
            continue;
        }
        // A null value leaves its scope field as it was; for catalog and schema, the flag above
        // has already recorded the null.
        if (value.IsNull())
            continue;
        CX_LOG_TRACE(NS, cls, "PassdownFilters", "%s%s", line, value.GetAsUTF8().c_str());
        // For example, a primary-key table filter "ORDERS" sets scope.table to ORDERS, replacing
        // any restriction.
        if (target != nullptr)
            *target = value.GetAsUTF8();
    }
    // The context is applied after all filters, with both null flags known. Its callbacks log and
    // overwrite the scope's database or schema.
    context.Apply(
        session,
        [&](const std::string& database) {
            CX_LOG_TRACE(NS, cls, "PassdownFilters",
                         "CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX. Changing the target database: %s",
                         database.c_str());
            scope.database = database;
        },
        [&](const std::string& schema) {
            CX_LOG_TRACE(NS, cls, "PassdownFilters",
                         "CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX. Changing the target schema: %s", schema.c_str());
            scope.schema = schema;
        });
}

CXPrimaryKeysMetadataSource::CXPrimaryKeysMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                                         CXConnection& connection, const simba_wstring& escapeChar,
                                                         const simba_wstring& quoteChar, bool filterAsIdentifier)
    : CXShowMetadataSource(restrictions, connection)
{
    MetadataSupport::LogConstruction(PK_CLS, restrictions, escapeChar, quoteChar, filterAsIdentifier);
    // This narrows the scope object that m_source holds, the same one PassdownFilters changes
    // later.
    NarrowKeyScope(m_source.scope(), restrictions);
}

void CXPrimaryKeysMetadataSource::PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters)
{
    // Both sources pass the same kind of scope and session and differ only in the class name their
    // trace lines carry.
    PassdownKeyFilters(PK_CLS, m_source.scope(), m_session, filters);
}

bool CXPrimaryKeysMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                              int64_t maxSize)
{
    // Each tag reads the current primary-key row; offset and maxSize apply only to the text
    // fields.
    switch (tag) {
    case DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG:
        return OutputText(m_source.getCatalogName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG: return OutputText(m_source.getSchemaName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG: return OutputText(m_source.getTableName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG: return OutputText(m_source.getColumnName(), data, offset, maxSize);
    case DSI::DSI_KEY_SEQ_COLUMN_TAG: return OutputSmall(data, KeySequence(m_source.getKeySequence()));
    case DSI::DSI_PRIMARY_KEY_NAME_COLUMN_TAG: return OutputText(m_source.getPKName(), data, offset, maxSize);
    // Any other tag, including the foreign-key ones, goes to ColumnNotFound.
    default: MetadataSupport::ColumnNotFound(PK_CLS, tag);
    }
}

CXForeignKeysMetadataSource::CXForeignKeysMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                                         CXConnection& connection, const simba_wstring& escapeChar,
                                                         const simba_wstring& quoteChar, bool filterAsIdentifier)
    : CXShowMetadataSource(restrictions, connection)
{
    MetadataSupport::LogConstruction(FK_CLS, restrictions, escapeChar, quoteChar, filterAsIdentifier);
    NarrowKeyScope(m_source.scope(), restrictions);
}

void CXForeignKeysMetadataSource::PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters)
{
    PassdownKeyFilters(FK_CLS, m_source.scope(), m_session, filters);
}

bool CXForeignKeysMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                              int64_t maxSize)
{
    // Foreign-key rows carry both sides: the referenced primary key's names and the referencing
    // foreign key's names.
    switch (tag) {
    case DSI::DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG:
        return OutputText(m_source.getPKCatalogName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG:
        return OutputText(m_source.getPKSchemaName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG: return OutputText(m_source.getPKTableName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG:
        return OutputText(m_source.getPKColumnName(), data, offset, maxSize);
    case DSI::DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG:
        return OutputText(m_source.getFKCatalogName(), data, offset, maxSize);
    case DSI::DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG:
        return OutputText(m_source.getFKSchemaName(), data, offset, maxSize);
    case DSI::DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG: return OutputText(m_source.getFKTableName(), data, offset, maxSize);
    case DSI::DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG:
        return OutputText(m_source.getFKColumnName(), data, offset, maxSize);
    // KEY_SEQ goes through the same range check as in the primary-key rows.
    case DSI::DSI_KEY_SEQ_COLUMN_TAG: return OutputSmall(data, KeySequence(m_source.getKeySequence()));
    // The update rule, delete rule and deferrability are passed on as m_source returns them, with
    // no mapping.
    case DSI::DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG: return OutputSmall(data, m_source.getUpdateRule());
    case DSI::DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG: return OutputSmall(data, m_source.getDeleteRule());
    case DSI::DSI_FOREIGN_KEY_NAME_COLUMN_TAG: return OutputText(m_source.getFKName(), data, offset, maxSize);
    case DSI::DSI_PRIMARY_KEY_NAME_COLUMN_TAG: return OutputText(m_source.getPKName(), data, offset, maxSize);
    case DSI::DSI_DEFERRABILITY_COLUMN_TAG: return OutputSmall(data, m_source.getDeferrability());
    // An unlisted tag goes to ColumnNotFound under FK_CLS.
    default: MetadataSupport::ColumnNotFound(FK_CLS, tag);
    }
}

} // namespace Caldrix
} // namespace Simba
