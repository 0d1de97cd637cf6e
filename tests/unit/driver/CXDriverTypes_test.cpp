// The driver's SQL types 2000-2005 in the kit's type layer once the driver's provider is
// installed: the kit codes they travel under, their metadata, the data-type queries, the
// containers and converters of the timestamp kinds, and nine-digit C times and timestamps.
#include "Conversion/SqlConverterFactory.h"
#include "Conversion/TypeUtilitiesProvider.h"
#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/TypeCodes.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"

#include <gtest/gtest.h>

#include <sqlext.h>

using namespace Simba;
using namespace Simba::Caldrix;

namespace {

class DriverTypes : public ::testing::Test {
protected:
    // Installed once for the suite, so every test reads the driver's types through the kit's
    // factories.
    static void SetUpTestSuite()
    {
        CXTypeUtilities types;
        Support::TypeUtilitiesProvider::Install(types);
    }
};

TEST_F(DriverTypes, TheyTravelUnderKitCodesAndKeepTheirNumbers)
{
    // The loop covers the contiguous codes from LTZ to VARIANT. Timestamp kinds travel as the
    // kit's timestamp and the others as varchar, but the metadata still reports the driver's own
    // number.
    for (int16_t type = CX_SQL_TIMESTAMP_LTZ; type <= CX_SQL_VARIANT; ++type) {
        const Support::TDWType code = IsCXTimestampType(type) ? Support::TDW_SQL_TYPE_TIMESTAMP : Support::TDW_SQL_VARCHAR;
        EXPECT_EQ(Support::SqlTypeToTDWType(type, false), code) << type;
        const auto metadata = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(type);
        EXPECT_EQ(metadata->GetTDWType(), code) << type;
        EXPECT_EQ(metadata->GetSqlType(), type);
        ASSERT_NE(dynamic_cast<const CXSqlTypeMetadata*>(metadata.get()), nullptr);
    }
    // 2006, just past the range, is unknown to the kit.
    EXPECT_EQ(Support::SqlTypeToTDWType(2006, false), Support::TDW_SQL_NOTYPE);
    const auto tz = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(CX_SQL_TIMESTAMP_TZ);
    EXPECT_EQ(tz->GetPrecision(), 9);
    // TZ's column length is six more than LTZ's 29.
    EXPECT_EQ(tz->GetLengthOrIntervalPrecision(), 35u);
    EXPECT_EQ(Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(CX_SQL_TIMESTAMP_LTZ)->GetLengthOrIntervalPrecision(),
              29u);
}

TEST_F(DriverTypes, EveryMetadataCarriesTheColumnExtensionThroughCopies)
{
    // A standard type also gets the driver's metadata subclass, so it has an extension that starts
    // empty.
    auto integer = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(SQL_INTEGER);
    EXPECT_EQ(integer->GetTDWType(), Support::TDW_SQL_SINTEGER);
    auto* own = dynamic_cast<CXSqlTypeMetadata*>(integer.get());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Extension().logicalType, 0) << "starts empty";
    EXPECT_EQ(own->Extension().formatter, nullptr);
    own->Extension().logicalType = 7;
    own->Extension().formatter = std::make_shared<cx::TimestampFormatImpl>();
    // Clone copies the extension's fields; the formatter is a shared_ptr, so both copies point to
    // one object.
    const auto copy = integer->Clone();
    const CXColumnExtension* copied = ExtensionOf(*copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->logicalType, 7);
    EXPECT_EQ(copied->formatter, own->Extension().formatter) << "one formatter, shared";
}

TEST_F(DriverTypes, DataTypeQueries)
{
    const Support::SqlDataTypeUtilities& types = Support::TypeFactories::DataTypeUtilities();
    EXPECT_EQ(types.GetTypeName(CX_SQL_TIMESTAMP_TZ).GetAsUTF8(), "TIMESTAMP_TZ");
    // OBJECT has no name of its own and reports "UNKNOWN"; standard types keep their SQL_ names.
    EXPECT_EQ(types.GetTypeName(CX_SQL_OBJECT).GetAsUTF8(), "UNKNOWN");
    EXPECT_EQ(types.GetTypeName(SQL_WVARCHAR).GetAsUTF8(), "SQL_WVARCHAR");
    EXPECT_EQ(types.GetColumnSize(CX_SQL_TIMESTAMP_TZ, 0), 35u);
    EXPECT_EQ(types.GetColumnSize(CX_SQL_TIMESTAMP_NTZ, 0), 29u);
    // VARIANT's size is fixed whatever length is passed, while VARCHAR returns the length given.
    EXPECT_EQ(types.GetColumnSize(CX_SQL_VARIANT, 5), 16777216u);
    EXPECT_EQ(types.GetColumnSize(SQL_VARCHAR, 5), 5u);
    // These types count as both narrow and wide character data but not as long data.
    for (int16_t type : {CX_SQL_ARRAY, CX_SQL_OBJECT, CX_SQL_VARIANT}) {
        EXPECT_TRUE(types.IsNarrowCharacterType(type));
        EXPECT_TRUE(types.IsWideCharacterType(type));
        EXPECT_TRUE(types.IsCharacterOrBinaryType(type));
        EXPECT_FALSE(types.IsLongDataType(type));
        EXPECT_FALSE(types.IsDatetimeType(type));
        EXPECT_TRUE(types.IsDriverDefinedType(type));
        EXPECT_TRUE(types.IsSupportedType(type));
    }
    for (int16_t type : {CX_SQL_TIMESTAMP_LTZ, CX_SQL_TIMESTAMP_TZ, CX_SQL_TIMESTAMP_NTZ}) {
        EXPECT_TRUE(types.IsDatetimeType(type));
        EXPECT_TRUE(types.HasTimeOfDay(type));
        EXPECT_FALSE(types.IsCharacterType(type));
        EXPECT_TRUE(types.IsSupportedType(type));
    }
    EXPECT_FALSE(types.IsDriverDefinedType(SQL_VARCHAR));
    EXPECT_FALSE(types.IsDriverDefinedType(2006));
}

TEST_F(DriverTypes, CTimesAndTimestampsHaveNineFractionalDigits)
{
    const auto timestamp = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TYPE_TIMESTAMP);
    EXPECT_EQ(timestamp->GetPrecision(), 9);
    // 16 bytes is the size of SQL_TIMESTAMP_STRUCT, and 6 the size of SQL_DATE_STRUCT.
    EXPECT_EQ(timestamp->GetOctetLength(), 16);
    EXPECT_EQ(Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TIMESTAMP)->GetPrecision(), 9);
    EXPECT_EQ(Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TYPE_TIME)->GetScale(), 9);
    const auto date = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TYPE_DATE);
    EXPECT_EQ(date->GetPrecision(), 0);
    EXPECT_EQ(date->GetOctetLength(), 6);
}

TEST_F(DriverTypes, TimestampValuesIntoTheirContainerAndOutToTextOrStructs)
{
    const auto metadata = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(CX_SQL_TIMESTAMP_NTZ);
    // The column's extension, as a result fills it: the value formats its cell with it.
    auto formatter = std::make_shared<cx::TimestampFormatImpl>();
    formatter->setFormats("", "", "YYYY-MM-DD HH24:MI:SS.FF", "", "YYYY-MM-DD", "HH24:MI:SS");
    CXColumnExtension& extension = static_cast<CXSqlTypeMetadata&>(*metadata).Extension();
    extension.logicalType = 7;
    extension.scale = 9;
    extension.sqlType = CX_SQL_TIMESTAMP_NTZ;
    extension.formatter = formatter;
    // A new value starts NULL with the default timestamp, whose year is 1900.
    const auto value = Support::TypeFactories::SqlDatas().CreateNewSqlData(*metadata);
    auto* timestamp = dynamic_cast<CXDatetimeSqlData*>(value.get());
    ASSERT_NE(timestamp, nullptr);
    EXPECT_TRUE(timestamp->IsNull());
    EXPECT_EQ(timestamp->GetTimestamp().year, 1900);

    const Support::SqlConverterFactory& converters = Support::SqlConverterFactory::Installed();
    const auto fromStruct = converters.CreateNewCToSqlConverter(Support::TDW_C_TYPE_TIMESTAMP, *metadata);
    // The fraction is in nanoseconds: 999999999 is accepted and 1000000000 overflows.
    SQL_TIMESTAMP_STRUCT in{2024, 2, 29, 12, 34, 56, 999999999};
    EXPECT_EQ(fromStruct->Convert(&in, sizeof(in), *value).result, Support::CONV_SUCCESS);
    EXPECT_EQ(timestamp->GetTimestamp().fraction, 999999999u);
    in.fraction = 1000000000;
    EXPECT_EQ(fromStruct->Convert(&in, sizeof(in), *value).result, Support::CONV_DATETIME_OVERFLOW);
    const auto fromText = converters.CreateNewCToSqlConverter(Support::TDW_C_CHAR, *metadata);
    // Text cannot be converted into these timestamps.
    EXPECT_EQ(fromText->Convert("2024-01-01", 10, *value).result, Support::CONV_RESTRICTED_TYPE);

    // Out: SQL_C_CHAR gets the kit's text while the value has no cell of a result, the cell in
    // the column's output format once it has; cut with a warning. The struct for the C timestamps.
    timestamp->SetTimestamp(Support::TDWTimestamp{2024, 2, 29, 12, 34, 56, 5});
    const auto charTarget = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_CHAR);
    const auto toText = converters.CreateNewSqlToCConverter(*metadata, *charTarget);
    char whole[30];
    Support::RetrievalState kitState;
    // The value has no cell text yet, so the kit's text with nine digits is used.
    toText->Convert(*value, whole, sizeof(whole), kitState);
    EXPECT_STREQ(whole, "2024-02-29 12:34:56.000000005");
    // The cell text is the 20 characters shown, and it makes the conversion use the column's
    // format.
    timestamp->SetCellText("1709210096.000000005", 20);
    timestamp->SetTimestamp(Support::TDWTimestamp{2024, 2, 29, 12, 34, 56, 5});
    // The formatter is shared with the extension, so changing its formats affects the next Convert
    // on the same converter.
    formatter->setFormats("", "", "DD.MM.YYYY HH24:MI:SS.FF", "", "YYYY-MM-DD", "HH24:MI:SS");
    Support::RetrievalState state;
    auto outcome = toText->Convert(*value, whole, sizeof(whole), state);
    EXPECT_EQ(outcome.result, Support::CONV_SUCCESS);
    EXPECT_STREQ(whole, "29.02.2024 12:34:56.000000005");
    formatter->setFormats("", "", "YYYY-MM-DD HH24:MI:SS.FF", "", "YYYY-MM-DD", "HH24:MI:SS");
    state = Support::RetrievalState();
    outcome = toText->Convert(*value, whole, sizeof(whole), state);
    EXPECT_EQ(outcome.result, Support::CONV_SUCCESS);
    // The length 29 is 19 characters for date and time, the dot and nine digits.
    EXPECT_EQ(outcome.length, 29);
    EXPECT_STREQ(whole, "2024-02-29 12:34:56.000000005");
    char cut[29];
    Support::RetrievalState cutState;
    // The 29-byte buffer holds 28 characters and a NUL, so the last digit is cut off while the
    // full length 29 is still reported.
    outcome = toText->Convert(*value, cut, sizeof(cut), cutState);
    EXPECT_EQ(outcome.result, Support::CONV_STR_RIGHT_TRUNC);
    EXPECT_EQ(outcome.length, 29);
    EXPECT_EQ(std::string(cut), "2024-02-29 12:34:56.00000000");
    const auto structTarget = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TIMESTAMP);
    SQL_TIMESTAMP_STRUCT out{};
    Support::RetrievalState structState;
    EXPECT_EQ(converters.CreateNewSqlToCConverter(*metadata, *structTarget)->Convert(*value, &out, sizeof(out), structState).result,
              Support::CONV_SUCCESS);
    EXPECT_EQ(out.fraction, 5u);
    const auto dateTarget = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(SQL_C_TYPE_DATE);
    Support::RetrievalState dateState;
    // An NTZ value does not convert to a C date.
    EXPECT_EQ(converters.CreateNewSqlToCConverter(*metadata, *dateTarget)->Convert(*value, &out, sizeof(out), dateState).result,
              Support::CONV_RESTRICTED_TYPE);
    value->SetNull();
    Support::RetrievalState nullState;
    // Once NULL, even the date target that refused the value returns SQL_NULL_DATA.
    EXPECT_EQ(converters.CreateNewSqlToCConverter(*metadata, *dateTarget)->Convert(*value, &out, sizeof(out), nullState).length,
              SQL_NULL_DATA) << "NULL converts to any target";
}

} // namespace
