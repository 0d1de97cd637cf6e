// Kit type codes against the ODBC numbers, default C types, and the metadata factory hooks.

#include "Support/Exceptions.h"
#include "TypeSystem/SqlTypeMetadata.h"
#include "TypeSystem/TypeCodes.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

using namespace Simba::Support;

namespace {

// Each ODBC SQL type number, read as signed or unsigned, must map to one kit code. Both the ODBC 2
// and ODBC 3 datetime numbers map to the same `TYPE_` code, and an unknown number maps to
// `TDW_SQL_NOTYPE`.
TEST(TypeCodes, SqlTypesMapToKitCodesInBothOdbcForms)
{
    // `isUnsigned` only matters for integer types, where it picks between the S and U kit codes,
    // as with `SQL_BIGINT`.
    struct Case {
        int16_t sqlType;
        bool isUnsigned;
        TDWType code;
    } cases[] = {
        {SQL_CHAR, false, TDW_SQL_CHAR},          {SQL_WLONGVARCHAR, false, TDW_SQL_WLONGVARCHAR},
        {SQL_BIGINT, false, TDW_SQL_SBIGINT},     {SQL_BIGINT, true, TDW_SQL_UBIGINT},
        {SQL_TINYINT, false, TDW_SQL_STINYINT},   {SQL_INTEGER, true, TDW_SQL_UINTEGER},
        {SQL_DATE, false, TDW_SQL_TYPE_DATE},     {SQL_TYPE_DATE, false, TDW_SQL_TYPE_DATE},
        {SQL_TIME, false, TDW_SQL_TYPE_TIME},     {SQL_TIMESTAMP, false, TDW_SQL_TYPE_TIMESTAMP},
        {SQL_TYPE_TIMESTAMP, false, TDW_SQL_TYPE_TIMESTAMP}, {SQL_GUID, false, TDW_SQL_GUID},
        {SQL_INTERVAL_YEAR_TO_MONTH, false, TDW_SQL_INTERVAL_YEAR_TO_MONTH},
        {1234, false, TDW_SQL_NOTYPE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SqlTypeToTDWType(c.sqlType, c.isUnsigned), c.code) << c.sqlType;
    }
}

TEST(TypeCodes, CTypesRoundTripAndOdbc2DatetimeNumbersAreAccepted)
{
    // Each C code below `TDW_C_XML` must survive the trip to its ODBC C type and back. On a
    // failure, the message names the code.
    for (int16_t code = 0; code < TDW_C_XML; ++code) {
        EXPECT_EQ(CTypeToTDWType(TDWTypeToCType(code)), code) << TDWTypeName(code);
    }
    // The ODBC 2 numbers `SQL_C_TIMESTAMP` and `SQL_C_DATE` are accepted and resolve to the
    // `TYPE_` codes.
    EXPECT_EQ(CTypeToTDWType(SQL_C_TIMESTAMP), TDW_C_TYPE_TIMESTAMP);
    EXPECT_EQ(CTypeToTDWType(SQL_C_DATE), TDW_C_TYPE_DATE);
    // An ODBC C type with no kit code yields -1.
    EXPECT_EQ(CTypeToTDWType(1234), -1);
    EXPECT_EQ(TDWTypeToCType(TDW_C_WCHAR), SQL_C_WCHAR);
    EXPECT_STREQ(TDWTypeName(TDW_C_SLONG), "SQL_C_SLONG");
    // The two out-of-table codes get different fallback names: 38 is named "UNKNOWN", while 500
    // falls into the SQL range and is named `TDW_SQL_NOTYPE`.
    EXPECT_STREQ(TDWTypeName(38), "UNKNOWN");
    EXPECT_STREQ(TDWTypeName(TDW_SQL_WVARCHAR), "TDW_SQL_WVARCHAR");
    EXPECT_STREQ(TDWTypeName(500), "TDW_SQL_NOTYPE");
}

// `PresentSqlType` rewrites a datetime number into the form the application's ODBC version
// expects. ODBC 3 and 3.80 get the `SQL_TYPE_` numbers, ODBC 2 gets `SQL_DATE` and its siblings,
// and non-datetime types pass through unchanged.
TEST(TypeCodes, DatetimeTypesArePresentedInTheApplicationsVersion)
{
    EXPECT_EQ(PresentSqlType(SQL_TIMESTAMP, SQL_OV_ODBC3), SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(PresentSqlType(SQL_TYPE_DATE, SQL_OV_ODBC2), SQL_DATE);
    EXPECT_EQ(PresentSqlType(SQL_TIME, SQL_OV_ODBC3_80), SQL_TYPE_TIME);
    EXPECT_EQ(PresentSqlType(SQL_VARCHAR, SQL_OV_ODBC2), SQL_VARCHAR);
}

// `DECIMAL` and `NUMERIC` default to character data, a custom SQL type defaults to binary, and
// `NOTYPE` has no default, so asking for one throws.
TEST(TypeCodes, DefaultCTypes)
{
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_DECIMAL), TDW_C_CHAR);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_NUMERIC), TDW_C_CHAR);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_TYPE_TIMESTAMP), TDW_C_TYPE_TIMESTAMP);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_INTERVAL_HOUR_TO_SECOND), TDW_C_INTERVAL_HOUR_TO_SECOND);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_CUSTOM), TDW_C_BINARY);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_WVARCHAR), TDW_C_WCHAR);
    EXPECT_EQ(TypeConversionInfo::GetCDefaultType(TDW_SQL_UBIGINT), TDW_C_UBIGINT);
    EXPECT_THROW(TypeConversionInfo::GetCDefaultType(TDW_SQL_NOTYPE), InvalidArgumentException);
}

/// A driver's factory: its type 2001 travels as a timestamp but keeps its own number.
class DriverTypes : public SqlTypeMetadataFactory {
public:
    // Every ODBC number from 2000 to 2002 travels as a timestamp. Anything else reports `NOTYPE`,
    // so the kit's own mapping decides it.
    TDWType CustomTDWType(int16_t sqlType) const override
    {
        return sqlType >= 2000 && sqlType <= 2002 ? TDW_SQL_TYPE_TIMESTAMP : TDW_SQL_NOTYPE;
    }

protected:
    // Metadata is built only for 2000–2002, with the driver's own number kept as the SQL type.
    // Other numbers return null, and the test shows that `SQL_BIGINT` still gets the kit's
    // standard metadata.
    std::unique_ptr<SqlTypeMetadata> CreateCustom(int16_t sqlType, bool) const override
    {
        if (sqlType < 2000 || sqlType > 2002) return nullptr;
        auto md = std::make_unique<SqlTypeMetadata>(TDW_SQL_TYPE_TIMESTAMP, sqlType, false);
        // This precision must survive `Clone`, which the test checks.
        md->SetPrecision(9);
        return md;
    }
};

class DriverCTypes : public SqlCTypeMetadataFactory {
protected:
    // Runs on C metadata the factory creates. Only timestamps get precision 9, and their octet
    // length stays at the fixed 16.
    void SetCustomDefaults(SqlCTypeMetadata& md) const override
    {
        if (md.GetTDWType() == TDW_C_TYPE_TIMESTAMP) md.SetPrecision(9);
    }
};

TEST(TypeMetadata, DriverHooksMakeTheirTypesAndLeaveTheRest)
{
    // Both factories go to `TypeFactories`, whose `SqlTypes` and `CTypes` accessors below then use
    // them.
    TypeFactories::Install(std::make_unique<DriverTypes>(), std::make_unique<DriverCTypes>());
    const auto custom = TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(2001);
    EXPECT_EQ(custom->GetTDWType(), TDW_SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(custom->GetSqlType(), 2001);
    EXPECT_EQ(custom->Clone()->GetPrecision(), 9);
    // Wherever the kit maps an ODBC number (a bound parameter's type, a descriptor record), the
    // driver's type travels under the code its factory names.
    EXPECT_EQ(SqlTypeToTDWType(2001, false), TDW_SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(SqlTypeToTDWType(2100, false), TDW_SQL_NOTYPE);
    // A standard type is unaffected by the hook and keeps its usual kit code.
    const auto bigint = TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(SQL_BIGINT);
    EXPECT_EQ(bigint->GetTDWType(), TDW_SQL_SBIGINT);
    const auto ts = TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TIMESTAMP);
    EXPECT_EQ(ts->GetTDWType(), TDW_C_TYPE_TIMESTAMP);
    EXPECT_EQ(ts->GetPrecision(), 9);
    EXPECT_EQ(ts->GetOctetLength(), 16);
    // `SQL_C_DEFAULT` is accepted and keeps its own code rather than resolving to a concrete type.
    const auto def = TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_DEFAULT);
    EXPECT_EQ(def->GetTDWType(), TDW_C_DEFAULT);
    // An ODBC C type number with no kit code throws instead of returning null.
    EXPECT_THROW(TypeFactories::CTypes().CreateNewSqlCTypeMetadata(999), InvalidArgumentException);
}

// Each fixed-size C type reports the byte size of its ODBC struct or scalar without being told.
// For example, the timestamp struct is 16 bytes and the interval struct is 28.
TEST(TypeMetadata, FixedSizesOfCTypes)
{
    const std::pair<TDWType, int64_t> sizes[] = {{TDW_C_BIT, 1},       {TDW_C_SSHORT, 2},         {TDW_C_SLONG, 4},
                                                 {TDW_C_FLOAT, 4},     {TDW_C_UBIGINT, 8},        {TDW_C_DOUBLE, 8},
                                                 {TDW_C_NUMERIC, 19},  {TDW_C_TYPE_DATE, 6},      {TDW_C_TYPE_TIME, 6},
                                                 {TDW_C_TYPE_TIMESTAMP, 16}, {TDW_C_INTERVAL_DAY, 28}};
    for (const auto& s : sizes) {
        SqlCTypeMetadata md(s.first);
        EXPECT_TRUE(md.IsFixedSize());
        EXPECT_EQ(md.GetOctetLength(), s.second) << TDWTypeName(s.first);
    }
    // Character data has no fixed size, so its octet length is whatever was set.
    SqlCTypeMetadata text(TDW_C_CHAR);
    text.SetOctetLength(100);
    EXPECT_FALSE(text.IsFixedSize());
    EXPECT_EQ(text.GetOctetLength(), 100);
}

} // namespace
