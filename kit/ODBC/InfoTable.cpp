/*
 * Answers SQLGetInfo requests from a fixed table keyed by info type. Each entry either names a
 * connection property that the driver supplies, or carries the ODBC layer's own text or number,
 * along with the width the caller should report. AnswerInfo looks the type up and starts from the
 * entry's defaults. When a property is named and set on the connection, AnswerInfo overwrites the
 * text or the number according to the property's attribute type. SQL_DATA_SOURCE_NAME is answered
 * separately from the connection's settings, and IsDriverLevelInfo picks out three info types by
 * value.
 */
#include "ODBC/InfoTable.h"

#include <sqlext.h>

#include <unordered_map>

namespace Simba {
namespace ODBC {

namespace {

// Marks entries that the layer answers itself; AnswerInfo returns them without asking the
// connection.
constexpr int32_t kNoProperty = -1;

// Width tells the caller which field holds the answer: text for InfoWidth::Text, number for the
// two integer widths. The unused field keeps its empty default.
struct InfoEntry {
    InfoWidth width;
    int32_t property;        // the connection property that answers it, or kNoProperty
    const char16_t* text;    // the layer's own answer (texts)
    uint32_t number;         // the layer's own answer (numbers)
};

// A property-backed entry whose defaults are an empty text and 0. AnswerInfo returns these
// defaults when the connection has no value for the property.
InfoEntry Prop(InfoWidth width, int32_t key)
{
    return {width, key, u"", 0};
}
// The layer's fixed text answer, with kNoProperty so the connection is never consulted.
InfoEntry Text(const char16_t* text)
{
    return {InfoWidth::Text, kNoProperty, text, 0};
}
// A 16-bit answer stored in the 32-bit number field; the width tells the caller to narrow it. For
// example, U16(SQL_CB_PRESERVE) gives width UInt16, number SQL_CB_PRESERVE and text "".
InfoEntry U16(uint32_t value)
{
    return {InfoWidth::UInt16, kNoProperty, u"", value};
}
// A 32-bit fixed answer, such as a bitmask built with | in the table below.
InfoEntry U32(uint32_t value)
{
    return {InfoWidth::UInt32, kNoProperty, u"", value};
}

// Built once, on the first call, as a function-local static, which the language initialises only
// once even if first calls race. A key listed twice in the initialiser would keep only its first
// entry.
const std::unordered_map<SQLUSMALLINT, InfoEntry>& Table()
{
    using namespace DSI;
    // Short names for the widths, so each row fits on one line.
    constexpr InfoWidth T = InfoWidth::Text, S = InfoWidth::UInt16, L = InfoWidth::UInt32;
    // In Prop rows the width is what the caller reports, whatever integer type the property
    // arrives in. For example, DSI_GROUP_BY is declared S, so an INT32 value still goes out as a
    // 16-bit answer.
    static const std::unordered_map<SQLUSMALLINT, InfoEntry> table = {
        // Answered by the connection's properties.
        {SQL_DRIVER_NAME, Prop(T, DSI_CONN_DRIVER_NAME)},
        {SQL_DRIVER_VER, Prop(T, DSI_CONN_DRIVER_VERSION)},
        {SQL_SERVER_NAME, Prop(T, DSI_SERVER_NAME)},
        {SQL_DBMS_NAME, Prop(T, DSI_DBMS_NAME)},
        {SQL_DBMS_VER, Prop(T, DSI_DBMS_VER)},
        {SQL_DATABASE_NAME, Prop(T, DSI_CONN_CURRENT_CATALOG)},
        {SQL_USER_NAME, Prop(T, DSI_USER_NAME)},
        {SQL_CATALOG_TERM, Prop(T, DSI_CATALOG_TERM)},
        {SQL_CATALOG_USAGE, Prop(L, DSI_CATALOG_USAGE)},
        {SQL_COLUMN_ALIAS, Prop(T, DSI_COLUMN_ALIAS)},
        {SQL_CONCAT_NULL_BEHAVIOR, Prop(S, DSI_CONCAT_NULL_BEHAVIOR)},
        {SQL_CONVERT_FUNCTIONS, Prop(L, DSI_CONVERT_FUNCTIONS)},
        {SQL_CORRELATION_NAME, Prop(S, DSI_CORRELATION_NAME)},
        {SQL_CREATE_SCHEMA, Prop(L, DSI_CREATE_SCHEMA)},
        {SQL_CREATE_TABLE, Prop(L, DSI_CREATE_TABLE)},
        {SQL_CREATE_VIEW, Prop(L, DSI_CREATE_VIEW)},
        {SQL_DATA_SOURCE_READ_ONLY, Prop(T, DSI_DATA_SOURCE_READ_ONLY)},
        {SQL_DATETIME_LITERALS, Prop(L, DSI_DATETIME_LITERALS)},
        {SQL_EXPRESSIONS_IN_ORDERBY, Prop(T, DSI_EXPRESSIONS_IN_ORDERBY)},
        {SQL_GROUP_BY, Prop(S, DSI_GROUP_BY)},
        {SQL_IDENTIFIER_CASE, Prop(S, DSI_IDENTIFIER_CASE)},
        {SQL_AGGREGATE_FUNCTIONS, Prop(L, DSI_AGGREGATE_FUNCTIONS)},
        {SQL_INSERT_STATEMENT, Prop(L, DSI_INSERT_STATEMENT)},
        {SQL_KEYWORDS, Prop(T, DSI_KEYWORDS)},
        {SQL_LIKE_ESCAPE_CLAUSE, Prop(T, DSI_LIKE_ESCAPE_CLAUSE)},
        {SQL_MAX_CATALOG_NAME_LEN, Prop(S, DSI_MAX_CATALOG_NAME_LEN)},
        {SQL_MAX_COLUMN_NAME_LEN, Prop(S, DSI_MAX_COLUMN_NAME_LEN)},
        {SQL_MAX_IDENTIFIER_LEN, Prop(S, DSI_MAX_IDENTIFIER_LEN)},
        {SQL_MAX_SCHEMA_NAME_LEN, Prop(S, DSI_MAX_SCHEMA_NAME_LEN)},
        {SQL_MAX_TABLE_NAME_LEN, Prop(S, DSI_MAX_TABLE_NAME_LEN)},
        {SQL_MAX_CHAR_LITERAL_LEN, Prop(L, DSI_MAX_CHAR_LITERAL_LEN)},
        {SQL_MAX_COLUMNS_IN_GROUP_BY, Prop(S, DSI_MAX_COLUMNS_IN_GROUP_BY)},
        {SQL_MAX_COLUMNS_IN_ORDER_BY, Prop(S, DSI_MAX_COLUMNS_IN_ORDER_BY)},
        {SQL_MAX_COLUMNS_IN_SELECT, Prop(S, DSI_MAX_COLUMNS_IN_SELECT)},
        {SQL_MAX_COLUMNS_IN_TABLE, Prop(S, DSI_MAX_COLUMNS_IN_TABLE)},
        {SQL_MAX_ROW_SIZE, Prop(L, DSI_MAX_ROW_SIZE)},
        {SQL_NULL_COLLATION, Prop(S, DSI_NULL_COLLATION)},
        {SQL_NUMERIC_FUNCTIONS, Prop(L, DSI_NUMERIC_FUNCTIONS)},
        {SQL_ODBC_SQL_CONFORMANCE, Prop(S, DSI_ODBC_SQL_CONFORMANCE)},
        {SQL_OJ_CAPABILITIES, Prop(L, DSI_OJ_CAPABILITIES)},
        {SQL_ORDER_BY_COLUMNS_IN_SELECT, Prop(T, DSI_ORDER_BY_COLUMNS_IN_SELECT)},
        {SQL_OUTER_JOINS, Prop(T, DSI_OUTER_JOINS)},
        {SQL_PROCEDURES, Prop(T, DSI_PROCEDURES)},
        {SQL_QUOTED_IDENTIFIER_CASE, Prop(S, DSI_QUOTED_IDENTIFIER_CASE)},
        {SQL_SQL_CONFORMANCE, Prop(L, DSI_SQL_CONFORMANCE)},
        {SQL_STRING_FUNCTIONS, Prop(L, DSI_STRING_FUNCTIONS)},
        {SQL_SUBQUERIES, Prop(L, DSI_SUBQUERIES)},
        {SQL_CONVERT_BINARY, Prop(L, DSI_CONVERT_BINARY)},
        {SQL_CONVERT_CHAR, Prop(L, DSI_CONVERT_CHAR)},
        {SQL_CONVERT_DATE, Prop(L, DSI_CONVERT_DATE)},
        {SQL_CONVERT_DECIMAL, Prop(L, DSI_CONVERT_DECIMAL)},
        {SQL_CONVERT_DOUBLE, Prop(L, DSI_CONVERT_DOUBLE)},
        {SQL_CONVERT_FLOAT, Prop(L, DSI_CONVERT_FLOAT)},
        {SQL_CONVERT_INTEGER, Prop(L, DSI_CONVERT_INTEGER)},
        {SQL_CONVERT_NUMERIC, Prop(L, DSI_CONVERT_NUMERIC)},
        {SQL_CONVERT_TIME, Prop(L, DSI_CONVERT_TIME)},
        {SQL_CONVERT_TIMESTAMP, Prop(L, DSI_CONVERT_TIMESTAMP)},
        {SQL_CONVERT_VARBINARY, Prop(L, DSI_CONVERT_VARBINARY)},
        {SQL_CONVERT_VARCHAR, Prop(L, DSI_CONVERT_VARCHAR)},
        {SQL_SYSTEM_FUNCTIONS, Prop(L, DSI_SYSTEM_FUNCTIONS)},
        {SQL_TIMEDATE_FUNCTIONS, Prop(L, DSI_TIMEDATE_FUNCTIONS)},
        {SQL_SQL92_DATETIME_FUNCTIONS, Prop(L, DSI_SQL92_DATETIME_FUNCTIONS)},
        {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, Prop(L, DSI_SQL92_NUMERIC_VALUE_FUNCTIONS)},
        {SQL_SQL92_PREDICATES, Prop(L, DSI_SQL92_PREDICATES)},
        {SQL_SQL92_GRANT, Prop(L, DSI_SQL92_GRANT)},
        {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, Prop(L, DSI_SQL92_RELATIONAL_JOIN_OPERATORS)},
        {SQL_SQL92_REVOKE, Prop(L, DSI_SQL92_REVOKE)},
        {SQL_SQL92_STRING_FUNCTIONS, Prop(L, DSI_SQL92_STRING_FUNCTIONS)},
        {SQL_SQL92_VALUE_EXPRESSIONS, Prop(L, DSI_SQL92_VALUE_EXPRESSIONS)},
        {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, Prop(L, DSI_SQL92_FOREIGN_KEY_DELETE_RULE)},
        {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, Prop(L, DSI_SQL92_FOREIGN_KEY_UPDATE_RULE)},
        {SQL_ALTER_DOMAIN, Prop(L, DSI_ALTER_DOMAIN)},
        {SQL_ALTER_TABLE, Prop(L, DSI_ALTER_TABLE)},
        {SQL_DEFAULT_TXN_ISOLATION, Prop(L, DSI_DEFAULT_TXN_ISOLATION)},
        {SQL_MULTIPLE_ACTIVE_TXN, Prop(T, DSI_MULTIPLE_ACTIVE_TXN)},
        {SQL_TXN_CAPABLE, Prop(S, DSI_TXN_CAPABLE)},
        {SQL_TXN_ISOLATION_OPTION, Prop(L, DSI_TXN_ISOLATION_OPTION)},
        {SQL_DESCRIBE_PARAMETER, Prop(T, DSI_DESCRIBE_PARAMETER)},
        {SQL_PARAM_ARRAY_ROW_COUNTS, Prop(L, DSI_PARAM_ARRAY_ROW_COUNTS)},
        {SQL_PARAM_ARRAY_SELECTS, Prop(L, DSI_PARAM_ARRAY_SELECTS)},
        {SQL_PROCEDURE_TERM, Prop(T, DSI_PROCEDURE_TERM)},
        {SQL_SCHEMA_USAGE, Prop(L, DSI_SCHEMA_USAGE)},
        {SQL_DROP_SCHEMA, Prop(L, DSI_DROP_SCHEMA)},
        {SQL_DROP_TABLE, Prop(L, DSI_DROP_TABLE)},
        {SQL_DROP_VIEW, Prop(L, DSI_DROP_VIEW)},
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, Prop(L, DSI_FORWARD_ONLY_CURSOR_ATTRIBUTES1)},
        {SQL_INFO_SCHEMA_VIEWS, Prop(L, DSI_INFO_SCHEMA_VIEWS)},
        // The ODBC layer's own answers.
        {SQL_DRIVER_ODBC_VER, Text(u"03.80")},
        {SQL_IDENTIFIER_QUOTE_CHAR, Text(u"\"")},
        {SQL_SEARCH_PATTERN_ESCAPE, Text(u"\\")},
        {SQL_CATALOG_NAME_SEPARATOR, Text(u".")},
        {SQL_CATALOG_NAME, Text(u"Y")},
        {SQL_CATALOG_LOCATION, U16(SQL_CL_START)},
        {SQL_SCHEMA_TERM, Text(u"schema")},
        {SQL_TABLE_TERM, Text(u"table")},
        {SQL_ACCESSIBLE_TABLES, Text(u"Y")},
        {SQL_ACCESSIBLE_PROCEDURES, Text(u"N")},
        {SQL_SPECIAL_CHARACTERS, Text(u"")},
        {SQL_COLLATION_SEQ, Text(u"")},
        {SQL_NEED_LONG_DATA_LEN, Text(u"N")},
        {SQL_MULT_RESULT_SETS, Text(u"N")},
        {SQL_ROW_UPDATES, Text(u"N")},
        {SQL_INTEGRITY, Text(u"N")},
        {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Text(u"N")},
        {SQL_XOPEN_CLI_YEAR, Text(u"")},
        {SQL_GETDATA_EXTENSIONS, U32(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER)},
        {SQL_CURSOR_COMMIT_BEHAVIOR, U16(SQL_CB_PRESERVE)},
        {SQL_CURSOR_ROLLBACK_BEHAVIOR, U16(SQL_CB_PRESERVE)},
        {SQL_MAX_CONCURRENT_ACTIVITIES, U16(0)},
        {SQL_MAX_DRIVER_CONNECTIONS, U16(0)},
        {SQL_ACTIVE_ENVIRONMENTS, U16(0)},
        {SQL_SCROLL_OPTIONS, U32(SQL_SO_FORWARD_ONLY)},
        {SQL_SCROLL_CONCURRENCY, U32(SQL_SCCO_READ_ONLY)},
        {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, U32(SQL_CA2_READ_ONLY_CONCURRENCY)},
        {SQL_STATIC_CURSOR_ATTRIBUTES1, U32(0)},
        {SQL_STATIC_CURSOR_ATTRIBUTES2, U32(0)},
        {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, U32(0)},
        {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, U32(0)},
        {SQL_KEYSET_CURSOR_ATTRIBUTES1, U32(0)},
        {SQL_KEYSET_CURSOR_ATTRIBUTES2, U32(0)},
        {SQL_CURSOR_SENSITIVITY, U32(SQL_UNSPECIFIED)},
        {SQL_BATCH_SUPPORT, U32(0)},
        {SQL_BATCH_ROW_COUNT, U32(0)},
        {SQL_BOOKMARK_PERSISTENCE, U32(0)},
        {SQL_POS_OPERATIONS, U32(0)},
        {SQL_STATIC_SENSITIVITY, U32(0)},
        {SQL_LOCK_TYPES, U32(0)},
        {SQL_ASYNC_MODE, U32(SQL_AM_NONE)},
        {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, U32(0)},
        {SQL_ASYNC_DBC_FUNCTIONS, U32(SQL_ASYNC_DBC_NOT_CAPABLE)},
        {SQL_DRIVER_AWARE_POOLING_SUPPORTED, U32(SQL_DRIVER_AWARE_POOLING_NOT_CAPABLE)},
        {SQL_ODBC_INTERFACE_CONFORMANCE, U32(SQL_OIC_CORE)},
        {SQL_ODBC_API_CONFORMANCE, U16(SQL_OAC_LEVEL1)},
        {SQL_ODBC_SAG_CLI_CONFORMANCE, U16(SQL_OSCC_COMPLIANT)},
        {SQL_NON_NULLABLE_COLUMNS, U16(SQL_NNC_NON_NULL)},
        {SQL_FILE_USAGE, U16(SQL_FILE_NOT_SUPPORTED)},
        {SQL_MAX_STATEMENT_LEN, U32(0)},
        {SQL_MAX_USER_NAME_LEN, U16(0)},
        {SQL_MAX_CURSOR_NAME_LEN, U16(0)},
        {SQL_MAX_PROCEDURE_NAME_LEN, U16(0)},
        {SQL_MAX_INDEX_SIZE, U32(0)},
        {SQL_MAX_BINARY_LITERAL_LEN, U32(0)},
        {SQL_MAX_TABLES_IN_SELECT, U16(0)},
        {SQL_MAX_COLUMNS_IN_INDEX, U16(0)},
        {SQL_UNION, U32(SQL_U_UNION | SQL_U_UNION_ALL)},
        {SQL_STANDARD_CLI_CONFORMANCE, U32(0)},
        {SQL_DDL_INDEX, U32(0)},
        {SQL_INDEX_KEYWORDS, U32(SQL_IK_NONE)},
        {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, U32(0)},
        {SQL_CREATE_ASSERTION, U32(0)},
        {SQL_CREATE_CHARACTER_SET, U32(0)},
        {SQL_CREATE_COLLATION, U32(0)},
        {SQL_CREATE_DOMAIN, U32(0)},
        {SQL_CREATE_TRANSLATION, U32(0)},
        {SQL_DROP_ASSERTION, U32(0)},
        {SQL_DROP_CHARACTER_SET, U32(0)},
        {SQL_DROP_COLLATION, U32(0)},
        {SQL_DROP_DOMAIN, U32(0)},
        {SQL_DROP_TRANSLATION, U32(0)},
        {SQL_CONVERT_BIGINT, U32(0)},
        {SQL_CONVERT_BIT, U32(0)},
        {SQL_CONVERT_LONGVARCHAR, U32(0)},
        {SQL_CONVERT_LONGVARBINARY, U32(0)},
        {SQL_CONVERT_REAL, U32(0)},
        {SQL_CONVERT_SMALLINT, U32(0)},
        {SQL_CONVERT_TINYINT, U32(0)},
        {SQL_CONVERT_WCHAR, U32(0)},
        {SQL_CONVERT_WVARCHAR, U32(0)},
        {SQL_CONVERT_WLONGVARCHAR, U32(0)},
        {SQL_CONVERT_GUID, U32(0)},
        {SQL_CONVERT_INTERVAL_DAY_TIME, U32(0)},
        {SQL_CONVERT_INTERVAL_YEAR_MONTH, U32(0)},
        {SQL_TIMEDATE_ADD_INTERVALS, U32(0)},
        {SQL_TIMEDATE_DIFF_INTERVALS, U32(0)},
    };
    // A reference to the static table, valid until the program ends.
    return table;
}

} // namespace

// True for exactly three types: two answered by connection properties and one by the layer's fixed
// text. It returns false for every other value, including types the table does not know.
bool IsDriverLevelInfo(SQLUSMALLINT infoType)
{
    return infoType == SQL_DRIVER_NAME || infoType == SQL_DRIVER_VER || infoType == SQL_DRIVER_ODBC_VER;
}

// Returns nullopt for a type that is neither SQL_DATA_SOURCE_NAME nor in the table, leaving the
// caller to decide how to report it.
std::optional<InfoAnswer> AnswerInfo(SQLUSMALLINT infoType, DSI::DSIConnection& connection)
{
    // Handled before the table lookup, because this answer comes from the connection's settings
    // map rather than from a property, and the table has no entry for it.
    if (infoType == SQL_DATA_SOURCE_NAME) {
        // The DSN the connection was made with, empty for a DRIVER= connection string.
        const auto& settings = connection.GetConnectionSettings();
        // Looks up the key spelled "DSN" exactly; when the key is missing, the answer is empty
        // text.
        const auto dsn = settings.find(simba_wstring(u"DSN"));
        // A text answer, so the number is 0.
        return InfoAnswer{InfoWidth::Text, dsn == settings.end() ? simba_wstring(u"") : dsn->second.GetWString(), 0};
    }
    const auto& table = Table();
    const auto it = table.find(infoType);
    if (it == table.end())
        return std::nullopt;
    const InfoEntry& entry = it->second;
    // Starts from the entry's defaults: the fixed text or number for the layer's own answers, and
    // "" and 0 for property rows.
    InfoAnswer answer;
    answer.width = entry.width;
    answer.text = simba_wstring(entry.text);
    answer.number = entry.number;
    // Fixed answers are returned without calling into the connection.
    if (entry.property == kNoProperty)
        return answer;
    // May be empty when the driver has no value for this property.
    const auto value = connection.GetProperty(entry.property);
    // The property is unset, so the Prop defaults stand: empty text for Text rows, 0 for numeric
    // ones.
    if (!value)
        return answer;   // the property is not set: the layer's empty answer
    // Chooses the field by the property's attribute type, not by the entry's width. A string value
    // fills text and an integer value fills number, while width stays as the table declared it.
    switch (value->GetAttributeType()) {
    case Support::ATTR_WSTRING: answer.text = value->GetWStringValue(); break;
    // The value is cast to uint16_t before it widens, so a signed 16-bit -1 becomes 65535 rather
    // than 4294967295.
    case Support::ATTR_INT16: answer.number = static_cast<uint16_t>(value->GetInt16Value()); break;
    case Support::ATTR_UINT16: answer.number = value->GetUInt16Value(); break;
    // A signed 32-bit value keeps its bit pattern; -1 becomes 4294967295.
    case Support::ATTR_INT32: answer.number = static_cast<uint32_t>(value->GetInt32Value()); break;
    case Support::ATTR_UINT32: answer.number = value->GetUInt32Value(); break;
    // Any other attribute type leaves the defaults set above in place.
    default: break;
    }
    return answer;
}

} // namespace ODBC
} // namespace Simba
