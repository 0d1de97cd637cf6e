// Which statement functions each state admits, and the SQLSTATE of those it does not.
#include "ODBC/StatementState.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Simba::ODBC::RequireState;
using S = Simba::ODBC::StatementState;
using F = Simba::ODBC::StatementFunction;

/// "" when allowed, else the SQLSTATE raised.
std::string Outcome(S state, F function)
{
    // Only ErrorException is caught, so any other exception escapes Outcome and fails the calling
    // test.
    try {
        RequireState(state, function);
        return "";
    } catch (const Simba::Support::ErrorException& error) {
        return error.GetSqlState();
    }
}

// One table row pairing a state and a function with the string Outcome should return for them.
struct Case {
    S state;
    F function;
    const char* expected;
};

// The table checks chosen pairs rather than every combination; for example, Fetch gives "24000"
// after Executed but "HY010" after Prepared.
TEST(StatementState, EachFunctionInEachState)
{
    const Case cases[] = {
        {S::Allocated, F::Prepare, ""},          {S::Fetching, F::Prepare, "24000"},
        {S::CursorOpen, F::Prepare, "24000"},    {S::Executed, F::Prepare, ""},
        {S::Allocated, F::Execute, "HY010"},     {S::Prepared, F::Execute, ""},
        {S::Executed, F::Execute, ""},           {S::CursorOpen, F::Execute, "24000"},
        {S::Allocated, F::DescribeResult, "HY010"}, {S::Prepared, F::DescribeResult, ""},
        {S::Fetching, F::DescribeResult, ""},    {S::Allocated, F::NumParams, "HY010"},
        {S::Allocated, F::Fetch, "HY010"},       {S::Prepared, F::Fetch, "HY010"},
        {S::Executed, F::Fetch, "24000"},        {S::CursorOpen, F::Fetch, ""},
        {S::Fetching, F::Fetch, ""},             {S::Prepared, F::GetData, "HY010"},
        {S::CursorOpen, F::GetData, "24000"},    {S::Executed, F::GetData, "24000"},
        {S::Fetching, F::GetData, ""},           {S::Allocated, F::RowCount, "HY010"},
        {S::Prepared, F::RowCount, "HY010"},     {S::Executed, F::RowCount, ""},
        {S::Fetching, F::RowCount, ""},          {S::Prepared, F::MoreResults, "HY010"},
        {S::Executed, F::MoreResults, ""},       {S::Allocated, F::CloseCursor, "24000"},
        {S::Executed, F::CloseCursor, "24000"},  {S::CursorOpen, F::CloseCursor, ""},
        {S::Fetching, F::CloseCursor, ""},
    };
    // EXPECT_EQ keeps the loop going, so every failing row is reported, and the casts print each
    // enum as a number to identify the row.
    for (const Case& c : cases)
        EXPECT_EQ(Outcome(c.state, c.function), c.expected)
            << "state " << static_cast<int>(c.state) << " function " << static_cast<int>(c.function);
}

// AfterClose(true) must yield a state where Execute passes and AfterClose(false) one where it
// raises "HY010"; AfterExecute(true) must yield CursorOpen and AfterExecute(false) Executed.
TEST(StatementState, ClosingKeepsAPreparedStatementReadyToRunAgain)
{
    // The states from AfterClose are judged only by how Execute behaves in them, not compared with
    // a named state.
    EXPECT_EQ(Outcome(Simba::ODBC::AfterClose(true), F::Execute), "");
    EXPECT_EQ(Outcome(Simba::ODBC::AfterClose(false), F::Execute), "HY010");
    EXPECT_EQ(Simba::ODBC::AfterExecute(true), S::CursorOpen);
    EXPECT_EQ(Simba::ODBC::AfterExecute(false), S::Executed);
}


TEST(StatementState, DataAtExecutionAdmitsNoOtherStatementFunction)
{
    // Both NeedData and PuttingData must reject each of the nine listed functions with "HY010".
    for (S state : {S::NeedData, S::PuttingData})
        for (F function : {F::Prepare, F::Execute, F::DescribeResult, F::NumParams, F::Fetch, F::GetData, F::RowCount,
                           F::MoreResults, F::CloseCursor})
            EXPECT_EQ(Outcome(state, function), "HY010")
                << "state " << static_cast<int>(state) << " function " << static_cast<int>(function);
}

} // namespace
