#pragma once
// SQLTables: the catalog list, the schema list and the ordinary call (tables and views), each
// over one of the service's SHOW commands.
#include "DataEngine/Metadata/CXShowMetadataSource.h"
#include "Platform/result/MetadataSources.h"

#include <unordered_set>

namespace Simba {
namespace Caldrix {

class CXCatalogOnlyMetadataSource : public CXShowMetadataSource<cx::CatalogMetadataSource> {
public:
    CXCatalogOnlyMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                                const simba_wstring& escapeChar, const simba_wstring& quoteChar, bool filterAsIdentifier);
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
};

class CXSchemaOnlyMetadataSource : public CXShowMetadataSource<cx::SchemaMetadataSource> {
public:
    /// The catalog restriction names the database whose schemas are listed.
    CXSchemaOnlyMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                               const simba_wstring& escapeChar, const simba_wstring& quoteChar, bool filterAsIdentifier);
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
};

class CXTablesMetadataSource : public CXShowMetadataSource<cx::TableMetadataSource> {
public:
    CXTablesMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                           const simba_wstring& escapeChar, const simba_wstring& quoteChar, bool filterAsIdentifier);
    /// Exact catalog and schema names and the table pattern narrow the command; the table-type
    /// list chooses it and is taken over (removed from the list).
    void PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters) override;
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;

    /// The table types of an SQLTables type list: blanks, then single and then double quotes
    /// trimmed from each comma-separated piece; null or "%" is TABLE and VIEW.
    static std::unordered_set<std::string> ParseTableTypes(const simba_wstring& list);
};

} // namespace Caldrix
} // namespace Simba
