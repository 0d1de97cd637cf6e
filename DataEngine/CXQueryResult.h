#pragma once
// The rows of a statement that returns them, as the kit reads them: the columns described from
// the service's column metadata (with the driver's own types where the session enables them),
// one row after the other, each cell turned into the kit's value of the column's type, and
// blocks of rows handed to the bulk converters when bulk fetching is on.
#include "DSI/DSIResultSetColumns.h"
#include "DSI/DSISimpleResultSet.h"
#include "Platform/result/ResultSet.h"
#include "Platform/values/TimestampFormatImpl.h"

#include <cstdint>
#include <memory>

namespace Simba {
namespace Caldrix {

struct CXColumnExtension;

class CXQueryResult : public DSI::DSISimpleResultSet {
public:
    /// `outOfRangeError`: the session's OUT_OF_RANGE_TIMESTAMP_EXCEPTION setting.
    CXQueryResult(std::unique_ptr<cx::IResultSet> resultSet, bool outOfRangeError);
    ~CXQueryResult() override;

    const DSI::DSIResultSetColumns& GetSelectColumns() const override { return m_columns; }
    /// The zero-based column's cell of the current row, from byte `offset` (character and
    /// binary values) and at most `maxSize` bytes (-1: all); true when more of it remains.
    bool RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
    /// Up to `rowsetSize` rows from the next one on, never across a chunk; the block's last row
    /// is current afterwards.
    uint32_t BulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers) override;
    /// The result's ODBC_USE_BULK_FETCHING.
    bool IsBulkFetchEnabled(uint32_t rowsetSize) const override;

    /// The rows the service says the result has.
    bool HasRowCount() const override { return true; }
    uint64_t GetRowCount() const override;

protected:
    bool MoveToNextRow() override;
    /// Releases the rows (and stops their downloads); the columns stay.
    void DoCloseCursor() override;

private:
    void InitializeColumns(bool outOfRangeError);
    cx::IResultSet& Rows() const;

    std::unique_ptr<cx::IResultSet> m_resultSet;
    std::shared_ptr<cx::TimestampFormatImpl> m_formatter;
    DSI::DSIResultSetColumns m_columns;
    /// What each column's metadata carries for reading its cells, by column.
    std::vector<const CXColumnExtension*> m_extensions;
    uint64_t m_rowIndex = 0;
};

} // namespace Caldrix
} // namespace Simba
