/*
 * Decides whether a statement function may run in the statement's current state, and throws the
 * matching diagnostic when it may not. Judge maps a state and function to a verdict. RequireState
 * turns that verdict into a function sequence error or one of two invalid-cursor-state errors.
 */
#include "ODBC/StatementState.h"

#include "Support/ErrorException.h"

namespace Simba {
namespace ODBC {

namespace {

enum class Verdict { Allowed, SequenceError, CursorOpenError, NoCursorError };

Verdict Judge(StatementState state, StatementFunction function)
{
    using S = StatementState;
    using F = StatementFunction;
    // A cursor counts as open both before and after the first fetch.
    const bool cursor = state == S::CursorOpen || state == S::Fetching;
    // During data at execution, every function in this enumeration is out of sequence.
    if (state == S::NeedData || state == S::PuttingData)
        return Verdict::SequenceError;
    switch (function) {
    case F::Prepare: return cursor ? Verdict::CursorOpenError : Verdict::Allowed;
    case F::Execute:
        if (state == S::Allocated)
            return Verdict::SequenceError;
        return cursor ? Verdict::CursorOpenError : Verdict::Allowed;
    case F::DescribeResult:
    case F::NumParams: return state == S::Allocated ? Verdict::SequenceError : Verdict::Allowed;
    case F::Fetch:
    case F::RowCount:
    case F::MoreResults:
        if (state == S::Allocated || state == S::Prepared)
            return Verdict::SequenceError;
        // RowCount and MoreResults are allowed in Executed, CursorOpen and Fetching, while Fetch
        // needs a cursor; for example, Fetch in Executed gives NoCursorError.
        return function != F::Fetch || cursor ? Verdict::Allowed : Verdict::NoCursorError;
    case F::GetData:
        if (state == S::Allocated || state == S::Prepared)
            return Verdict::SequenceError;
        // GetData needs a fetched row, so it is rejected in CursorOpen as well.
        return state == S::Fetching ? Verdict::Allowed : Verdict::NoCursorError;
    case F::CloseCursor: return cursor ? Verdict::Allowed : Verdict::NoCursorError;
    }
    // Reached only for a value outside the listed functions.
    return Verdict::SequenceError;
}

} // namespace

void RequireState(StatementState state, StatementFunction function)
{
    switch (Judge(state, function)) {
    case Verdict::Allowed: return;
    case Verdict::SequenceError:
        throw Support::ErrorException(Support::DIAG_FUNC_SEQ_ERR, Support::KIT_COMPONENT_ID, u"FuncSeqErr");
    case Verdict::CursorOpenError:
        throw Support::ErrorException(Support::DIAG_INVALID_CURSOR_STATE, Support::KIT_COMPONENT_ID,
                                      u"CursorAlreadyOpen");
    case Verdict::NoCursorError:
        throw Support::ErrorException(Support::DIAG_INVALID_CURSOR_STATE, Support::KIT_COMPONENT_ID,
                                      u"InvalidCursorState");
    }
}

} // namespace ODBC
} // namespace Simba
