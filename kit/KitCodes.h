#pragma once
// Every numeric code of the kit lives here: diagnostic state numbers, message components,
// attribute value types, log levels. Later layers add their own sections.

#include <cstdint>

namespace Simba {
namespace Support {

// ---- Message components ------------------------------------------------------------------
/// The kit's own messages ("KitMessages").
constexpr int32_t KIT_COMPONENT_ID = 1;
/// The driver's messages ("CXMessages").
constexpr int32_t DRIVER_COMPONENT_ID = 102;
// -- testdriver --
/// The messages of the test driver under tests/testdriver ("TDMessages").
constexpr int32_t TEST_DRIVER_COMPONENT_ID = 900;
// -- end testdriver --

// ---- Diagnostic states -------------------------------------------------------------------
// Each state number maps to one SQLSTATE (see DiagState.cpp). The numbers are fixed values,
// never positions in a table.
enum DiagState : int32_t {
    DIAG_GENERAL_WARNING = 0,               // 01000
    DIAG_DISCONNECT_ERROR = 2,              // 01002
    DIAG_STR_RIGHT_TRUNC_WARNING = 4,       // 01004
    DIAG_INVALID_CONN_STR_ATTR = 7,         // 01S00
    DIAG_ERROR_IN_ROW = 8,                  // 01S01
    DIAG_OPT_VAL_CHANGED = 9,               // 01S02
    DIAG_FRACTIONAL_TRUNC = 14,             // 01S07
    DIAG_WRONG_NUM_PARAMS = 17,             // 07002
    DIAG_PREP_STMT_NOT_CURSOR_SPEC = 18,    // 07005
    DIAG_RESTRICTED_DATA_TYPE = 19,         // 07006
    DIAG_INVALID_DESC_INDEX = 20,           // 07009
    DIAG_UNABLE_TO_CONNECT = 22,            // 08001
    DIAG_CONN_NAME_IN_USE = 23,             // 08002
    DIAG_CONN_NOT_OPEN = 24,                // 08003
    DIAG_SERVER_REJECTED_CONN = 25,         // 08004
    DIAG_COMM_LINK_FAILURE = 27,            // 08S01
    DIAG_FEATURE_NOT_SUPPORTED = 28,        // 0A000
    DIAG_STR_RIGHT_TRUNC_ERR = 31,          // 22001
    DIAG_INDICATOR_VAR_REQUIRED = 32,       // 22002
    DIAG_NUMERIC_OUT_OF_RANGE = 33,         // 22003
    DIAG_INVALID_DATETIME_FORMAT = 34,      // 22007
    DIAG_DATETIME_OVERFLOW = 35,            // 22008
    DIAG_DIVISION_BY_ZERO = 36,             // 22012
    DIAG_INTERVAL_FIELD_OVERFLOW = 37,      // 22015
    DIAG_INVALID_CHAR_VAL_FOR_CAST = 38,    // 22018
    DIAG_INVALID_ESCAPE_CHAR = 39,          // 22019
    DIAG_INVALID_ESCAPE_SEQ = 40,           // 22025
    DIAG_INTEGRITY_CONSTRAINT = 42,         // 23000
    DIAG_INVALID_CURSOR_STATE = 43,         // 24000
    DIAG_INVALID_TXN_STATE = 44,            // 25000
    DIAG_INVALID_AUTH = 48,                 // 28000
    DIAG_INVALID_CURSOR_NAME = 49,          // 34000
    DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION = 50, // 42000
    DIAG_TABLE_NOT_FOUND = 52,              // 42S02
    DIAG_COLUMN_NOT_FOUND = 56,             // 42S22
    DIAG_GENERAL_ERROR = 63,                // HY000
    DIAG_MEMORY_ALLOC_ERROR = 64,           // HY001
    DIAG_INVALID_APP_BUFFER_TYPE = 65,      // HY003
    DIAG_INVALID_SQL_DATA_TYPE = 66,        // HY004
    DIAG_STMT_NOT_PREPARED = 67,            // HY007
    DIAG_OPERATION_CANCELED = 68,           // HY008
    DIAG_INVALID_USE_OF_NULL_PTR = 69,      // HY009
    DIAG_FUNC_SEQ_ERR = 70,                 // HY010
    DIAG_ATTR_CANT_BE_SET_NOW = 71,         // HY011
    DIAG_INVALID_TXN_OP_CODE = 72,          // HY012
    DIAG_MEMORY_MGMT_ERROR = 73,            // HY013
    DIAG_NON_CHAR_BINARY_IN_PIECES = 79,    // HY019
    DIAG_INCONSISTENT_DESCRIPTOR = 81,      // HY021
    DIAG_INVALID_ATTR_VALUE = 82,           // HY024
    DIAG_INVALID_STR_OR_BUF_LEN = 83,       // HY090
    DIAG_INVALID_DESC_FIELD_ID = 84,        // HY091
    DIAG_INVALID_ATTR_OPT_IDENT = 85,       // HY092
    DIAG_FUNC_TYPE_OUT_OF_RANGE = 86,       // HY095
    DIAG_INVALID_INFO_TYPE = 87,            // HY096
    DIAG_COLUMN_TYPE_OUT_OF_RANGE = 88,     // HY097
    DIAG_SCOPE_TYPE_OUT_OF_RANGE = 89,      // HY098
    DIAG_NULLABLE_TYPE_OUT_OF_RANGE = 90,   // HY099
    DIAG_UNIQUENESS_OPT_OUT_OF_RANGE = 91,  // HY100
    DIAG_ACCURACY_OPT_OUT_OF_RANGE = 92,    // HY101
    DIAG_INVALID_PRECISION_OR_SCALE = 94,   // HY104
    DIAG_INVALID_PARAM_TYPE = 95,           // HY105
    DIAG_FETCH_TYPE_OUT_OF_RANGE = 96,      // HY106
    DIAG_ROW_VAL_OUT_OF_RANGE = 97,         // HY107
    DIAG_INVALID_CURSOR_POS = 98,           // HY109
    DIAG_INVALID_DRIVER_COMPLETION = 99,    // HY110
    DIAG_OPTIONAL_FEATURE_NOT_IMPLD = 101,  // HYC00
    DIAG_TIMEOUT_EXPIRED = 102,             // HYT00
    DIAG_CONN_TIMEOUT_EXPIRED = 103,        // HYT01
    DIAG_DRIVER_NOT_SUPPORT_FUNCTION = 104, // IM001
    DIAG_DIALOG_FAILED = 108,               // IM008
    // Statements and descriptors.
    DIAG_CANNOT_MODIFY_IRD = 76,            // HY016
    DIAG_INVALID_USE_OF_AUTO_DESC = 77,     // HY017
};

// ---- Typed attribute values --------------------------------------------------------------
enum AttributeType : int32_t {
    ATTR_POINTER = 0,
    ATTR_NATIVE_UINT = 1,   // SQLULEN
    ATTR_WSTRING = 2,
    ATTR_INT16 = 3,
    ATTR_UINT16 = 4,
    ATTR_INT32 = 5,
    ATTR_UINT32 = 6,
    ATTR_INT64 = 7,
    ATTR_NATIVE_INT = 8,    // SQLLEN
};

} // namespace Support

namespace DSI {

// ---- Log levels --------------------------------------------------------------------------
enum LogLevel : int {
    LOG_OFF = 0,
    LOG_FATAL = 1,
    LOG_ERROR = 2,
    LOG_WARNING = 3,
    LOG_INFO = 4,
    LOG_DEBUG = 5,
    LOG_TRACE = 6,
};

} // namespace DSI
} // namespace Simba

// ==== ODBC layer: driver and connection properties, prompt types ===========================
namespace Simba {
namespace DSI {

/// Keys of the driver property map. The driver fills them at construction; the ODBC layer copies
/// the name and version into each new connection and reads the rest when it needs them.
enum DriverPropertyKey : int32_t {
    DSI_DRIVER_DRIVER_NAME = 3,              // wide text, answers SQL_DRIVER_NAME
    DSI_DRIVER_DRIVER_VERSION = 5,           // wide text, answers SQL_DRIVER_VER
    DSI_DRIVER_RESERVED_6 = 6,               // u16, kept at the kit default 0
    DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE = 10, // i32, 1: every SQL text goes through ToNativeSQL
    DSI_DRIVER_RESERVED_12 = 12,             // i16, kept at the kit default 1
    DSI_DRIVER_CHAR_ENCODING = 14,           // i16, an Encoding below
    DSI_DRIVER_WCHAR_ENCODING = 15,          // i16, an Encoding below
    DSI_DRIVER_LEADING_ZERO = 17,            // u32, "0" before the point of exact numerics below one
    DSI_DRIVER_KEEP_TRAILING_ZEROS = 27,     // u32, trailing zeros up to the scale kept in text
};

/// Character encodings of the data store.
enum Encoding : int16_t {
    ENC_UTF8 = 0,
    ENC_UTF16_LE = 1,
    ENC_UTF16_BE = 2,
    ENC_UTF32_LE = 3,
    ENC_UTF32_BE = 4,
    ENC_LATIN1 = 5,
    ENC_CP1252 = 6,
    ENC_US_ASCII = 7,
};

/// Keys of a connection's property map. Each answers one SQLGetInfo type or one connection
/// attribute; the ODBC layer's info table says which, with the width of the answer.
enum ConnectionPropertyKey : int32_t {
    DSI_AGGREGATE_FUNCTIONS = 4,
    DSI_ALTER_DOMAIN = 5,
    DSI_ALTER_TABLE = 6,
    DSI_CATALOG_TERM = 11,
    DSI_CATALOG_USAGE = 12,
    DSI_COLUMN_ALIAS = 14,
    DSI_CONCAT_NULL_BEHAVIOR = 15,
    DSI_CONN_ACCESS_MODE = 16,               // SQL_ATTR_ACCESS_MODE
    DSI_CONN_INTERNAL_18 = 18,               // reserved for the driver's own use
    DSI_CONN_AUTOCOMMIT = 19,                // SQL_ATTR_AUTOCOMMIT
    DSI_CONN_CONNECTION_TIMEOUT = 21,        // SQL_ATTR_CONNECTION_TIMEOUT
    DSI_CONN_CURRENT_CATALOG = 22,           // SQL_ATTR_CURRENT_CATALOG and SQL_DATABASE_NAME
    DSI_CONN_LOGIN_TIMEOUT = 23,             // SQL_ATTR_LOGIN_TIMEOUT
    DSI_CONN_INTERNAL_24 = 24,               // reserved for the driver's own use
    DSI_CONN_INTERNAL_26 = 26,               // reserved for the driver's own use
    DSI_CONVERT_FUNCTIONS = 27,
    DSI_CORRELATION_NAME = 28,
    DSI_CREATE_SCHEMA = 33,
    DSI_CREATE_TABLE = 34,
    DSI_CREATE_VIEW = 36,
    DSI_DATA_SOURCE_READ_ONLY = 40,
    DSI_DBMS_NAME = 41,
    DSI_DBMS_VER = 42,
    DSI_DATETIME_LITERALS = 43,
    DSI_DEFAULT_TXN_ISOLATION = 45,
    DSI_DESCRIBE_PARAMETER = 46,
    DSI_DROP_SCHEMA = 51,
    DSI_DROP_TABLE = 52,
    DSI_DROP_VIEW = 54,
    DSI_EXPRESSIONS_IN_ORDERBY = 55,
    DSI_GROUP_BY = 56,
    DSI_IDENTIFIER_CASE = 57,
    DSI_INSERT_STATEMENT = 60,
    DSI_KEYWORDS = 62,
    DSI_LIKE_ESCAPE_CLAUSE = 63,
    DSI_MAX_CATALOG_NAME_LEN = 66,
    DSI_MAX_CHAR_LITERAL_LEN = 67,
    DSI_MAX_COLUMN_NAME_LEN = 68,
    DSI_MAX_COLUMNS_IN_GROUP_BY = 69,
    DSI_MAX_COLUMNS_IN_ORDER_BY = 71,
    DSI_MAX_COLUMNS_IN_SELECT = 72,
    DSI_MAX_COLUMNS_IN_TABLE = 73,
    DSI_MAX_IDENTIFIER_LEN = 76,
    DSI_MAX_ROW_SIZE = 79,
    DSI_MAX_SCHEMA_NAME_LEN = 81,
    DSI_MAX_TABLE_NAME_LEN = 83,
    DSI_MULTIPLE_ACTIVE_TXN = 87,
    DSI_NULL_COLLATION = 89,
    DSI_NUMERIC_FUNCTIONS = 90,
    DSI_ODBC_SQL_CONFORMANCE = 91,
    DSI_OJ_CAPABILITIES = 92,
    DSI_ORDER_BY_COLUMNS_IN_SELECT = 93,
    DSI_OUTER_JOINS = 94,
    DSI_PARAM_ARRAY_ROW_COUNTS = 95,
    DSI_PROCEDURE_TERM = 96,
    DSI_PROCEDURES = 97,
    DSI_QUOTED_IDENTIFIER_CASE = 98,
    DSI_SCHEMA_USAGE = 100,
    DSI_SERVER_NAME = 101,
    DSI_SQL_CONFORMANCE = 103,
    DSI_STRING_FUNCTIONS = 104,
    DSI_SUBQUERIES = 105,
    DSI_CONVERT_BINARY = 107,
    DSI_CONVERT_CHAR = 109,
    DSI_CONVERT_DATE = 111,
    DSI_CONVERT_DECIMAL = 112,
    DSI_CONVERT_DOUBLE = 113,
    DSI_CONVERT_FLOAT = 114,
    DSI_CONVERT_INTEGER = 115,
    DSI_CONVERT_NUMERIC = 120,
    DSI_CONVERT_TIME = 123,
    DSI_CONVERT_TIMESTAMP = 124,
    DSI_CONVERT_VARBINARY = 126,
    DSI_CONVERT_VARCHAR = 127,
    DSI_SYSTEM_FUNCTIONS = 131,
    DSI_TIMEDATE_FUNCTIONS = 135,
    DSI_TXN_CAPABLE = 136,
    DSI_TXN_ISOLATION_OPTION = 137,
    DSI_USER_NAME = 139,
    DSI_FORWARD_ONLY_CURSOR_ATTRIBUTES1 = 144,
    DSI_INFO_SCHEMA_VIEWS = 146,
    DSI_PARAM_ARRAY_SELECTS = 149,
    DSI_SQL92_DATETIME_FUNCTIONS = 154,
    DSI_SQL92_FOREIGN_KEY_DELETE_RULE = 155,
    DSI_SQL92_FOREIGN_KEY_UPDATE_RULE = 156,
    DSI_SQL92_NUMERIC_VALUE_FUNCTIONS = 157,
    DSI_SQL92_PREDICATES = 158,
    DSI_SQL92_GRANT = 159,
    DSI_SQL92_RELATIONAL_JOIN_OPERATORS = 160,
    DSI_SQL92_REVOKE = 161,
    DSI_SQL92_STRING_FUNCTIONS = 163,
    DSI_SQL92_VALUE_EXPRESSIONS = 164,
    DSI_CONN_DRIVER_NAME = 1000,             // copied from the driver when the connection is made
    DSI_CONN_DRIVER_VERSION = 1001,          // likewise
};

/// How PromptDialog is asked to prompt (from the SQLDriverConnect completion mode).
enum PromptType : int32_t {
    PROMPT_COMPLETE = 0,          // SQL_DRIVER_PROMPT: always show the dialog
    PROMPT_REQUIRED_ONLY = 1,     // SQL_DRIVER_COMPLETE_REQUIRED: only the required settings
    PROMPT_COMPLETE_MISSING = 2,  // SQL_DRIVER_COMPLETE: show it when something is missing
};

} // namespace DSI
} // namespace Simba

// ==== Type system: kit type codes, segment layouts, cell markers ==========================
namespace Simba {
namespace Support {

/// One enumeration names every data type of a conversion: the C types of application buffers
/// (0-37) and the SQL types of result columns (39-80). Conversion tables are indexed by these.
enum TDWType : int16_t {
    TDW_C_CHAR = 0,
    TDW_C_BIT = 1,
    TDW_C_WCHAR = 2,
    TDW_C_BINARY = 3,
    TDW_C_NUMERIC = 4,
    TDW_C_STINYINT = 5,
    TDW_C_UTINYINT = 6,
    TDW_C_TINYINT = 7,
    TDW_C_SBIGINT = 8,
    TDW_C_UBIGINT = 9,
    TDW_C_SSHORT = 10,
    TDW_C_USHORT = 11,
    TDW_C_SHORT = 12,
    TDW_C_SLONG = 13,
    TDW_C_ULONG = 14,
    TDW_C_LONG = 15,
    TDW_C_FLOAT = 16,
    TDW_C_DOUBLE = 17,
    TDW_C_TYPE_DATE = 18,
    TDW_C_TYPE_TIME = 19,
    TDW_C_TYPE_TIMESTAMP = 20,
    TDW_C_INTERVAL_DAY = 21,
    TDW_C_INTERVAL_DAY_TO_HOUR = 22,
    TDW_C_INTERVAL_DAY_TO_MINUTE = 23,
    TDW_C_INTERVAL_DAY_TO_SECOND = 24,
    TDW_C_INTERVAL_HOUR = 25,
    TDW_C_INTERVAL_HOUR_TO_MINUTE = 26,
    TDW_C_INTERVAL_HOUR_TO_SECOND = 27,
    TDW_C_INTERVAL_MINUTE = 28,
    TDW_C_INTERVAL_MINUTE_TO_SECOND = 29,
    TDW_C_INTERVAL_MONTH = 30,
    TDW_C_INTERVAL_SECOND = 31,
    TDW_C_INTERVAL_YEAR = 32,
    TDW_C_INTERVAL_YEAR_TO_MONTH = 33,
    TDW_C_GUID = 34,
    TDW_C_DEFAULT = 35,
    TDW_C_XML = 36,
    TDW_C_CUSTOM = 37,

    TDW_SQL_CHAR = 39,
    TDW_SQL_VARCHAR = 40,
    TDW_SQL_LONGVARCHAR = 41,
    TDW_SQL_WCHAR = 42,
    TDW_SQL_WVARCHAR = 43,
    TDW_SQL_WLONGVARCHAR = 44,
    TDW_SQL_BIT = 45,
    TDW_SQL_BINARY = 46,
    TDW_SQL_VARBINARY = 47,
    TDW_SQL_LONGVARBINARY = 48,
    TDW_SQL_NUMERIC = 49,
    TDW_SQL_DECIMAL = 50,
    TDW_SQL_STINYINT = 51,
    TDW_SQL_UTINYINT = 52,
    TDW_SQL_SSMALLINT = 53,
    TDW_SQL_USMALLINT = 54,
    TDW_SQL_SINTEGER = 55,
    TDW_SQL_UINTEGER = 56,
    TDW_SQL_SBIGINT = 57,
    TDW_SQL_UBIGINT = 58,
    TDW_SQL_REAL = 59,
    TDW_SQL_FLOAT = 60,
    TDW_SQL_DOUBLE = 61,
    TDW_SQL_TYPE_DATE = 62,
    TDW_SQL_TYPE_TIME = 63,
    TDW_SQL_TYPE_TIMESTAMP = 64,
    TDW_SQL_INTERVAL_DAY = 65,
    TDW_SQL_INTERVAL_DAY_TO_HOUR = 66,
    TDW_SQL_INTERVAL_DAY_TO_MINUTE = 67,
    TDW_SQL_INTERVAL_DAY_TO_SECOND = 68,
    TDW_SQL_INTERVAL_HOUR = 69,
    TDW_SQL_INTERVAL_HOUR_TO_MINUTE = 70,
    TDW_SQL_INTERVAL_HOUR_TO_SECOND = 71,
    TDW_SQL_INTERVAL_MINUTE = 72,
    TDW_SQL_INTERVAL_MINUTE_TO_SECOND = 73,
    TDW_SQL_INTERVAL_MONTH = 74,
    TDW_SQL_INTERVAL_SECOND = 75,
    TDW_SQL_INTERVAL_YEAR = 76,
    TDW_SQL_INTERVAL_YEAR_TO_MONTH = 77,
    TDW_SQL_GUID = 78,
    TDW_SQL_NOTYPE = 79,
    TDW_SQL_CUSTOM = 80,
};

constexpr int16_t TDW_C_TYPE_COUNT = 38;     // C codes 0..37
constexpr int16_t TDW_SQL_FIRST = 39;
constexpr int16_t TDW_SQL_LAST = 80;

/// Kit encoding codes of character data.
enum EncodingType : int32_t {
    ENC_UTF8 = 0,
    ENC_UTF16_LE = 1,
    ENC_UTF16_BE = 2,
    ENC_UTF32_LE = 3,
    ENC_UTF32_BE = 4,
};

/// Column segment layouts handed to a bulk converter: the first uint32 of a segment.
constexpr uint32_t SEGMENT_LAYOUT_STRIDED = 1;        // strided value and length arrays
constexpr uint32_t SEGMENT_LAYOUT_POINTER_LENGTH = 2; // array of {pointer, length} pairs
constexpr uint32_t SEGMENT_LAYOUT_CUSTOM_FIRST = 0x8000;

/// Length markers of a segment and of the converter's length cells.
constexpr uint32_t CELL_NULL = 0x80000000u;
constexpr uint32_t CELL_REFUSED_FIRST = 0x80000001u;
constexpr uint32_t CELL_REFUSED_LAST = 0x80000003u;

} // namespace Support
} // namespace Simba

// ==== Metadata layer: catalog table ids, result column tags, move directions ================
namespace Simba {
namespace DSI {

/// Which catalog result a metadata source answers (MakeNewMetadataTable's table id).
enum MetadataSourceId : int32_t {
    DSI_TABLES_METADATA = 0,            // SQLTables, ordinary call
    DSI_CATALOGONLY_METADATA = 1,       // SQLTables, catalog enumeration
    DSI_SCHEMAONLY_METADATA = 2,        // SQLTables, schema enumeration
    DSI_TABLETYPEONLY_METADATA = 3,     // SQLTables, table-type enumeration
    DSI_COLUMN_PRIVILEGES_METADATA = 4,
    DSI_COLUMNS_METADATA = 5,
    DSI_FOREIGN_KEYS_METADATA = 7,
    DSI_PRIMARY_KEYS_METADATA = 8,
    DSI_PROCEDURE_COLUMNS_METADATA = 9,
    DSI_PROCEDURES_METADATA = 10,
    DSI_SPECIAL_COLUMNS_METADATA = 11,
    DSI_STATISTICS_METADATA = 12,
    DSI_TYPE_INFO_METADATA = 13,
    DSI_TABLE_PRIVILEGES_METADATA = 14,
};

/// The value a metadata source delivers for one result column (its GetMetadata tag); also the
/// key of a restriction and of a filter.
enum MetadataColumnTag : int16_t {
    DSI_CATALOG_NAME_COLUMN_TAG = 0,
    DSI_SCHEMA_NAME_COLUMN_TAG = 1,
    DSI_TABLE_NAME_COLUMN_TAG = 2,
    DSI_TABLE_TYPE_COLUMN_TAG = 3,
    DSI_REMARKS_COLUMN_TAG = 4,
    DSI_GRANTOR_COLUMN_TAG = 5,
    DSI_GRANTEE_COLUMN_TAG = 6,
    DSI_PRIVILEGE_COLUMN_TAG = 7,
    DSI_IS_GRANTABLE_COLUMN_TAG = 8,
    DSI_COLUMN_NAME_COLUMN_TAG = 10,
    DSI_SCOPE_COLUMN_TAG = 11,
    DSI_PSEUDO_COLUMN_COLUMN_TAG = 12,
    DSI_DATA_TYPE_COLUMN_TAG = 15,
    DSI_DATA_TYPE_NAME_COLUMN_TAG = 16,
    DSI_COLUMN_SIZE_COLUMN_TAG = 17,
    DSI_BUFFER_LENGTH_COLUMN_TAG = 18,
    DSI_DECIMAL_DIGITS_COLUMN_TAG = 19,
    DSI_NUM_PREC_RADIX_COLUMN_TAG = 20,
    DSI_NULLABLE_COLUMN_TAG = 21,
    DSI_COLUMN_DEFAULT_COLUMN_TAG = 22,
    DSI_SQL_DATA_TYPE_COLUMN_TAG = 23,
    DSI_SQL_DATETIME_SUB_COLUMN_TAG = 24,
    DSI_CHAR_OCTET_LENGTH_COLUMN_TAG = 25,
    DSI_ORDINAL_POSITION_COLUMN_TAG = 26,
    DSI_IS_NULLABLE_COLUMN_TAG = 27,
    DSI_FILTER_CONDITION_COLUMN_TAG = 28,
    DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG = 29,
    DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG = 30,
    DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG = 31,
    DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG = 32,
    DSI_PRIMARY_KEY_NAME_COLUMN_TAG = 33,
    DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG = 34,
    DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG = 35,
    DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG = 36,
    DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG = 37,
    DSI_KEY_SEQ_COLUMN_TAG = 38,
    DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG = 39,
    DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG = 40,
    DSI_FOREIGN_KEY_NAME_COLUMN_TAG = 41,
    DSI_DEFERRABILITY_COLUMN_TAG = 42,
    DSI_PROCEDURE_CATALOG_NAME_COLUMN_TAG = 43,
    DSI_PROCEDURE_SCHEMA_NAME_COLUMN_TAG = 44,
    DSI_PROCEDURE_NAME_COLUMN_TAG = 45,
    DSI_NUM_INPUT_PARAMS_COLUMN_TAG = 46,
    DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG = 47,
    DSI_NUM_RESULT_SETS_COLUMN_TAG = 48,
    DSI_PROCEDURE_TYPE_COLUMN_TAG = 49,
    DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG = 50,
    DSI_LITERAL_PREFIX_COLUMN_TAG = 53,
    DSI_LITERAL_SUFFIX_COLUMN_TAG = 54,
    DSI_CREATE_PARAM_COLUMN_TAG = 55,
    DSI_CASE_SENSITIVE_COLUMN_TAG = 56,
    DSI_SEARCHABLE_COLUMN_TAG = 57,
    DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG = 58,
    DSI_FIXED_PREC_SCALE_COLUMN_TAG = 59,
    DSI_AUTO_UNIQUE_COLUMN_TAG = 60,
    DSI_LOCAL_TYPE_NAME_COLUMN_TAG = 61,
    DSI_MINIMUM_SCALE_COLUMN_TAG = 62,
    DSI_MAXIMUM_SCALE_COLUMN_TAG = 63,
    DSI_INTERVAL_PRECISION_COLUMN_TAG = 64,
    DSI_NON_UNIQUE_COLUMN_TAG = 65,
    DSI_INDEX_QUALIFIER_COLUMN_TAG = 66,
    DSI_INDEX_NAME_COLUMN_TAG = 67,
    DSI_STATISTICS_TYPE_COLUMN_TAG = 68,
    DSI_ASC_OR_DESC_COLUMN_TAG = 69,
    DSI_CARDINALITY_COLUMN_TAG = 70,
    DSI_PAGES_COLUMN_TAG = 71,
    DSI_USER_DATA_TYPE_COLUMN_TAG = 72,
};

/// How a metadata source is asked to move; sources move forward only.
enum MetadataDirection : int32_t {
    DSI_DIR_FIRST = 1,
    DSI_DIR_NEXT = 2,
    DSI_DIR_PRIOR = 3,
    DSI_DIR_LAST = 4,
    DSI_DIR_ABSOLUTE = 5,
    DSI_DIR_RELATIVE = 6,
};

} // namespace DSI
} // namespace Simba
