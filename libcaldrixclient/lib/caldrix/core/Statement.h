#pragma once
// The statement record behind the public CX_STMT handle, the PUT/GET reply record it keeps, and
// the statement's internal operations.

#include "caldrix/core/Chunks.h"
#include "caldrix/core/Connection.h"
#include "caldrix/core/Error.h"
#include "caldrix/core/TreeMap.h"
#include "caldrix/core/Types.h"
#include "caldrix/core/caldrix_core.h"

#include <cjson/cJSON.h>

#include <cstdint>

struct CX_ENCRYPTION_MATERIAL {
    char* queryStageMasterKey;
    char queryId[37];
    int64_t smkId;
};

struct CX_STAGE_CREDENTIALS {
    char* AWS_KEY_ID;
    char* AWS_SECRET_KEY;
    char* AWS_TOKEN;
    char* AZURE_SAS_TOKEN;
};

struct CX_STAGE_INFO {
    char* locationType;
    char* location;
    char* path;
    char* region;
    char* storageAccount;
    char* endPoint;
    CX_STAGE_CREDENTIALS* credentials;
};

struct CX_PUT_GET_RESPONSE {
    cJSON* src_locations;
    int64_t parallel;
    bool autoCompress;
    bool overwrite;
    char sourceCompression[15];
    bool clientShowEncryptionParameter;
    char command[10];
    CX_ENCRYPTION_MATERIAL* encryption_material;
    cJSON* encryption_material_array;
    CX_STAGE_INFO* stage_info;
    char* localLocation;
};

/// The names of a named store's binds in the order they were first bound (not owned).
struct CX_NAME_LIST {
    const char** names;
    uint32_t capacity;
};

struct CX_STMT {
    char cxqid[37];
    int64_t sequence_id;
    char request_id[37];
    CX_ERROR_RECORD error;
    CX_CONNECTION* connection;
    char* sql_text;
    cJSON* rowset;
    cJSON* current_row;
    int64_t rows_left_in_chunk;
    int64_t total_row_count;
    int64_t column_count;
    int64_t rows_fetched;
    CX_PARAM_STORE* params;
    CX_NAME_LIST* name_list;
    uint32_t bound_count;         // distinct positions or names bound
    uint32_t highest_position;    // the positional store is walked up to here
    CX_COLUMN_INFO* columns;
    bool is_dml;
    int64_t affected_rows;        // computed once per result; -1 without one
    uint32_t caller_word;
    CX_CHUNK_FETCHER* chunk_downloader;
    CX_PUT_GET_RESPONSE* put_get_response;
};

void cx_stmt_reset(CX_STMT* statement);
/// True for a text whose first word, after blanks and comments, is PUT or GET.
bool cx_is_put_get_command(const char* text);
bool cx_is_dml_statement_type(int64_t type);
void cx_apply_final_names(CX_STMT* statement, const cJSON* data);
CX_STATUS cx_execute_on_connection(CX_CONNECTION* connection, const char* sql);
CX_STATUS cx_propagate_error(CX_CONNECTION* connection, CX_STMT* statement);
CX_PUT_GET_RESPONSE* cx_put_get_response_new(void);
void cx_put_get_response_free(CX_PUT_GET_RESPONSE* response);
/// Fills the record from a PUT or GET reply's data; false when out of memory.
bool cx_put_get_response_fill(CX_PUT_GET_RESPONSE* response, cJSON* data);

// Binding.
int cx_bind_kind(const CX_BIND_INPUT* input);
int cx_param_store_kind_of(const CX_STMT* statement);
int cx_name_list_create(CX_NAME_LIST** list);
int cx_name_list_put(CX_NAME_LIST* list, const char* name, uint32_t index);
void cx_name_list_free(CX_NAME_LIST* list);
CX_SERVICE_TYPE cx_c_type_to_service_type(int c_type, CX_SERVICE_TYPE timestamp_type);
size_t cx_bytes_to_hex(char* out, const uint8_t* bytes, size_t out_size, size_t count);
/// The "bindings" object of the bound parameters, or null when none are bound; `*failed` on
/// an allocation failure.
cJSON* cx_bindings_build(CX_STMT* statement, bool* failed);

// Results.
CX_STATUS cx_current_cell(CX_STMT* statement, int index, const cJSON** cell);
/// Drops the rowset, the current row, the column descriptions and the counters of the last result.
void cx_stmt_drop_result(CX_STMT* statement);
