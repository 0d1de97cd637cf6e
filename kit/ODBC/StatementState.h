#pragma once
// Where a statement handle stands, which functions each state admits (HY010 for a function
// out of sequence, 24000 for a cursor that is or is not open), and the moves between states.
namespace Simba {
namespace ODBC {

enum class StatementState {
    Allocated,   // nothing prepared
    Prepared,    // prepared, not executed
    Executed,    // executed; the current result has no cursor (a row count)
    CursorOpen,  // a result set is current, no row fetched yet
    Fetching,    // a row of the result set is current
    // Data at execution: only SQLParamData (then SQLPutData), SQLCancel and the diagnostics.
    NeedData,    // the execution waits for SQLParamData to name the next parameter
    PuttingData, // a parameter is named; SQLPutData sends its value
};

enum class StatementFunction {
    Prepare,         // SQLPrepare, SQLExecDirect
    Execute,
    DescribeResult,  // SQLNumResultCols, SQLDescribeCol, SQLColAttribute
    NumParams,
    Fetch,
    GetData,
    RowCount,
    MoreResults,
    CloseCursor,
};

/// Throws the standard error when `function` may not be called in `state`.
void RequireState(StatementState state, StatementFunction function);

/// The state after an execution whose current result is or is not a result set.
inline StatementState AfterExecute(bool hasResultSet)
{
    return hasResultSet ? StatementState::CursorOpen : StatementState::Executed;
}

/// The state after the cursor is closed: prepared statements stay prepared.
inline StatementState AfterClose(bool prepared)
{
    return prepared ? StatementState::Prepared : StatementState::Allocated;
}

} // namespace ODBC
} // namespace Simba
