// Value containers: the driver's hook first, the kit's container by type code otherwise.

#include "TypeSystem/SqlDataFactory.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/TypeCodes.h"

#include <gtest/gtest.h>

#include <sqlext.h>

using namespace Simba::Support;

namespace {

// Nothing is added here: the class exists so that dynamic_cast can tell the hook's containers from
// the kit's.
class MarkedSqlData : public SqlData {
public:
    using SqlData::SqlData;
};

class DriverDatas : public SqlDataFactory {
protected:
    std::unique_ptr<SqlData> CreateCustomSqlData(const SqlTypeMetadata& md) const override
    {
        // The hook claims only SQL type 2000, whatever the TDW type is.
        if (md.GetSqlType() == 2000) return std::make_unique<MarkedSqlData>(md);
        return nullptr;
    }
};

TEST(SqlDataFactory, HookFirstThenTheKitContainer)
{
    const DriverDatas factory;
    const SqlTypeMetadata own(TDW_SQL_TYPE_TIMESTAMP, 2000, false);
    const auto custom = factory.CreateNewSqlData(own);
    EXPECT_NE(dynamic_cast<MarkedSqlData*>(custom.get()), nullptr);

    const SqlTypeMetadata standard(TDW_SQL_VARCHAR, SQL_VARCHAR, false);
    // SQL type 12 passes through the hook, so the kit builds a container from the TDW type, and it
    // starts out NULL.
    const auto kit = factory.CreateNewSqlData(standard);
    EXPECT_EQ(dynamic_cast<MarkedSqlData*>(kit.get()), nullptr);
    EXPECT_EQ(kit->GetTDWType(), TDW_SQL_VARCHAR);
    EXPECT_TRUE(kit->IsNull());

    // The hook does not claim SQL type 1234, and the kit refuses these TDW codes with
    // InvalidArgumentException.
    for (const int16_t code : {static_cast<int16_t>(TDW_SQL_NOTYPE), static_cast<int16_t>(TDW_SQL_CUSTOM), static_cast<int16_t>(5)}) {
        EXPECT_THROW(factory.CreateNewSqlData(SqlTypeMetadata(code, 1234, false)), InvalidArgumentException) << code;
    }
}

TEST(SqlDataFactory, ProcessWideFactoryIsReplaceable)
{
    const SqlTypeMetadata own(TDW_SQL_TYPE_TIMESTAMP, 2000, false);
    // The factory in place before the install yields no MarkedSqlData for type 2000.
    EXPECT_EQ(dynamic_cast<MarkedSqlData*>(TypeFactories::SqlDatas().CreateNewSqlData(own).get()), nullptr);
    TypeFactories::InstallDataFactories(std::make_unique<DriverDatas>(), nullptr);
    EXPECT_NE(dynamic_cast<MarkedSqlData*>(TypeFactories::SqlDatas().CreateNewSqlData(own).get()), nullptr);
    // A plain factory is put back so that later tests get the kit's containers again.
    TypeFactories::InstallDataFactories(std::make_unique<SqlDataFactory>(), nullptr);
}

} // namespace
