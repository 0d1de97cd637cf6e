#ifndef CALDRIX_CORE_H
#define CALDRIX_CORE_H
/* The client core: a self-contained flat C client of the service. Every public function returns
   CX_RC_OK (0) or one of the status codes below; the handle's error record holds the text. */

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t CX_STATUS;

enum {
    CX_RC_EOF = -1,
    CX_RC_OK = 0,
    CX_RC_ERROR = 240000,
    CX_RC_OUT_OF_MEMORY = 240001,
    CX_RC_BAD_CONNECT_SETTINGS = 240005,
    CX_RC_BAD_REQUEST = 240008,
    CX_RC_REQUEST_REFUSED = 240009,
    CX_RC_BAD_JSON = 240010,
    CX_RC_HTTP_STATUS = 240011,
    CX_RC_HTTP_FAILURE = 240012,
    CX_RC_INVALID_ATTRIBUTE = 240013,
    CX_RC_INVALID_STATE = 240014,
    CX_RC_THREAD_FAILURE = 240015,
    CX_RC_NO_CONNECTION = 240016,
    CX_RC_NO_STATEMENT = 240017,
    CX_RC_CONVERSION = 240018,
    CX_RC_COLUMN_INDEX = 240019,
    CX_RC_MISSING_COLUMN = 240020,
    CX_RC_OUT_OF_RANGE = 240021,
    CX_RC_NULL_ARGUMENT = 240022,
    CX_RC_BUFFER_TOO_SMALL = 240023,
    CX_RC_BIND_FAILURE = 240024
};

/* Global attributes. */
typedef enum {
    CX_GLOBAL_DISABLE_VERIFY_PEER = 0,
    CX_GLOBAL_CA_BUNDLE_FILE = 1,
    CX_GLOBAL_SSL_VERSION = 2,
    CX_GLOBAL_DEBUG = 3,
    CX_GLOBAL_SPARE_FLAG = 4
} CX_GLOBAL_ATTRIBUTE;

/* The allocators for buffers that cross the interface; a null member means the C library's. */
typedef struct {
    void* (*alloc_fn)(size_t size);
    void (*free_fn)(void* block);
    void* (*realloc_fn)(void* block, size_t size);
    void* (*calloc_fn)(size_t count, size_t size);
} CX_USER_ALLOCATORS;

CX_STATUS caldrix_global_init(const char* log_directory, int log_level, const CX_USER_ALLOCATORS* allocators);
CX_STATUS caldrix_global_term(void);
CX_STATUS caldrix_global_attribute_set(int attribute, const void* value);
/* Attribute 1 copies the CA bundle text with its NUL when it fits `size`; when it does not fit
   the buffer is left empty (never overrun). Without a CA bundle the buffer is left untouched. */
CX_STATUS caldrix_global_attribute_get(int attribute, void* buffer, size_t size);

/* Connections. */
typedef struct CX_CONNECTION CX_CONNECTION;
typedef struct CX_ERROR_RECORD CX_ERROR_RECORD;

typedef enum {
    CX_CON_ACCOUNT = 0,
    CX_CON_REGION = 1,
    CX_CON_USER = 2,
    CX_CON_PASSWORD = 3,
    CX_CON_DATABASE = 4,
    CX_CON_SCHEMA = 5,
    CX_CON_WAREHOUSE = 6,
    CX_CON_ROLE = 7,
    CX_CON_HOST = 8,
    CX_CON_PORT = 9,
    CX_CON_PROTOCOL = 10,
    CX_CON_SECONDARY_SECRET = 11,
    CX_CON_SPARE_FLAG = 12,
    CX_CON_APPLICATION_NAME = 13,
    CX_CON_APPLICATION_VERSION = 14,
    CX_CON_AUTHENTICATOR = 15,
    CX_CON_INSECURE_MODE = 16,
    CX_CON_LOGIN_TIMEOUT = 17,
    CX_CON_NETWORK_TIMEOUT = 18,
    CX_CON_TIMEZONE = 19,
    CX_CON_SERVICE_NAME = 20,
    CX_CON_AUTOCOMMIT = 21,
    CX_CON_DIRECT_QUERY_URL = 22,
    CX_CON_DIRECT_QUERY_URL_PARAM = 23,
    CX_CON_DIRECT_QUERY_TOKEN = 24
} CX_CONNECTION_ATTRIBUTE;

/* Null when out of memory. */
CX_CONNECTION* caldrix_connection_create(void);
CX_STATUS caldrix_connection_attribute_set(CX_CONNECTION* connection, int attribute, const void* value);
/* Texts come back as the stored text; the others as the address of the field. */
CX_STATUS caldrix_connection_attribute_get(CX_CONNECTION* connection, int attribute, void** value);
CX_STATUS caldrix_connect(CX_CONNECTION* connection);
CX_STATUS caldrix_connection_term(CX_CONNECTION* connection);
CX_ERROR_RECORD* caldrix_connection_error(CX_CONNECTION* connection);

/* The service's column types and the application-side value types. */
enum CX_SERVICE_TYPE {
    CX_SERVICE_FIXED = 0,
    CX_SERVICE_REAL,
    CX_SERVICE_TEXT,
    CX_SERVICE_DATE,
    CX_SERVICE_TIMESTAMP_LTZ,
    CX_SERVICE_TIMESTAMP_NTZ,
    CX_SERVICE_TIMESTAMP_TZ,
    CX_SERVICE_VARIANT,
    CX_SERVICE_OBJECT,
    CX_SERVICE_ARRAY,
    CX_SERVICE_BINARY,
    CX_SERVICE_TIME,
    CX_SERVICE_BOOLEAN,
    CX_SERVICE_ANY
};
typedef enum CX_SERVICE_TYPE CX_SERVICE_TYPE;

enum CX_C_TYPE {
    CX_C_TYPE_INT8 = 0,
    CX_C_TYPE_UINT8,
    CX_C_TYPE_INT64,
    CX_C_TYPE_UINT64,
    CX_C_TYPE_FLOAT64,
    CX_C_TYPE_STRING,
    CX_C_TYPE_TIMESTAMP,
    CX_C_TYPE_BOOLEAN,
    CX_C_TYPE_BINARY,
    CX_C_TYPE_NULL
};
typedef enum CX_C_TYPE CX_C_TYPE;

/* Error records. */
int32_t caldrix_error_code(const CX_ERROR_RECORD* error);
/* The message text, "" when there is none. */
const char* caldrix_error_message(const CX_ERROR_RECORD* error);

/* Statements. */
typedef struct CX_STMT CX_STMT;
typedef struct CX_COLUMN_INFO CX_COLUMN_INFO;

/* Statement attribute 0: a word the caller keeps on the statement. */
enum { CX_STMT_CALLER_WORD = 0 };

CX_STMT* caldrix_statement_create(CX_CONNECTION* connection);
void caldrix_statement_free(CX_STMT* statement);
/* Length 0: the text's own length. A prepare drops the previous result and every binding. */
CX_STATUS caldrix_prepare(CX_STMT* statement, const char* sql, size_t length);
CX_STATUS caldrix_execute(CX_STMT* statement);
CX_STATUS caldrix_query(CX_STMT* statement, const char* sql, size_t length);
CX_STATUS _caldrix_execute_ex(CX_STMT* statement, int is_put_get);
CX_STATUS caldrix_transaction_begin(CX_CONNECTION* connection);
CX_STATUS caldrix_transaction_commit(CX_CONNECTION* connection);
CX_STATUS caldrix_transaction_rollback(CX_CONNECTION* connection);
CX_STATUS caldrix_statement_attribute_get(CX_STMT* statement, int attribute, uint32_t* value);
CX_STATUS caldrix_statement_attribute_set(CX_STMT* statement, int attribute, uint32_t value);
CX_ERROR_RECORD* caldrix_statement_error(CX_STMT* statement);
const char* caldrix_sqlstate(CX_STMT* statement);
const char* caldrix_query_id(CX_STMT* statement);

/* Parameter binding. The application owns the records and keeps them unchanged until the
   execution that reads them has finished. A record is named when it has a name and position 0. */
typedef struct {
    uint32_t position;
    const char* name;
    int32_t c_type;          /* CX_C_TYPE of the value */
    const void* value;       /* a CX_TIMESTAMP for CX_C_TYPE_TIMESTAMP */
    uint32_t length;         /* bytes of a text or binary value */
    int32_t service_type;
} CX_BIND_INPUT;

/* The highest parameter position a statement accepts. */
enum { CX_MAX_BIND_POSITION = 65535 };

void caldrix_bind_input(CX_BIND_INPUT* input);
CX_STATUS caldrix_bind_parameter(CX_STMT* statement, CX_BIND_INPUT* input);
CX_STATUS caldrix_bind_parameters(CX_STMT* statement, CX_BIND_INPUT* inputs, size_t count);
int64_t caldrix_num_params(CX_STMT* statement);

/* Timestamps. */
typedef struct {
    struct tm tm;
    int32_t nanoseconds;
    int32_t offset;          /* minutes east of UTC of the wall clock (0 for the UTC types) */
    int32_t scale;           /* digits of the fraction, 0-9 */
    int32_t service_type;    /* DATE, TIME or one of the TIMESTAMP types */
} CX_TIMESTAMP;

/* `offset` in minutes east of UTC, -1439 .. 1439 (negative west of UTC); month 1-12. */
CX_STATUS caldrix_timestamp_from_parts(CX_TIMESTAMP* ts, int32_t nanoseconds, int32_t seconds, int32_t minutes,
                                       int32_t hours, int32_t day, int32_t month, int32_t year, int32_t offset,
                                       int32_t scale, int32_t service_type);
/* CX_RC_OUT_OF_RANGE when the instant does not fit 32 bits; the 64-bit form has no such limit. */
CX_STATUS caldrix_timestamp_epoch_seconds(const CX_TIMESTAMP* ts, int32_t* seconds);
CX_STATUS caldrix_timestamp_epoch_seconds64(const CX_TIMESTAMP* ts, int64_t* seconds);
/* `buffer` may be grown (growing allowed) or allocated with the caller's allocators. */
CX_STATUS caldrix_timestamp_to_text(const CX_TIMESTAMP* ts, const char* format, char** buffer, size_t size,
                                    size_t* length, int growing_allowed);
int32_t caldrix_timestamp_get_seconds(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_minutes(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_hours(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_day_of_month(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_month(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_year(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_weekday(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_day_of_year(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_nanoseconds(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_timezone_offset(const CX_TIMESTAMP* ts);
int32_t caldrix_timestamp_get_scale(const CX_TIMESTAMP* ts);

/* Results. */
CX_STATUS caldrix_fetch(CX_STMT* statement);
int64_t caldrix_num_fields(CX_STMT* statement);
int64_t caldrix_num_rows(CX_STMT* statement);
int64_t caldrix_affected_rows(CX_STMT* statement);
const CX_COLUMN_INFO* caldrix_column_infos(CX_STMT* statement);
CX_STATUS caldrix_column_get_int8(CX_STMT* statement, int index, int8_t* value);
CX_STATUS caldrix_column_get_uint8(CX_STMT* statement, int index, uint8_t* value);
CX_STATUS caldrix_column_get_int32(CX_STMT* statement, int index, int32_t* value);
CX_STATUS caldrix_column_get_uint32(CX_STMT* statement, int index, uint32_t* value);
CX_STATUS caldrix_column_get_int64(CX_STMT* statement, int index, int64_t* value);
CX_STATUS caldrix_column_get_uint64(CX_STMT* statement, int index, uint64_t* value);
CX_STATUS caldrix_column_get_float32(CX_STMT* statement, int index, float* value);
CX_STATUS caldrix_column_get_float64(CX_STMT* statement, int index, double* value);
CX_STATUS caldrix_column_get_boolean(CX_STMT* statement, int index, int8_t* value);
/* The cell's own text, valid until the next fetch or reset; null for a null cell. */
CX_STATUS caldrix_column_get_const_text(CX_STMT* statement, int index, const char** value);
CX_STATUS caldrix_column_is_null(CX_STMT* statement, int index, int8_t* value);
CX_STATUS caldrix_column_text_length(CX_STMT* statement, int index, size_t* value);
CX_STATUS caldrix_column_get_timestamp(CX_STMT* statement, int index, CX_TIMESTAMP* value);
/* The cell as text in `*buffer` (the caller's, grown with its allocators, or a new one). */
CX_STATUS caldrix_column_get_text(CX_STMT* statement, int index, char** buffer, size_t* length, size_t* size);

#ifdef __cplusplus
}
#endif

#endif
