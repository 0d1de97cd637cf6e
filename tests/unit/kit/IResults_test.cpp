// The results list of an execution and the row-count result.
#include "DSI/IResults.h"

#include <gtest/gtest.h>

namespace {

using Simba::DSI::DSIRowCountResult;
using Simba::DSI::IResult;
using Simba::DSI::IResults;

// A list starts on its first result as soon as one is added. Past the last result,
// MoveToNextResult keeps returning false and the current result is null. Rewind returns to the
// first.
TEST(IResults, WalksEveryResultOnceAndRewinds)
{
    IResults results;
    EXPECT_EQ(results.GetCurrentResult(), nullptr);
    EXPECT_FALSE(results.MoveToNextResult());
    results.Add(std::make_unique<DSIRowCountResult>(3));
    results.Add(std::make_unique<DSIRowCountResult>(5));
    ASSERT_NE(results.GetCurrentResult(), nullptr);
    EXPECT_EQ(results.GetCurrentResult()->GetRowCount(), 3u);
    EXPECT_TRUE(results.MoveToNextResult());
    EXPECT_EQ(results.GetCurrentResult()->GetRowCount(), 5u);
    EXPECT_FALSE(results.MoveToNextResult());
    EXPECT_FALSE(results.MoveToNextResult());   // stays past the end
    EXPECT_EQ(results.GetCurrentResult(), nullptr);
    results.Rewind();
    EXPECT_EQ(results.GetCurrentResult()->GetRowCount(), 3u);
}

// Without a count the result reports ROW_COUNT_UNKNOWN; setting zero makes the count known, so
// zero is a real count and not the unknown mark.
TEST(IResults, RowCountMayBeUnknownAndSetLater)
{
    DSIRowCountResult result;
    EXPECT_FALSE(result.HasRowCount());
    EXPECT_EQ(result.GetRowCount(), IResult::ROW_COUNT_UNKNOWN);
    result.SetRowCount(0);
    EXPECT_TRUE(result.HasRowCount());
    EXPECT_EQ(result.GetRowCount(), 0u);
}

} // namespace
