// Parameter descriptions, parameter sets and their statuses as an executor sees them.
#include "DSI/Parameters.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

#include <sql.h>

namespace {

using namespace Simba::DSI;

// ParameterManager(2) holds descriptions 1 and 2. Get returns a reference that can be written, and
// an untouched description reports SQL_UNKNOWN_TYPE. The numbers 0 and 3 lie outside 1..2 and
// raise ErrorException with SQLSTATE 07009.
TEST(Parameters, DescriptionsAreNumberedFromOne)
{
    ParameterManager manager(2);
    manager.Get(2).sqlType = SQL_INTEGER;
    EXPECT_EQ(manager.Get(2).sqlType, SQL_INTEGER);
    EXPECT_EQ(manager.Get(1).sqlType, SQL_UNKNOWN_TYPE);
    for (uint16_t number : {0, 3}) {
        try {
            manager.Get(number);
            ADD_FAILURE() << number;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), "07009") << number;
        }
    }
}

// A ParameterSource built around SqlData that has never been given a value reports null. Its SQL
// type comes from the metadata the data was created with. After SetFixed, the same kind of source
// is non-null and hands back the stored value through GetInputData.
TEST(Parameters, SourcesCarryTheBoundTypeAndNull)
{
    auto value = std::make_unique<Simba::Support::SqlData>(
        *Simba::Support::SqlTypeMetadataFactory::CreateStandard(SQL_INTEGER, false));
    ParameterSource nullSource(1, std::move(value));
    EXPECT_TRUE(nullSource.IsNull());
    EXPECT_EQ(nullSource.GetSQLType(), SQL_INTEGER);

    auto number = std::make_unique<Simba::Support::SqlData>(
        *Simba::Support::SqlTypeMetadataFactory::CreateStandard(SQL_INTEGER, false));
    number->SetFixed<int32_t>(42);
    ParameterSource source(2, std::move(number));
    EXPECT_FALSE(source.IsNull());
    EXPECT_EQ(source.GetInputData().GetFixed<int32_t>(), 42);
}

// Over three sets, Next returns a non-null set three times, then nullptr, and Reset starts again
// from the first set. A status set of size 2 has indices 0 and 1, both starting as
// PARAM_SET_UNUSED. Index 2 throws std::out_of_range.
TEST(Parameters, IteratorWalksEverySetOnceAndStatusesStartUnused)
{
    ParameterSetIterator sets(std::vector<ParameterSet>(3));
    EXPECT_EQ(sets.GetNumberOfSets(), 3u);
    int seen = 0;
    while (sets.Next())
        ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(sets.Next(), nullptr);
    sets.Reset();
    EXPECT_NE(sets.Next(), nullptr);

    ParameterSetStatusSet statuses(2);
    EXPECT_EQ(statuses.Get(0), PARAM_SET_UNUSED);
    statuses.Set(1, PARAM_SET_SUCCESS);
    EXPECT_EQ(statuses.Get(1), PARAM_SET_SUCCESS);
    EXPECT_THROW(statuses.Set(2, PARAM_SET_SUCCESS), std::out_of_range);
}

} // namespace
