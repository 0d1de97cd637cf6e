#ifndef CALDRIX_CORE_H
#define CALDRIX_CORE_H
/* The client core: a self-contained flat C client of the service. Every public function returns
   CX_RC_OK (0) or one of the status codes below; the handle's error record holds the text. */

#include <stddef.h>
#include <stdint.h>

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

#ifdef __cplusplus
}
#endif

#endif
