// The table-type list of SQLTables as the tables source reads it, and the ODBC codes the catalog
// sources derive from a column's SQL type.
#include "DataEngine/Metadata/CXMetadataSupport.h"
#include "DataEngine/Metadata/CXTablesMetadataSources.h"
#include "conversion/CXSqlTypes.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Simba::Caldrix::CXTablesMetadataSource;
using Simba::Caldrix::CX_SQL_ARRAY;
using Simba::Caldrix::CX_SQL_TIMESTAMP_LTZ;
using Simba::Caldrix::CX_SQL_TIMESTAMP_NTZ;
namespace Support = Simba::Caldrix::MetadataSupport;

TEST(TableTypeList, PiecesLoseBlanksThenQuotes)
{
    struct Case {
        simba_wstring list;
        std::unordered_set<std::string> types;
    };
    const std::vector<Case> cases = {
        {simba_wstring(), {"TABLE", "VIEW"}},
        {simba_wstring(u"%"), {"TABLE", "VIEW"}},
        {simba_wstring(u"TABLE"), {"TABLE"}},
        {simba_wstring(u"'TABLE','VIEW'"), {"TABLE", "VIEW"}},
        {simba_wstring(u"  TABLE, VIEW,  "), {"TABLE", "VIEW"}},
        {simba_wstring(u"\"VIEW\""), {"VIEW"}},
        {simba_wstring(u"' TABLE '"), {" TABLE "}},
        {simba_wstring(u"SYSTEM TABLE,table"), {"SYSTEM TABLE", "table"}},
        {simba_wstring(u""), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXTablesMetadataSource::ParseTableTypes(c.list), c.types) << c.list.GetAsUTF8();
}

TEST(ColumnTypeCodes, VerboseTypeAndSubcode)
{
    struct Case {
        int16_t type, verbose;
        std::optional<int16_t> subcode;
    };
    const std::vector<Case> cases = {
        {SQL_TYPE_DATE, SQL_DATETIME, 1},       {SQL_DATE, SQL_DATETIME, 1},
        {SQL_TYPE_TIME, SQL_DATETIME, 2},       {SQL_TYPE_TIMESTAMP, SQL_DATETIME, 3},
        {CX_SQL_TIMESTAMP_NTZ, CX_SQL_TIMESTAMP_NTZ, 3}, {CX_SQL_TIMESTAMP_LTZ, CX_SQL_TIMESTAMP_LTZ, 3},
        {SQL_INTERVAL_DAY, SQL_INTERVAL, 3},    {SQL_DECIMAL, SQL_DECIMAL, std::nullopt},
        {SQL_VARCHAR, SQL_VARCHAR, std::nullopt}, {CX_SQL_ARRAY, CX_SQL_ARRAY, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Support::VerboseType(c.type), c.verbose) << c.type;
        EXPECT_EQ(Support::DatetimeSubcode(c.type), c.subcode) << c.type;
    }
}

} // namespace
