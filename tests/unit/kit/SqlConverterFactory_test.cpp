// Converters from the factory: the driver's hooks first, then the kit's tables, and a clear
// refusal for pairs (and C types) that have no conversion.

#include "Conversion/SqlConverterFactory.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlData.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>

using namespace Simba::Support;

namespace {

// This is the SQL type code the hooks below claim; for any other code they return nullptr, and the
// factory then uses the kit's tables.
constexpr int16_t kDriverTimestamp = 2000;

/// The driver's conversion of its own type: always the same four bytes.
ConversionOutcome DriverCell(const void*, int64_t, CTarget& target)
{
    // Four bytes are copied, the terminator included, but the reported length of 3 counts only the
    // characters, so the target must hold at least 4 bytes.
    std::memcpy(target.buffer, "own", 4);
    return {CONV_SUCCESS, 3};
}

// This ignores the C value and stores the text "own", so the parameter's length becomes 3.
ConversionOutcome DriverParameterCell(const void*, int64_t, const SqlTypeMetadata&, SqlData& out)
{
    out.SetText("own");
    return {CONV_SUCCESS, 3};
}

class DriverConverters : public SqlConverterFactory {
protected:
    // The hook chooses by SQL type alone: the standard timestamp further down has the same TDW
    // type but gets nullptr here.
    std::unique_ptr<SqlToCConverter> CreateCustomSqlToCConverter(const SqlTypeMetadata& source,
                                                                 const SqlCTypeMetadata& target) const override
    {
        if (source.GetSqlType() != kDriverTimestamp) return nullptr;
        return std::make_unique<SqlToCConverter>(&DriverCell, target);
    }
    std::unique_ptr<CToSqlConverter> CreateCustomCToSqlConverter(int16_t, const SqlTypeMetadata& target) const override
    {
        if (target.GetSqlType() != kDriverTimestamp) return nullptr;
        return std::make_unique<CToSqlConverter>(&DriverParameterCell, target);
    }
};

TEST(SqlConverterFactory, HooksFirstThenTheKitTables)
{
    const DriverConverters factory;
    // The TDW type is the standard timestamp's, and only the SQL type of 2000 sends the value to
    // the hook.
    SqlData own(SqlTypeMetadata(TDW_SQL_TYPE_TIMESTAMP, kDriverTimestamp, false));
    own.SetFixed(TDWTimestamp{2024, 1, 2, 3, 4, 5, 0});
    char buffer[32] = {};
    RetrievalState state;
    const auto custom = factory.CreateNewSqlToCConverter(own.GetMetadata(), SqlCTypeMetadata(TDW_C_CHAR));
    // The custom converter writes "own" whatever the stored timestamp is.
    EXPECT_EQ(custom->Convert(own, buffer, sizeof(buffer), state).length, 3);
    EXPECT_STREQ(buffer, "own");

    SqlData standard(SqlTypeMetadata(TDW_SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, false));
    standard.SetFixed(TDWTimestamp{2024, 1, 2, 3, 4, 5, 0});
    RetrievalState fresh;
    const auto kit = factory.CreateNewSqlToCConverter(standard.GetMetadata(), SqlCTypeMetadata(TDW_C_CHAR));
    // A zero fraction gives no fractional digits: 10 for the date, 1 for the space and 8 for the
    // time make 19.
    EXPECT_EQ(kit->Convert(standard, buffer, sizeof(buffer), fresh).length, 19);
    EXPECT_STREQ(buffer, "2024-01-02 03:04:05");

    SqlData parameter(SqlTypeMetadata(TDW_SQL_TYPE_TIMESTAMP, kDriverTimestamp, false));
    const SQL_TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 0};
    // The C-to-SQL hook also chooses by the target's SQL type, so a timestamp struct bound to type
    // 2000 becomes "own".
    EXPECT_EQ(factory.CreateNewCToSqlConverter(TDW_C_TYPE_TIMESTAMP, parameter.GetMetadata())
                  ->Convert(&ts, sizeof(ts), parameter)
                  .length,
              3);
    EXPECT_EQ(parameter.GetLength(), 3);
}

TEST(SqlConverterFactory, PairsWithoutAConversionAreRefused)
{
    // The base factory has no hooks, so only the kit's tables are consulted.
    const SqlConverterFactory factory;
    const SqlTypeMetadata date(TDW_SQL_TYPE_DATE, SQL_TYPE_DATE, false);
    // No table has these: a date as a number, and the XML and driver-defined C types, which
    // no standard conversion reaches.
    for (const int16_t cType : {static_cast<int16_t>(TDW_C_SLONG), static_cast<int16_t>(TDW_C_XML),
                                static_cast<int16_t>(TDW_C_XML + 1)}) {
        EXPECT_THROW(factory.CreateNewSqlToCConverter(date, SqlCTypeMetadata(cType)), InvalidTypeConversionException)
            << cType;
        // The same C types are refused as parameter sources.
        EXPECT_THROW(factory.CreateNewCToSqlConverter(cType, date), InvalidTypeConversionException) << cType;
    }
}

} // namespace
