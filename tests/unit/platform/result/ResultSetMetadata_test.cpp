/*
 * Checks how a column description from a query reply, a JSON object, becomes column metadata under
 * the three type-mapping flags. The parameterized Derivation suite passes each description and
 * flag set to the ColumnMetadata constructor and compares the six derived ODBC fields against a
 * table. The other tests cover the defaults of absent members, running the derivation again after
 * fields change, the assertion ids raised for bad descriptions, and building an ordered list from
 * a rowtype array. RaisedId turns a raised assertion into its id so a test can compare it as a
 * plain string.
 */
#include "Platform/result/ResultSetMetadata.h"

#include "Platform/values/Json.h"

#include "support/SessionFixtures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The parameter of the assertion a call raises, or "" when it raises nothing.
template <typename Call> std::string RaisedId(Call call)
{
    // Only a CXIncident is caught; any other exception leaves the helper and fails the test. A key
    // other than the assertion one is flagged, but its first parameter is still returned, and
    // at(0) throws out_of_range if the incident has no parameters.
    try {
        call();
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXAssertionFailure");
        return incident.GetParameters().at(0).GetAsUTF8();
    }
    return "";
}

// Builds the flag set in parameter order, so the constants below read as (custom types, decimal as
// integer, big numbers as text).
cx::TypeMappingFlags Flags(bool custom, bool decimalAsInt, bool bigAsText)
{
    cx::TypeMappingFlags flags;
    flags.customTypes = custom;
    flags.decimalAsInt = decimalAsInt;
    flags.bigNumberAsText = bigAsText;
    return flags;
}

// One row of the derivation table: the JSON description and the flags, then the expected ODBC SQL
// type code, type name, column size, byte length, datetime subcode and logical type.
struct DerivationCase {
    const char* description;
    cx::TypeMappingFlags flags;
    int32_t sqlType;
    const char* typeName;
    int32_t columnSize;
    int32_t byteLength;
    int32_t subcode;
    int32_t logicalType;
};

// Lets gtest print a failing case as its JSON text and flag values instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const DerivationCase& c)
{
    return out << c.description << " custom=" << c.flags.customTypes << " asInt=" << c.flags.decimalAsInt
               << " asText=" << c.flags.bigNumberAsText;
}

class Derivation : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(Derivation, GivesTheODBCTypeInformation)
{
    const DerivationCase& c = GetParam();
    // The constructor both reads the JSON and derives the ODBC fields, so no separate derive call
    // is made here.
    const cx::ColumnMetadata column(cxtest::ParseJson(c.description), c.flags);
    EXPECT_EQ(column.sqlType, c.sqlType);
    EXPECT_EQ(column.typeName, c.typeName);
    EXPECT_EQ(column.columnSize, c.columnSize);
    EXPECT_EQ(column.byteLength, c.byteLength);
    EXPECT_EQ(column.datetimeSubcode, c.subcode);
    EXPECT_EQ(column.logicalType, c.logicalType);
}

// OFF maps nothing specially, CUSTOM, AS_INT and AS_TEXT each turn on one flag, and ALL turns on
// all three.
const cx::TypeMappingFlags OFF = Flags(false, false, false);
const cx::TypeMappingFlags CUSTOM = Flags(true, false, false);
const cx::TypeMappingFlags AS_INT = Flags(false, true, false);
const cx::TypeMappingFlags AS_TEXT = Flags(false, false, true);
const cx::TypeMappingFlags ALL = Flags(true, true, true);

// Type names match in any case. For fixed columns the byte length is the smallest integer width
// that holds the precision: 2 digits take 1 byte, 4 take 2, 9 take 4, 18 take 8 and 19 take 16.
// AS_INT turns a scale-0 fixed column into BIGINT (-5) but leaves scale 2 as DECIMAL. AS_TEXT
// turns precision 38 into a VARCHAR of 39, while precision 18 stays DECIMAL. Custom types change
// only the SQL code of timestamps, arrays, objects and variants. A plain timestamp is treated as
// the LTZ kind.
INSTANTIATE_TEST_SUITE_P(
    TypesAndFlags, Derivation,
    ::testing::Values(
        DerivationCase{R"({"type":"text","length":100,"byteLength":400})", OFF, 12, "VARCHAR", 100, 400, 0, 0},
        DerivationCase{R"({"type":"TEXT","length":100,"byteLength":400})", ALL, 12, "VARCHAR", 100, 400, 0, 0},
        DerivationCase{R"({"type":"char","length":3,"byteLength":12})", OFF, 1, "CHAR", 3, 12, 0, 0},
        DerivationCase{R"({"type":"binary","length":8,"byteLength":8})", OFF, -2, "BINARY", 8, 8, 0, 0},
        DerivationCase{R"({"type":"FIXED","precision":10,"scale":0})", OFF, 3, "DECIMAL", 10, 8, 0, 0},
        DerivationCase{R"({"type":"FIXED","precision":10,"scale":0})", AS_INT, -5, "BIGINT", 10, 8, 0, 0},
        DerivationCase{R"({"type":"FIXED","precision":10,"scale":2})", AS_INT, 3, "DECIMAL", 10, 8, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":2})", OFF, 3, "DECIMAL", 2, 1, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":4})", OFF, 3, "DECIMAL", 4, 2, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":9})", OFF, 3, "DECIMAL", 9, 4, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":18})", OFF, 3, "DECIMAL", 18, 8, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":19})", OFF, 3, "DECIMAL", 19, 16, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":18})", AS_TEXT, 3, "DECIMAL", 18, 8, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":38,"scale":0})", AS_TEXT, 12, "VARCHAR", 39, 39, 0, 0},
        DerivationCase{R"({"type":"fixed","precision":38,"scale":0})", ALL, 12, "VARCHAR", 39, 39, 0, 0},
        DerivationCase{R"({"type":"real"})", ALL, 8, "DOUBLE", 38, 8, 0, 0},
        DerivationCase{R"({"type":"timestamp","scale":9})", CUSTOM, 2000, "TIMESTAMP_LTZ", 35, 35, 3, 6},
        DerivationCase{R"({"type":"TIMESTAMP_LTZ"})", CUSTOM, 2000, "TIMESTAMP_LTZ", 35, 35, 3, 6},
        DerivationCase{R"({"type":"timestamp"})", OFF, 11, "TIMESTAMP", 35, 35, 3, 6},
        DerivationCase{R"({"type":"timestamp_ltz"})", OFF, 11, "TIMESTAMP", 35, 35, 3, 6},
        DerivationCase{R"({"type":"timestamp_ntz"})", CUSTOM, 2002, "TIMESTAMP_NTZ", 35, 35, 3, 7},
        DerivationCase{R"({"type":"timestamp_ntz"})", OFF, 11, "TIMESTAMP", 35, 35, 3, 7},
        DerivationCase{R"({"type":"timestamp_tz"})", CUSTOM, 2001, "TIMESTAMP_TZ", 35, 35, 3, 8},
        DerivationCase{R"({"type":"timestamp_tz"})", OFF, 11, "TIMESTAMP", 35, 35, 3, 8},
        DerivationCase{R"({"type":"date"})", ALL, 9, "DATE", 10, 10, 1, 0},
        DerivationCase{R"({"type":"time","scale":9})", ALL, 10, "TIME", 18, 18, 2, 0},
        DerivationCase{R"({"type":"time","scale":0})", OFF, 10, "TIME", 18, 18, 2, 0},
        DerivationCase{R"({"type":"boolean"})", OFF, -7, "BOOLEAN", 1, 1, 0, 0},
        DerivationCase{R"({"type":"array","length":1000})", CUSTOM, 2003, "ARRAY", 1000, 0, 0, 0},
        DerivationCase{R"({"type":"array","length":1000})", OFF, 12, "ARRAY", 1000, 0, 0, 0},
        DerivationCase{R"({"type":"object","length":1000})", CUSTOM, 2004, "STRUCT", 1000, 0, 0, 0},
        DerivationCase{R"({"type":"object","length":1000})", OFF, 12, "STRUCT", 1000, 0, 0, 0},
        DerivationCase{R"({"type":"variant","length":77})", CUSTOM, 2005, "VARIANT", 77, 0, 0, 0},
        DerivationCase{R"({"type":"variant","length":77})", OFF, 12, "VARIANT", 77, 0, 0, 0}));

TEST(ColumnMetadata, ReadsTheServiceFieldsWithTheirDefaults)
{
    // Only type is required: a bare description gets the name unknown, nullable true and length 0.
    const cx::ColumnMetadata bare(cxtest::ParseJson(R"({"type":"text"})"), cx::TypeMappingFlags());
    EXPECT_EQ(bare.name, "unknown");
    EXPECT_TRUE(bare.nullable);
    EXPECT_EQ(bare.length, 0);

    // An explicit null length is accepted, whereas a nullable of the wrong JSON type is rejected
    // further down.
    const cx::ColumnMetadata full(
        cxtest::ParseJson(R"({"name":"AMOUNT","type":"fixed","precision":12,"scale":3,"nullable":false,"length":null})"),
        cx::TypeMappingFlags());
    EXPECT_EQ(full.name, "AMOUNT");
    EXPECT_FALSE(full.nullable);
    EXPECT_EQ(full.precision, 12);
    EXPECT_EQ(full.scale, 3);
}

TEST(ColumnMetadata, DerivationCanRunAgainAfterTheFieldsChange)
{
    cx::ColumnMetadata column(cxtest::ParseJson(R"({"type":"date"})"), cx::TypeMappingFlags());
    // Changing type and length by hand has no effect on the derived fields until
    // deriveODBCTypeInfo runs again.
    column.type = "text";
    column.length = 5;
    column.deriveODBCTypeInfo(cx::TypeMappingFlags());
    // The new derivation replaces every earlier result: the date subcode falls back to 0 and the
    // size comes from the new length of 5.
    EXPECT_EQ(column.sqlType, 12);
    EXPECT_EQ(column.datetimeSubcode, 0);
    EXPECT_EQ(column.columnSize, 5);
}

TEST(ColumnMetadata, RefusesBadDescriptions)
{
    const cx::TypeMappingFlags flags;
    // An unknown type name raises an id made of the name itself plus _type_unsupported. This
    // includes a timestamp suffix other than ltz, ntz or tz.
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"type":"geography"})"), flags); }),
              "geography_type_unsupported");
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"type":"timestamp_xyz"})"), flags); }),
              "timestamp_xyz_type_unsupported");
    // A missing type, a type that is not a string, a precision of 40000 and a nullable that is not
    // a boolean all raise json_type_mismatch.
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"name":"A"})"), flags); }), "json_type_mismatch");
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"type":7})"), flags); }), "json_type_mismatch");
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"type":"fixed","precision":40000})"), flags); }),
              "json_type_mismatch");
    EXPECT_EQ(RaisedId([&] { cx::ColumnMetadata(cxtest::ParseJson(R"({"type":"text","nullable":"yes"})"), flags); }),
              "json_type_mismatch");
}

TEST(ColumnMetadata, ListFromRowtypeKeepsTheOrder)
{
    // listFromRowtype returns a pointer to a vector built in the array's order, with each entry
    // derived like a single column.
    const auto list = cx::ColumnMetadata::listFromRowtype(
        cxtest::ParseJson(R"([{"name":"A","type":"text"},{"name":"B","type":"fixed"},{"name":"C","type":"date"}])"),
        cx::TypeMappingFlags());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "A");
    EXPECT_EQ((*list)[1].name, "B");
    EXPECT_EQ((*list)[2].name, "C");
    // The third column is a date, so its derived SQL type is 9, as in the table above.
    EXPECT_EQ((*list)[2].sqlType, 9);

    // A default picojson value is null, and a null rowtype gives an empty list rather than an
    // error.
    EXPECT_TRUE(cx::ColumnMetadata::listFromRowtype(picojson::value(), cx::TypeMappingFlags())->empty());
    // One bad entry fails the whole list, even after a valid first entry.
    EXPECT_EQ(RaisedId([] {
                  cx::ColumnMetadata::listFromRowtype(cxtest::ParseJson(R"([{"type":"text"},{"type":"nope"}])"),
                                                      cx::TypeMappingFlags());
              }),
              "nope_type_unsupported");
}

} // namespace
