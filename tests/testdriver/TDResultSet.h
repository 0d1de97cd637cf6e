#pragma once
// The test driver's result set: a forward-only cursor over a source of rows, stored or computed.
#include "DSI/DSISimpleResultSet.h"
#include "TDTable.h"

#include <memory>

namespace Simba {
namespace TestDriver {

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const std::vector<ColumnSpec>& Columns() const = 0;
    virtual uint64_t RowCount() const = 0;
    /// Fills data with one cell (zero-based row and column), as RetrieveData does.
    virtual bool Read(uint64_t row, uint16_t column, Support::SqlData& data, int64_t offset,
                      int64_t maxSize) const = 0;
};

/// The rows of a table snapshot.
class StoredRows : public RowSource {
public:
    explicit StoredRows(std::shared_ptr<const TableData> table) : m_table(std::move(table)) {}
    const std::vector<ColumnSpec>& Columns() const override { return m_table->columns; }
    uint64_t RowCount() const override { return m_table->rows.size(); }
    bool Read(uint64_t row, uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) const override
    {
        return WriteCell(data, m_table->rows[row][column], offset, maxSize);
    }

private:
    std::shared_ptr<const TableData> m_table;
};

class TDResultSet : public DSI::DSISimpleResultSet {
public:
    explicit TDResultSet(std::shared_ptr<const RowSource> source);

    const DSI::DSIResultSetColumns& GetSelectColumns() const override { return m_columns; }
    /// Throws 24000 before the first row, after the last and once the cursor is closed, and
    /// 07009 for a column outside the set.
    bool RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) override;

    bool IsClosed() const { return m_closed; }

protected:
    bool MoveToNextRow() override;
    void DoCloseCursor() override { m_closed = true; }

private:
    std::shared_ptr<const RowSource> m_source;
    DSI::DSIResultSetColumns m_columns;
    uint64_t m_next = 0;       // the row the next move goes to
    bool m_onRow = false;
    bool m_closed = false;
};

} // namespace TestDriver
} // namespace Simba
