#pragma once
// A forward-only result set a driver serves row by row: its columns, moving to the next row,
// and the data of one cell of the current row, in parts for long values.
#include "DSI/DSIResultSetColumns.h"
#include "DSI/IResults.h"
#include "TypeSystem/SqlData.h"

#include <cstdint>

namespace Simba {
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

protected:
    virtual bool MoveToNextRow() = 0;
    virtual void DoCloseCursor() = 0;
};

} // namespace DSI
} // namespace Simba
