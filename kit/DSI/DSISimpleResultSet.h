#pragma once
// A forward-only result set a driver serves row by row: its columns, moving to the next row,
// and the data of one cell of the current row, in parts for long values.
#include "DSI/DSIResultSetColumns.h"
#include "DSI/IResults.h"
#include "TypeSystem/SqlData.h"

#include <cstdint>
#include <vector>

namespace Simba {
namespace ODBC {
class SqlToCBulkConverterWrapper;
} // namespace ODBC

namespace DSI {

enum FetchDirection { FETCH_NEXT = 1, FETCH_FIRST = 2, FETCH_LAST = 3, FETCH_PRIOR = 4, FETCH_ABSOLUTE = 5,
                      FETCH_RELATIVE = 6 };

class DSISimpleResultSet : public IResult {
public:
    ResultType GetResultType() const override { return RESULT_SET; }
    bool HasRowCount() const override { return false; }
    uint64_t GetRowCount() const override { return ROW_COUNT_UNKNOWN; }

    virtual const DSIResultSetColumns& GetSelectColumns() const = 0;

    /// Moves the cursor; false past the last row. Forward only: any other direction raises
    /// "ResultSetTraverseDirNotSupported".
    virtual bool Move(FetchDirection direction, int64_t offset);

    /// Fills `data` with the cell of the current row (zero-based column), starting at byte
    /// `offset` of the value and at most `maxSize` bytes (-1: all). True when more follows.
    virtual bool RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) = 0;

    void CloseCursor() { DoCloseCursor(); }

    // ---- Bulk fetch ----
    /// Moves to the next row and converts up to `rowsetSize` rows from it on, handing each
    /// wrapper (one per bound column) the segment of its column; the block's last row is then
    /// current. Returns the rows converted, 0 past the last row. The default asks DoBulkFetch.
    virtual uint32_t BulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers);
    /// Whether the ODBC layer may fetch rowsets of this size through BulkFetch.
    virtual bool IsBulkFetchEnabled(uint32_t /*rowsetSize*/) const { return false; }

protected:
    virtual bool MoveToNextRow() = 0;
    virtual void DoCloseCursor() = 0;
    /// The kit's bulk step; a set that enables bulk fetch overrides it or BulkFetch. The
    /// default raises "FuncNotSupported".
    virtual uint32_t DoBulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers);
};

} // namespace DSI
} // namespace Simba
