// The kit's answers about SQL types, and a driver's answers taking precedence for its own.

#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <sqlext.h>
#include <sqlucode.h>

#include <string>

using namespace Simba::Support;

namespace {

/// One letter per query, in the order of Classes() below.
struct TypeCase {
    int16_t sqlType;
    const char* classes;  // c character, a approximate, b binary, n narrow, o char-or-binary, d datetime,
                          // e exact, i integer, v interval, l long, m numeric, s supported, t time of
                          // day, g GUID, w wide, f fixed length, u signable
    const char* name;
    uint32_t columnSize;  // with a declared length (or leading precision) of 0
};

std::string Classes(const SqlDataTypeUtilities& u, int16_t t)
{
    std::string out;
    const std::pair<char, bool> answers[] = {
        {'c', u.IsCharacterType(t)},        {'a', u.IsApproximateNumericType(t)}, {'b', u.IsBinaryType(t)},
        {'n', u.IsNarrowCharacterType(t)},  {'o', u.IsCharacterOrBinaryType(t)},  {'d', u.IsDatetimeType(t)},
        {'e', u.IsExactNumericType(t)},     {'i', u.IsIntegerType(t)},            {'v', u.IsIntervalType(t)},
        {'l', u.IsLongDataType(t)},         {'m', u.IsNumericType(t)},            {'s', u.IsSupportedType(t)},
        {'t', u.HasTimeOfDay(t)},           {'g', u.IsGuidType(t)},               {'w', u.IsWideCharacterType(t)},
        {'f', u.IsFixedLengthType(t)},      {'u', u.IsSignableType(t)}};
    for (const auto& a : answers) {
        if (a.second) out.push_back(a.first);
    }
    return out;
}

TEST(SqlDataTypeUtilities, ClassesSizesAndNamesOfEveryKitType)
{
    const TypeCase cases[] = {
        {SQL_CHAR, "cnosf", "SQL_CHAR", 0},
        {SQL_VARCHAR, "cnos", "SQL_VARCHAR", 0},
        {SQL_LONGVARCHAR, "cnols", "SQL_LONGVARCHAR", 0},
        {SQL_WCHAR, "coswf", "SQL_WCHAR", 0},
        {SQL_WVARCHAR, "cosw", "SQL_WVARCHAR", 0},
        {SQL_WLONGVARCHAR, "colsw", "SQL_WLONGVARCHAR", 0},
        {SQL_BINARY, "bosf", "SQL_BINARY", 0},
        {SQL_LONGVARBINARY, "bols", "SQL_LONGVARBINARY", 0},
        {SQL_REAL, "amsu", "SQL_REAL", 7},
        {SQL_DOUBLE, "amsu", "SQL_DOUBLE", 15},
        {SQL_NUMERIC, "emsu", "SQL_NUMERIC", 38},
        {SQL_DECIMAL, "emsu", "SQL_DECIMAL", 38},
        {SQL_INTEGER, "imsu", "SQL_INTEGER", 10},
        {SQL_BIGINT, "imsu", "SQL_BIGINT", 19},
        {SQL_TINYINT, "imsu", "SQL_TINYINT", 3},
        {SQL_BIT, "ms", "SQL_BIT", 1},
        {SQL_TYPE_DATE, "ds", "SQL_TYPE_DATE", 10},
        {SQL_DATE, "ds", "SQL_DATE", 10},
        {SQL_TYPE_TIME, "dst", "SQL_TYPE_TIME", 8},
        {SQL_TYPE_TIMESTAMP, "dst", "SQL_TYPE_TIMESTAMP", 29},
        {SQL_TIMESTAMP, "dst", "SQL_TIMESTAMP", 29},
        {SQL_INTERVAL_YEAR, "vs", "SQL_INTERVAL_YEAR", 2},
        {SQL_INTERVAL_DAY_TO_SECOND, "vs", "SQL_INTERVAL_DAY_TO_SECOND", 18},
        {SQL_INTERVAL_MINUTE_TO_SECOND, "vs", "SQL_INTERVAL_MINUTE_TO_SECOND", 12},
        {SQL_GUID, "sg", "SQL_GUID", 36},
        {2000, "", "UNKNOWN", 0},
        {0, "", "UNKNOWN", 0},
    };
    const SqlDataTypeUtilities u;
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.sqlType));
        EXPECT_EQ(Classes(u, c.sqlType), c.classes);
        EXPECT_EQ(u.GetTypeName(c.sqlType).GetAsUTF8(), c.name);
        EXPECT_EQ(u.GetColumnSize(c.sqlType, 0), c.columnSize);
    }
    EXPECT_EQ(u.GetColumnSize(SQL_VARCHAR, 255), 255u);
    EXPECT_EQ(u.GetColumnSize(SQL_INTERVAL_DAY_TO_SECOND, 5), 21u);  // "ddddd hh:mm:ss.ffffff"
    EXPECT_EQ(u.GetTDWTypeName(TDW_SQL_WVARCHAR).GetAsUTF8(), "TDW_SQL_WVARCHAR");
    EXPECT_EQ(u.GetTDWTypeName(TDW_SQL_NOTYPE).GetAsUTF8(), "TDW_SQL_NOTYPE");
    EXPECT_EQ(u.GetTDWTypeName(1000).GetAsUTF8(), "TDW_SQL_NOTYPE");
}

/// A driver's utilities answer for its own type; the kit's answers keep every other type, and
/// "supported" follows the driver's answer.
class DriverTypes : public SqlDataTypeUtilities {
public:
    bool IsDriverDefinedType(int16_t t) const override { return t == 2003; }
    bool IsNarrowCharacterType(int16_t t) const override
    {
        return t == 2003 || SqlDataTypeUtilities::IsNarrowCharacterType(t);
    }
};

TEST(SqlDataTypeUtilities, DriverAnswersComeFirst)
{
    const DriverTypes u;
    EXPECT_EQ(Classes(u, 2003), "cnos");
    EXPECT_TRUE(u.IsDriverDefinedType(2003));
    EXPECT_EQ(Classes(u, SQL_INTEGER), "imsu");
    EXPECT_FALSE(u.IsSupportedType(2004));
}

TEST(SqlDataTypeUtilities, ProcessWideObjectIsReplaceable)
{
    EXPECT_FALSE(TypeFactories::DataTypeUtilities().IsDriverDefinedType(2003));
    TypeFactories::InstallDataFactories(nullptr, std::make_unique<DriverTypes>());
    EXPECT_TRUE(TypeFactories::DataTypeUtilities().IsDriverDefinedType(2003));
    TypeFactories::InstallDataFactories(nullptr, std::make_unique<SqlDataTypeUtilities>());
    EXPECT_FALSE(TypeFactories::DataTypeUtilities().IsDriverDefinedType(2003));
}

} // namespace
