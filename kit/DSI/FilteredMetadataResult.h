#pragma once
// A catalog function's result set over a driver's metadata source: the function's standard
// columns (ODBC 2 or 3 names), the filters handed down to the source before the first row,
// and the rows that fail a remaining filter skipped. Owns the source and the filters.
#include "DSI/DSIMetadataFilter.h"
#include "DSI/DSIMetadataSource.h"
#include "DSI/DSISimpleResultSet.h"
#include "DSI/MetadataColumns.h"

#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

class FilteredMetadataResult : public DSISimpleResultSet {
public:
    /// Throws InvalidArgumentException for a null source.
    FilteredMetadataResult(MetadataSourceId id, std::unique_ptr<DSIMetadataSource> source, MetadataFilterList filters,
                           bool isOdbc3);

    const DSIResultSetColumns& GetSelectColumns() const override { return *m_columns; }
    /// The value of the current row's column (zero-based) from the source, by the column's tag.
    bool RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) override;

    /// The filters the source left to the kit.
    const std::vector<DSIMetadataFilter*>& GetFilters() const { return m_filters.Raw(); }

protected:
    bool MoveToNextRow() override;
    void DoCloseCursor() override;

private:
    bool RowPasses();
    bool FilterPasses(const DSIMetadataFilter& filter);
    /// Whether the source delivers the column; the SQLTables enumerations deliver one, the other
    /// columns of their rows are NULL.
    bool Delivers(MetadataColumnTag tag) const;

    MetadataSourceId m_id;
    std::unique_ptr<DSIMetadataSource> m_source;
    MetadataFilterList m_filters;
    std::vector<MetadataColumn> m_schema;
    std::unique_ptr<DSIResultSetColumns> m_columns;
    bool m_filtersPassedDown = false;
    bool m_onRow = false;
    bool m_atEnd = false;
};

} // namespace DSI
} // namespace Simba
