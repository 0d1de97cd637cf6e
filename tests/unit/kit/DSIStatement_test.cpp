// A statement's standard properties and the driver's custom-attribute defaults.
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIStatement.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

namespace {

// A statement with a null connection whose CreateDataEngine returns nullptr, enough to test the
// base class defaults.
class BareStatement : public Simba::DSI::DSIStatement {
public:
    BareStatement() : DSIStatement(nullptr) {}
    std::unique_ptr<Simba::DSI::DSIDataEngine> CreateDataEngine() override { return nullptr; }
};

// A timeout of 0 means no limit. SetProperty replaces the stored value, and an unknown id such as
// 9999 gives nullptr.
TEST(DSIStatement, QueryTimeoutStartsUnlimitedAndPropertiesAreCopies)
{
    BareStatement statement;
    auto timeout = statement.GetProperty(Simba::DSI::DSI_STMT_QUERY_TIMEOUT);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->GetNativeUIntValue(), 0u);
    statement.SetProperty(Simba::DSI::DSI_STMT_QUERY_TIMEOUT, Simba::Support::AttributeData::MakeNativeUIntType(30));
    EXPECT_EQ(statement.GetProperty(Simba::DSI::DSI_STMT_QUERY_TIMEOUT)->GetNativeUIntValue(), 30u);
    EXPECT_EQ(statement.GetProperty(9999), nullptr);
    EXPECT_EQ(statement.GetLog(), nullptr);   // no connection, no log
}

// Without overrides no custom id is known: the getter returns nullptr and the setter throws HYC00.
TEST(DSIStatement, NoCustomAttributesUnlessTheDriverOffersThem)
{
    BareStatement statement;
    EXPECT_FALSE(statement.IsCustomProperty(16647));
    EXPECT_EQ(statement.GetCustomProperty(16647), nullptr);
    try {
        statement.SetCustomProperty(16647, Simba::Support::AttributeData::MakeUInt32Type(1));
        FAIL() << "accepted";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "HYC00");
    }
}

} // namespace
