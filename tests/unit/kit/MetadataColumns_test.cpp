// The standard result columns of the catalog functions under ODBC 3 and ODBC 2 names.
#include "DSI/MetadataColumns.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlucode.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace Simba::DSI;

// Builds the result columns for the source id and collects their names in column order as UTF-8.
std::vector<std::string> NamesOf(MetadataSourceId id, bool isOdbc3)
{
    const auto columns = MakeResultColumns(id, isOdbc3);
    std::vector<std::string> names;
    // GetColumnCount bounds the loop, so a missing or extra column shows up as a list of a
    // different length.
    for (uint16_t i = 0; i < columns->GetColumnCount(); ++i)
        names.push_back(columns->GetColumn(i).GetName().GetAsUTF8());
    return names;
}

using Names = std::vector<std::string>;

// One catalog function: its name labels the test, and odbc3 and odbc2 list the expected column
// names in order.
struct SchemaCase {
    const char* function;
    MetadataSourceId id;
    Names odbc3;
    Names odbc2;
};

class StandardResultColumns : public ::testing::TestWithParam<SchemaCase> {};

// Both versions are compared whole, so any change in count, order or spelling fails the case.
TEST_P(StandardResultColumns, NamesInOdbcOrderForBothVersions)
{
    const SchemaCase& c = GetParam();
    EXPECT_EQ(NamesOf(c.id, true), c.odbc3);
    EXPECT_EQ(NamesOf(c.id, false), c.odbc2);
}

// Both SQLColumns lists hold 18 names. ODBC 2 renames the first two and positions 6 to 9, where
// COLUMN_SIZE through NUM_PREC_RADIX become PRECISION, LENGTH, SCALE and RADIX.
const Names kColumns3 = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                         "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
                         "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
                         "IS_NULLABLE"};
const Names kColumns2 = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                         "PRECISION", "LENGTH", "SCALE", "RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
                         "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
                         "IS_NULLABLE"};
// SQLProcedureColumns has the same renames one place later, because COLUMN_TYPE at position 4
// pushes the rest along; both lists hold 19 names.
const Names kProcColumns3 = {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE",
                             "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                             "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE",
                             "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
const Names kProcColumns2 = {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "COLUMN_NAME",
                             "COLUMN_TYPE", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX",
                             "NULLABLE", "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                             "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};

// Each case checks one function under both versions, and TableTypes shares the five SQLTables
// columns. Besides the catalog and schema renames, TypeInfo turns COLUMN_SIZE, FIXED_PREC_SCALE
// and AUTO_UNIQUE_VALUE into PRECISION, MONEY and AUTO_INCREMENT. Statistics turns
// ORDINAL_POSITION and ASC_OR_DESC into SEQ_IN_INDEX and COLLATION. SpecialColumns has no catalog
// column and changes only its size columns.
INSTANTIATE_TEST_SUITE_P(
    Functions, StandardResultColumns,
    ::testing::Values(
        SchemaCase{"Tables", DSI_TABLES_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        SchemaCase{"TableTypes", DSI_TABLETYPEONLY_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        SchemaCase{"Columns", DSI_COLUMNS_METADATA, kColumns3, kColumns2},
        SchemaCase{"TypeInfo", DSI_TYPE_INFO_METADATA,
                   {"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
                    "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",
                    "AUTO_UNIQUE_VALUE", "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE",
                    "SQL_DATETIME_SUB", "NUM_PREC_RADIX", "INTERVAL_PRECISION"},
                   {"TYPE_NAME", "DATA_TYPE", "PRECISION", "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS",
                    "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE", "MONEY", "AUTO_INCREMENT",
                    "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                    "NUM_PREC_RADIX", "INTERVAL_PRECISION"}},
        SchemaCase{"PrimaryKeys", DSI_PRIMARY_KEYS_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        SchemaCase{"ForeignKeys", DSI_FOREIGN_KEYS_METADATA,
                   {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
                    "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
                    "DEFERRABILITY"},
                   {"PKTABLE_QUALIFIER", "PKTABLE_OWNER", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_QUALIFIER",
                    "FKTABLE_OWNER", "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE",
                    "FK_NAME", "PK_NAME", "DEFERRABILITY"}},
        SchemaCase{"Statistics", DSI_STATISTICS_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
                    "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME",
                    "TYPE", "SEQ_IN_INDEX", "COLUMN_NAME", "COLLATION", "CARDINALITY", "PAGES",
                    "FILTER_CONDITION"}},
        SchemaCase{"SpecialColumns", DSI_SPECIAL_COLUMNS_METADATA,
                   {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH",
                    "DECIMAL_DIGITS", "PSEUDO_COLUMN"},
                   {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE",
                    "PSEUDO_COLUMN"}},
        SchemaCase{"Procedures", DSI_PROCEDURES_METADATA,
                   {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
                    "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"},
                   {"PROCEDURE_QUALIFIER", "PROCEDURE_OWNER", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
                    "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
        SchemaCase{"ProcedureColumns", DSI_PROCEDURE_COLUMNS_METADATA, kProcColumns3, kProcColumns2},
        SchemaCase{"TablePrivileges", DSI_TABLE_PRIVILEGES_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                    "IS_GRANTABLE"}},
        SchemaCase{"ColumnPrivileges", DSI_COLUMN_PRIVILEGES_METADATA,
                   {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                    "IS_GRANTABLE"},
                   {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                    "IS_GRANTABLE"}}),
    [](const ::testing::TestParamInfo<SchemaCase>& info) { return info.param.function; });

// Samples single columns under ODBC 3 names to pin their SQL type, size and nullability: names
// take 128 wide characters, REMARKS 254, SMALLINT columns size 5, INTEGER columns 10, and
// ASC_OR_DESC is a single wide character.
TEST(StandardResultColumns, TypesSizesAndNullability)
{
    struct Case {
        MetadataSourceId id;
        uint16_t column;   // zero-based
        int16_t sqlType;
        int64_t columnSize;
        Nullability nullable;
    };
    const Case cases[] = {
        {DSI_TABLES_METADATA, 0, SQL_WVARCHAR, 128, NULLABLE},        // TABLE_CAT
        {DSI_TABLES_METADATA, 4, SQL_WVARCHAR, 254, NULLABLE},        // REMARKS
        {DSI_COLUMNS_METADATA, 3, SQL_WVARCHAR, 128, NO_NULLS},       // COLUMN_NAME
        {DSI_COLUMNS_METADATA, 4, SQL_SMALLINT, 5, NO_NULLS},         // DATA_TYPE
        {DSI_COLUMNS_METADATA, 6, SQL_INTEGER, 10, NULLABLE},         // COLUMN_SIZE
        {DSI_COLUMNS_METADATA, 16, SQL_INTEGER, 10, NO_NULLS},        // ORDINAL_POSITION
        {DSI_TYPE_INFO_METADATA, 17, SQL_INTEGER, 10, NULLABLE},      // NUM_PREC_RADIX
        {DSI_TYPE_INFO_METADATA, 10, SQL_SMALLINT, 5, NO_NULLS},      // FIXED_PREC_SCALE
        {DSI_PRIMARY_KEYS_METADATA, 4, SQL_SMALLINT, 5, NO_NULLS},    // KEY_SEQ
        {DSI_FOREIGN_KEYS_METADATA, 13, SQL_SMALLINT, 5, NULLABLE},   // DEFERRABILITY
        {DSI_STATISTICS_METADATA, 9, SQL_WCHAR, 1, NULLABLE},         // ASC_OR_DESC
    };
    // Only the ODBC 3 columns are sampled; each failure message carries the id and column so one
    // failing case can be told from the others.
    for (const Case& c : cases) {
        const auto columns = MakeResultColumns(c.id, true);
        const DSIResultSetColumn& column = columns->GetColumn(c.column);
        EXPECT_EQ(column.GetMetadata().GetSqlType(), c.sqlType) << c.id << "/" << c.column;
        EXPECT_EQ(column.GetColumnSize(), c.columnSize) << c.id << "/" << c.column;
        EXPECT_EQ(column.GetNullable(), c.nullable) << c.id << "/" << c.column;
    }
}

// Walks every id numerically from DSI_TABLES_METADATA to DSI_TABLE_PRIVILEGES_METADATA and checks
// that no tag appears twice among one function's standard columns.
TEST(StandardResultColumns, EveryColumnHasItsOwnTag)
{
    for (int id = DSI_TABLES_METADATA; id <= DSI_TABLE_PRIVILEGES_METADATA; ++id) {
        // Tags are gathered as plain ints so they can be sorted and compared.
        std::vector<int> tags;
        for (const MetadataColumn& column : StandardColumns(static_cast<MetadataSourceId>(id)))
            tags.push_back(column.tag);
        // Sorting brings equal tags together, so adjacent_find returns the end only when every tag
        // is distinct.
        std::sort(tags.begin(), tags.end());
        EXPECT_EQ(std::adjacent_find(tags.begin(), tags.end()), tags.end()) << "duplicate tag in id " << id;
    }
}

} // namespace
