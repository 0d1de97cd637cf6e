// The built-in tables of the test driver: the generated rows' values.
#include "TDBuiltinTables.h"

#include <gtest/gtest.h>

namespace {

using namespace Simba::TestDriver;
using Simba::Support::SqlData;

TEST(TDGeneratedRows, TimestampsFollowTheCalendar)
{
    // ts1 is 2020-01-01 00:00:00 plus the row number in seconds.
    struct Case {
        uint64_t row;
        int16_t year;
        uint16_t month, day, hour, minute, second;
    };
    const Case cases[] = {
        {0, 2020, 1, 1, 0, 0, 0},
        {59ull * 86400 + 3661, 2020, 2, 29, 1, 1, 1},           // leap day
        {366ull * 86400 - 1, 2020, 12, 31, 23, 59, 59},
        {366ull * 86400, 2021, 1, 1, 0, 0, 0},
    };
    const GeneratedRows rows(366ull * 86400 + 1);
    for (const Case& c : cases) {
        SqlData data(*rows.Columns()[8].Metadata());
        rows.Read(c.row, 8, data, 0, -1);
        const auto ts = data.GetFixed<Simba::Support::TDWTimestamp>();
        EXPECT_EQ(ts.year, c.year) << c.row;
        EXPECT_EQ(ts.month, c.month) << c.row;
        EXPECT_EQ(ts.day, c.day) << c.row;
        EXPECT_EQ(ts.hour, c.hour) << c.row;
        EXPECT_EQ(ts.minute, c.minute) << c.row;
        EXPECT_EQ(ts.second, c.second) << c.row;
    }
}

} // namespace
