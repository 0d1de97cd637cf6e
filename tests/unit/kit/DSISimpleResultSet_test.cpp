// The forward-only cursor of a simple result set.
#include "DSI/DSISimpleResultSet.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

namespace {

// A result set with no columns whose MoveToNextRow counts every call in `moves` and reports a row
// only for the first two.
class TwoRows : public Simba::DSI::DSISimpleResultSet {
public:
    const Simba::DSI::DSIResultSetColumns& GetSelectColumns() const override { return m_columns; }
    bool RetrieveData(uint16_t, Simba::Support::SqlData&, int64_t, int64_t) override { return false; }
    int moves = 0;

protected:
    // Calls 1 and 2 give true, and call 3 gives false (3 <= 2 fails).
    bool MoveToNextRow() override { return ++moves <= 2; }
    void DoCloseCursor() override {}

private:
    Simba::DSI::DSIResultSetColumns m_columns;
};

TEST(DSISimpleResultSet, MovesForwardUntilTheRowsEnd)
{
    TwoRows rows;
    EXPECT_TRUE(rows.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_TRUE(rows.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_FALSE(rows.Move(Simba::DSI::FETCH_NEXT, 0));
    EXPECT_EQ(rows.GetResultType(), Simba::DSI::RESULT_SET);
}

// Any direction but FETCH_NEXT throws HY106 before MoveToNextRow runs, so `moves` stays 0.
TEST(DSISimpleResultSet, OtherDirectionsAreOutOfRangeAndDoNotMove)
{
    TwoRows rows;
    for (auto direction : {Simba::DSI::FETCH_PRIOR, Simba::DSI::FETCH_FIRST, Simba::DSI::FETCH_ABSOLUTE}) {
        try {
            rows.Move(direction, 1);
            ADD_FAILURE() << "moved " << direction;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "HY106");
        }
    }
    EXPECT_EQ(rows.moves, 0);
}

} // namespace
