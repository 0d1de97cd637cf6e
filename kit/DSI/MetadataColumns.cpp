/*
 * Describes the standard result columns of each catalog function as tables of MetadataColumn
 * entries. Each entry holds a tag, the ODBC 3 and ODBC 2 names, an SQL type, a length and a
 * nullability. Small builder functions fill the common shapes, and Concat joins the shared column
 * groups. StandardColumns picks a table by metadata source id. MakeResultColumns turns the table
 * into result-set columns named for the chosen ODBC version.
 */
#include "DSI/MetadataColumns.h"

#include "TypeSystem/SqlTypeMetadata.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace Simba {
namespace DSI {

namespace {

// This is the length set on wide-text name columns; MakeResultColumns applies it to the type
// metadata.
constexpr uint32_t kNameLength = 128;
// This is the default length for free-text columns such as REMARKS; Text callers may pass another
// length.
constexpr uint32_t kTextLength = 254;

// A name column is a wide varchar and is nullable unless NO_NULLS is passed.
MetadataColumn Name(MetadataColumnTag tag, const char16_t* odbc3, const char16_t* odbc2, Nullability nullable = NULLABLE)
{
    return {tag, odbc3, odbc2, SQL_WVARCHAR, kNameLength, nullable};
}
// Text columns keep one name for both ODBC versions.
MetadataColumn Text(MetadataColumnTag tag, const char16_t* name, uint32_t length = kTextLength)
{
    return {tag, name, name, SQL_WVARCHAR, length, NULLABLE};
}
// Numeric columns carry length 0, which MakeResultColumns reads as no length to set.
MetadataColumn Small(MetadataColumnTag tag, const char16_t* odbc3, const char16_t* odbc2, Nullability nullable = NULLABLE)
{
    return {tag, odbc3, odbc2, SQL_SMALLINT, 0, nullable};
}
MetadataColumn Int(MetadataColumnTag tag, const char16_t* odbc3, const char16_t* odbc2, Nullability nullable = NULLABLE)
{
    return {tag, odbc3, odbc2, SQL_INTEGER, 0, nullable};
}

// The catalog, schema and table columns most results start with.
MetadataColumn TableCat() { return Name(DSI_CATALOG_NAME_COLUMN_TAG, u"TABLE_CAT", u"TABLE_QUALIFIER"); }
// ODBC 2 calls the catalog a qualifier and the schema an owner. Each entry carries both names, so
// one table serves both versions.
MetadataColumn TableSchem() { return Name(DSI_SCHEMA_NAME_COLUMN_TAG, u"TABLE_SCHEM", u"TABLE_OWNER"); }
// TableName and ColumnName are non-nullable. kTables builds its own nullable TABLE_NAME instead of
// using TableName.
MetadataColumn TableName() { return Name(DSI_TABLE_NAME_COLUMN_TAG, u"TABLE_NAME", u"TABLE_NAME", NO_NULLS); }
MetadataColumn ColumnName() { return Name(DSI_COLUMN_NAME_COLUMN_TAG, u"COLUMN_NAME", u"COLUMN_NAME", NO_NULLS); }

// These five columns are shared by SQLTables and its catalog, schema and table-type enumerations;
// FilteredMetadataResult fills only one column for each enumeration.
const std::vector<MetadataColumn> kTables = {
    TableCat(), TableSchem(), Name(DSI_TABLE_NAME_COLUMN_TAG, u"TABLE_NAME", u"TABLE_NAME"),
    Name(DSI_TABLE_TYPE_COLUMN_TAG, u"TABLE_TYPE", u"TABLE_TYPE"), Text(DSI_REMARKS_COLUMN_TAG, u"REMARKS"),
};

// A column's type as SQLColumns, SQLProcedureColumns and SQLSpecialColumns describe it.
std::vector<MetadataColumn> TypeDescription()
{
    // The order is DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS; the ODBC 2
    // names of the last three are PRECISION, LENGTH and SCALE. Each call returns a new vector for
    // Concat to append.
    return {Small(DSI_DATA_TYPE_COLUMN_TAG, u"DATA_TYPE", u"DATA_TYPE", NO_NULLS),
            Name(DSI_DATA_TYPE_NAME_COLUMN_TAG, u"TYPE_NAME", u"TYPE_NAME", NO_NULLS),
            Int(DSI_COLUMN_SIZE_COLUMN_TAG, u"COLUMN_SIZE", u"PRECISION"),
            Int(DSI_BUFFER_LENGTH_COLUMN_TAG, u"BUFFER_LENGTH", u"LENGTH"),
            Small(DSI_DECIMAL_DIGITS_COLUMN_TAG, u"DECIMAL_DIGITS", u"SCALE")};
}

// The rest of a column's description in SQLColumns and SQLProcedureColumns.
std::vector<MetadataColumn> ColumnDetails()
{
    // These nine columns follow the type description. Only NULLABLE, SQL_DATA_TYPE and
    // ORDINAL_POSITION are non-nullable.
    return {Small(DSI_NUM_PREC_RADIX_COLUMN_TAG, u"NUM_PREC_RADIX", u"RADIX"),
            Small(DSI_NULLABLE_COLUMN_TAG, u"NULLABLE", u"NULLABLE", NO_NULLS),
            Text(DSI_REMARKS_COLUMN_TAG, u"REMARKS"),
            Text(DSI_COLUMN_DEFAULT_COLUMN_TAG, u"COLUMN_DEF"),
            Small(DSI_SQL_DATA_TYPE_COLUMN_TAG, u"SQL_DATA_TYPE", u"SQL_DATA_TYPE", NO_NULLS),
            Small(DSI_SQL_DATETIME_SUB_COLUMN_TAG, u"SQL_DATETIME_SUB", u"SQL_DATETIME_SUB"),
            Int(DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, u"CHAR_OCTET_LENGTH", u"CHAR_OCTET_LENGTH"),
            Int(DSI_ORDINAL_POSITION_COLUMN_TAG, u"ORDINAL_POSITION", u"ORDINAL_POSITION", NO_NULLS),
            Text(DSI_IS_NULLABLE_COLUMN_TAG, u"IS_NULLABLE")};
}

// Appends the parts in the order given. That order is the result-set column order, so reordering
// the parts renumbers the columns that RetrieveData indexes by position.
std::vector<MetadataColumn> Concat(std::initializer_list<std::vector<MetadataColumn>> parts)
{
    std::vector<MetadataColumn> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 4 + 5 + 9 = 18 columns: the table and column names, the type description, then the details.
const std::vector<MetadataColumn> kColumns =
    Concat({{TableCat(), TableSchem(), TableName(), ColumnName()}, TypeDescription(), ColumnDetails()});

// There are nineteen columns. TYPE_NAME comes before DATA_TYPE here, the reverse of
// TypeDescription, and NUM_PREC_RADIX is INTEGER here but SMALLINT in ColumnDetails. The ODBC 2
// names include MONEY and AUTO_INCREMENT.
const std::vector<MetadataColumn> kTypeInfo = {
    Name(DSI_DATA_TYPE_NAME_COLUMN_TAG, u"TYPE_NAME", u"TYPE_NAME", NO_NULLS),
    Small(DSI_DATA_TYPE_COLUMN_TAG, u"DATA_TYPE", u"DATA_TYPE", NO_NULLS),
    Int(DSI_COLUMN_SIZE_COLUMN_TAG, u"COLUMN_SIZE", u"PRECISION"),
    Name(DSI_LITERAL_PREFIX_COLUMN_TAG, u"LITERAL_PREFIX", u"LITERAL_PREFIX"),
    Name(DSI_LITERAL_SUFFIX_COLUMN_TAG, u"LITERAL_SUFFIX", u"LITERAL_SUFFIX"),
    Name(DSI_CREATE_PARAM_COLUMN_TAG, u"CREATE_PARAMS", u"CREATE_PARAMS"),
    Small(DSI_NULLABLE_COLUMN_TAG, u"NULLABLE", u"NULLABLE", NO_NULLS),
    Small(DSI_CASE_SENSITIVE_COLUMN_TAG, u"CASE_SENSITIVE", u"CASE_SENSITIVE", NO_NULLS),
    Small(DSI_SEARCHABLE_COLUMN_TAG, u"SEARCHABLE", u"SEARCHABLE", NO_NULLS),
    Small(DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG, u"UNSIGNED_ATTRIBUTE", u"UNSIGNED_ATTRIBUTE"),
    Small(DSI_FIXED_PREC_SCALE_COLUMN_TAG, u"FIXED_PREC_SCALE", u"MONEY", NO_NULLS),
    Small(DSI_AUTO_UNIQUE_COLUMN_TAG, u"AUTO_UNIQUE_VALUE", u"AUTO_INCREMENT"),
    Name(DSI_LOCAL_TYPE_NAME_COLUMN_TAG, u"LOCAL_TYPE_NAME", u"LOCAL_TYPE_NAME"),
    Small(DSI_MINIMUM_SCALE_COLUMN_TAG, u"MINIMUM_SCALE", u"MINIMUM_SCALE"),
    Small(DSI_MAXIMUM_SCALE_COLUMN_TAG, u"MAXIMUM_SCALE", u"MAXIMUM_SCALE"),
    Small(DSI_SQL_DATA_TYPE_COLUMN_TAG, u"SQL_DATA_TYPE", u"SQL_DATA_TYPE", NO_NULLS),
    Small(DSI_SQL_DATETIME_SUB_COLUMN_TAG, u"SQL_DATETIME_SUB", u"SQL_DATETIME_SUB"),
    Int(DSI_NUM_PREC_RADIX_COLUMN_TAG, u"NUM_PREC_RADIX", u"NUM_PREC_RADIX"),
    Small(DSI_INTERVAL_PRECISION_COLUMN_TAG, u"INTERVAL_PRECISION", u"INTERVAL_PRECISION"),
};

// These six columns use the primary-key tags rather than the table tags, though their ODBC names
// match the TABLE_CAT, TABLE_SCHEM, TABLE_NAME and COLUMN_NAME of other results.
const std::vector<MetadataColumn> kPrimaryKeys = {
    Name(DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, u"TABLE_CAT", u"TABLE_QUALIFIER"),
    Name(DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, u"TABLE_SCHEM", u"TABLE_OWNER"),
    Name(DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, u"TABLE_NAME", u"TABLE_NAME", NO_NULLS),
    Name(DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG, u"COLUMN_NAME", u"COLUMN_NAME", NO_NULLS),
    Small(DSI_KEY_SEQ_COLUMN_TAG, u"KEY_SEQ", u"KEY_SEQ", NO_NULLS),
    Name(DSI_PRIMARY_KEY_NAME_COLUMN_TAG, u"PK_NAME", u"PK_NAME"),
};

// There are fourteen columns, with the primary-key side first. KEY_SEQ and PK_NAME use the same
// tags as in kPrimaryKeys.
const std::vector<MetadataColumn> kForeignKeys = {
    Name(DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, u"PKTABLE_CAT", u"PKTABLE_QUALIFIER"),
    Name(DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, u"PKTABLE_SCHEM", u"PKTABLE_OWNER"),
    Name(DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, u"PKTABLE_NAME", u"PKTABLE_NAME", NO_NULLS),
    Name(DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG, u"PKCOLUMN_NAME", u"PKCOLUMN_NAME", NO_NULLS),
    Name(DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, u"FKTABLE_CAT", u"FKTABLE_QUALIFIER"),
    Name(DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, u"FKTABLE_SCHEM", u"FKTABLE_OWNER"),
    Name(DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, u"FKTABLE_NAME", u"FKTABLE_NAME", NO_NULLS),
    Name(DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG, u"FKCOLUMN_NAME", u"FKCOLUMN_NAME", NO_NULLS),
    Small(DSI_KEY_SEQ_COLUMN_TAG, u"KEY_SEQ", u"KEY_SEQ", NO_NULLS),
    Small(DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG, u"UPDATE_RULE", u"UPDATE_RULE"),
    Small(DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG, u"DELETE_RULE", u"DELETE_RULE"),
    Name(DSI_FOREIGN_KEY_NAME_COLUMN_TAG, u"FK_NAME", u"FK_NAME"),
    Name(DSI_PRIMARY_KEY_NAME_COLUMN_TAG, u"PK_NAME", u"PK_NAME"),
    Small(DSI_DEFERRABILITY_COLUMN_TAG, u"DEFERRABILITY", u"DEFERRABILITY"),
};

// There are thirteen columns. ORDINAL_POSITION is SMALLINT here but INTEGER in kColumns,
// COLUMN_NAME is nullable unlike ColumnName(), and ASC_OR_DESC is a one-character SQL_WCHAR.
const std::vector<MetadataColumn> kStatistics = {
    TableCat(),
    TableSchem(),
    TableName(),
    Small(DSI_NON_UNIQUE_COLUMN_TAG, u"NON_UNIQUE", u"NON_UNIQUE"),
    Name(DSI_INDEX_QUALIFIER_COLUMN_TAG, u"INDEX_QUALIFIER", u"INDEX_QUALIFIER"),
    Name(DSI_INDEX_NAME_COLUMN_TAG, u"INDEX_NAME", u"INDEX_NAME"),
    Small(DSI_STATISTICS_TYPE_COLUMN_TAG, u"TYPE", u"TYPE", NO_NULLS),
    Small(DSI_ORDINAL_POSITION_COLUMN_TAG, u"ORDINAL_POSITION", u"SEQ_IN_INDEX"),
    Name(DSI_COLUMN_NAME_COLUMN_TAG, u"COLUMN_NAME", u"COLUMN_NAME"),
    {DSI_ASC_OR_DESC_COLUMN_TAG, u"ASC_OR_DESC", u"COLLATION", SQL_WCHAR, 1, NULLABLE},
    Int(DSI_CARDINALITY_COLUMN_TAG, u"CARDINALITY", u"CARDINALITY"),
    Int(DSI_PAGES_COLUMN_TAG, u"PAGES", u"PAGES"),
    Text(DSI_FILTER_CONDITION_COLUMN_TAG, u"FILTER_CONDITION"),
};

// SCOPE, COLUMN_NAME, the five-column type description and PSEUDO_COLUMN make eight columns, with
// no catalog, schema or table columns.
const std::vector<MetadataColumn> kSpecialColumns =
    Concat({{Small(DSI_SCOPE_COLUMN_TAG, u"SCOPE", u"SCOPE"), ColumnName()}, TypeDescription(),
            {Small(DSI_PSEUDO_COLUMN_COLUMN_TAG, u"PSEUDO_COLUMN", u"PSEUDO_COLUMN")}});

// The procedure columns mirror the table ones, with PROCEDURE_QUALIFIER and PROCEDURE_OWNER as the
// ODBC 2 names.
MetadataColumn ProcedureCat() { return Name(DSI_PROCEDURE_CATALOG_NAME_COLUMN_TAG, u"PROCEDURE_CAT", u"PROCEDURE_QUALIFIER"); }
MetadataColumn ProcedureSchem() { return Name(DSI_PROCEDURE_SCHEMA_NAME_COLUMN_TAG, u"PROCEDURE_SCHEM", u"PROCEDURE_OWNER"); }
MetadataColumn ProcedureName() { return Name(DSI_PROCEDURE_NAME_COLUMN_TAG, u"PROCEDURE_NAME", u"PROCEDURE_NAME", NO_NULLS); }

// There are eight columns; only PROCEDURE_NAME is non-nullable.
const std::vector<MetadataColumn> kProcedures = {
    ProcedureCat(),
    ProcedureSchem(),
    ProcedureName(),
    Int(DSI_NUM_INPUT_PARAMS_COLUMN_TAG, u"NUM_INPUT_PARAMS", u"NUM_INPUT_PARAMS"),
    Int(DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG, u"NUM_OUTPUT_PARAMS", u"NUM_OUTPUT_PARAMS"),
    Int(DSI_NUM_RESULT_SETS_COLUMN_TAG, u"NUM_RESULT_SETS", u"NUM_RESULT_SETS"),
    Text(DSI_REMARKS_COLUMN_TAG, u"REMARKS"),
    Small(DSI_PROCEDURE_TYPE_COLUMN_TAG, u"PROCEDURE_TYPE", u"PROCEDURE_TYPE"),
};

// 4 + 1 + 5 + 9 = 19 columns; COLUMN_TYPE sits between the column name and the type description.
const std::vector<MetadataColumn> kProcedureColumns =
    Concat({{ProcedureCat(), ProcedureSchem(), ProcedureName(), ColumnName(),
             Small(DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG, u"COLUMN_TYPE", u"COLUMN_TYPE", NO_NULLS)},
            TypeDescription(), ColumnDetails()});

// Privileges: the grantor, the grantee, the privilege and whether it may be passed on.
std::vector<MetadataColumn> Privileges(bool withColumn)
{
    // withColumn adds COLUMN_NAME after TABLE_NAME, giving 8 columns for column privileges and 7
    // for table privileges.
    std::vector<MetadataColumn> columns = {TableCat(), TableSchem(), TableName()};
    if (withColumn)
        columns.push_back(ColumnName());
    columns.push_back(Name(DSI_GRANTOR_COLUMN_TAG, u"GRANTOR", u"GRANTOR"));
    columns.push_back(Name(DSI_GRANTEE_COLUMN_TAG, u"GRANTEE", u"GRANTEE", NO_NULLS));
    columns.push_back(Name(DSI_PRIVILEGE_COLUMN_TAG, u"PRIVILEGE", u"PRIVILEGE", NO_NULLS));
    columns.push_back(Name(DSI_IS_GRANTABLE_COLUMN_TAG, u"IS_GRANTABLE", u"IS_GRANTABLE"));
    return columns;
}

const std::vector<MetadataColumn> kTablePrivileges = Privileges(false);
const std::vector<MetadataColumn> kColumnPrivileges = Privileges(true);

} // namespace

// The four SQLTables ids share one table. An id not listed gives an empty table, so its result set
// has no columns.
const std::vector<MetadataColumn>& StandardColumns(MetadataSourceId id)
{
    switch (id) {
    case DSI_TABLES_METADATA:
    case DSI_CATALOGONLY_METADATA:
    case DSI_SCHEMAONLY_METADATA:
    case DSI_TABLETYPEONLY_METADATA: return kTables;
    case DSI_COLUMNS_METADATA: return kColumns;
    case DSI_TYPE_INFO_METADATA: return kTypeInfo;
    case DSI_PRIMARY_KEYS_METADATA: return kPrimaryKeys;
    case DSI_FOREIGN_KEYS_METADATA: return kForeignKeys;
    case DSI_STATISTICS_METADATA: return kStatistics;
    case DSI_SPECIAL_COLUMNS_METADATA: return kSpecialColumns;
    case DSI_PROCEDURES_METADATA: return kProcedures;
    case DSI_PROCEDURE_COLUMNS_METADATA: return kProcedureColumns;
    case DSI_TABLE_PRIVILEGES_METADATA: return kTablePrivileges;
    case DSI_COLUMN_PRIVILEGES_METADATA: return kColumnPrivileges;
    }
    static const std::vector<MetadataColumn> none;
    return none;
}

std::unique_ptr<DSIResultSetColumns> MakeResultColumns(MetadataSourceId id, bool isOdbc3)
{
    // Each column's type comes from the standard metadata for its SQL type. Only columns with a
    // length above 0 get that length set; for example, TABLE_NAME gets 128 and ASC_OR_DESC gets 1.
    auto columns = std::make_unique<DSIResultSetColumns>();
    for (const MetadataColumn& column : StandardColumns(id)) {
        auto metadata = Support::SqlTypeMetadataFactory::CreateStandard(column.sqlType, false);
        if (column.length > 0)
            metadata->SetLengthOrIntervalPrecision(column.length);
        // The name follows isOdbc3, for example TABLE_CAT versus TABLE_QUALIFIER; the type and
        // nullability are the same for both versions.
        columns->Add(std::make_unique<DSIResultSetColumn>(simba_wstring(isOdbc3 ? column.odbc3Name : column.odbc2Name),
                                                          std::move(metadata), column.nullable));
    }
    return columns;
}

} // namespace DSI
} // namespace Simba
