#pragma once
// The cursor over a statement's current result set: describes its columns into the IRD when
// opened, fetches rowsets into the ARD's bindings (value by value, or whole column segments
// through the connection's bulk converters), serves SQLGetData on the current row, and closes
// the driver's cursor when it goes.
#include "Conversion/SqlToCConverter.h"
#include "DSI/DSISimpleResultSet.h"
#include "ODBC/ColumnBinding.h"
#include "ODBC/SqlToCBulkConverterWrapper.h"
#include "Support/ErrorException.h"
#include "TypeSystem/SqlData.h"

#include <sql.h>

#include <memory>
#include <vector>

namespace Simba {
namespace ODBC {

class StatementHandle;

class ResultCursor {
public:
    /// Fills the statement's IRD from the set's columns.
    ResultCursor(StatementHandle& statement, DSI::DSISimpleResultSet& resultSet);
    /// Closes the driver's cursor (DoCloseCursor).
    ~ResultCursor();
    ResultCursor(const ResultCursor&) = delete;
    ResultCursor& operator=(const ResultCursor&) = delete;

    const DSI::DSIResultSetColumns& Columns() const { return m_resultSet.GetSelectColumns(); }

    /// Fetches the next rowset (`rowsetSize` rows, within SQL_ATTR_MAX_ROWS) into the bound
    /// columns. Writes the rows fetched and one status per row of the rowset where the pointers
    /// are not null. SQL_NO_DATA past the last row; row errors and warnings are diagnostics
    /// with their row number.
    SQLRETURN Fetch(SQLULEN rowsetSize, SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus);
    /// The size of the last rowset asked for: above 1 it is a block cursor.
    SQLULEN RowsetSize() const { return m_rowsetSize; }

    /// SQLGetData on the current row: `column` is 1-based; text and binary values come in
    /// parts on repeated calls, then SQL_NO_DATA.
    SQLRETURN GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                      SQLLEN* lengthOrIndicator);

private:
    /// A converter into one C type for one column, kept while the type stays the same.
    struct Target {
        SQLSMALLINT cType = 0;
        SQLSMALLINT precision = 0;
        SQLSMALLINT scale = 0;
        std::unique_ptr<Support::SqlCTypeMetadata> metadata;
        std::unique_ptr<Support::SqlToCConverter> converter;
    };
    struct Bound {
        ColumnBinding binding;
        const Target* target;
        SQLLEN bufferLength;
    };

    /// The cached target of a column for a C type (SQL_C_DEFAULT resolved here).
    const Target& TargetFor(uint16_t column, SQLSMALLINT cType, SQLSMALLINT precision, SQLSMALLINT scale);
    /// The ARD's bound columns of this result.
    void CollectBindings();
    bool PrepareBulk(SQLULEN rowsetSize);
    SQLULEN FetchValueByValue(SQLULEN limit);
    SQLULEN FetchInBulk(SQLULEN limit);
    void ConvertCell(const Bound& bound, SQLULEN row);
    /// Records a problem of one row and column: a diagnostic with both numbers and the row's status.
    void RowProblem(SQLULEN row, uint16_t column, Support::ErrorException problem);
    Support::SqlData& Cell(uint16_t column);

    StatementHandle& m_statement;
    DSI::DSISimpleResultSet& m_resultSet;
    std::vector<std::unique_ptr<Support::SqlData>> m_cells;   // one reused value per column
    std::vector<std::vector<std::unique_ptr<Target>>> m_targets;  // per column, by C type; stable addresses
    std::vector<Bound> m_bound;
    std::vector<SQLUSMALLINT> m_status;
    bool m_atEnd = false;
    SQLULEN m_rowsetSize = 1;
    SQLULEN m_rowsDelivered = 0;

    // Bulk fetch: one wrapper per bound column while the bindings keep their types.
    std::vector<std::unique_ptr<SqlToCBulkConverterWrapper>> m_wrappers;
    std::vector<SqlToCBulkConverterWrapper*> m_wrapperList;
    std::vector<const Target*> m_wrapperTargets;
    bool m_wrappersComplete = false;
    bool m_bulkOff = false;

    // SQLGetData: the column being read in parts and where it stands.
    SQLUSMALLINT m_getDataColumn = 0;
    Support::RetrievalState m_getDataState;
};

/// The kit's error of a result-column function (a kit message key, a diagnostic state).
Support::ErrorException ResultError(Support::DiagState state, const char16_t* key,
                                    std::vector<simba_wstring> parameters = {});

} // namespace ODBC
} // namespace Simba
