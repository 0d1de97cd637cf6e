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
