#pragma once
// SQLPrimaryKeys and SQLForeignKeys over the service's SHOW PRIMARY KEYS and SHOW EXPORTED KEYS.
// The names narrow the command as they stand (no pattern escapes); the foreign-key side of
// SQLForeignKeys is left to the kit's filters.
#include "DataEngine/Metadata/CXShowMetadataSource.h"
#include "Platform/result/MetadataSources.h"

namespace Simba {
namespace Caldrix {

/// What both key sources do with their restrictions and filters: the primary-key side's
/// catalog, schema and table name the command's scope.
void NarrowKeyScope(cx::KeyScope& scope, const DSI::MetadataRestrictions& restrictions);
void PassdownKeyFilters(const char* cls, cx::KeyScope& scope, cx::Connection& session,
                        const std::vector<DSI::DSIMetadataFilter*>& filters);

class CXPrimaryKeysMetadataSource : public CXShowMetadataSource<cx::PrimaryKeysMetadataSource> {
public:
    CXPrimaryKeysMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                                const simba_wstring& escapeChar, const simba_wstring& quoteChar,
                                bool filterAsIdentifier);
    void PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters) override;
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
};

class CXForeignKeysMetadataSource : public CXShowMetadataSource<cx::ForeignKeysMetadataSource> {
public:
    CXForeignKeysMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                                const simba_wstring& escapeChar, const simba_wstring& quoteChar,
                                bool filterAsIdentifier);
    void PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters) override;
    /// An update rule, delete rule or deferrability text the service names otherwise is NULL.
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
};

} // namespace Caldrix
} // namespace Simba
