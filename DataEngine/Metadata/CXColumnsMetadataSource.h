#pragma once
// SQLColumns over the service's SHOW COLUMNS: the standard columns of each row from the
// column's type description, the ordinal position counted per table.
#include "DataEngine/Metadata/CXShowMetadataSource.h"
#include "Platform/result/MetadataSources.h"

namespace Simba {
namespace Caldrix {

class CXColumnsMetadataSource : public CXShowMetadataSource<cx::ColumnsMetadataSource> {
public:
    /// `isOdbc3`: DATA_TYPE carries the date and time codes of the application's ODBC version.
    CXColumnsMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection,
                            const simba_wstring& escapeChar, const simba_wstring& quoteChar, bool filterAsIdentifier,
                            bool isOdbc3);
    /// The catalog name as given, exact schema and table names, and the column pattern.
    void PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters) override;
    bool GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;

private:
    bool m_isOdbc3;
};

} // namespace Caldrix
} // namespace Simba
