#pragma once
// Error records: the last failure of a handle, with its status code, SQLSTATE, message, query id
// and the source place that set it.

#include <cstdint>

extern "C" {

struct CX_ERROR_RECORD {
    int32_t code;
    char sqlstate[6];
    char* message;
    bool shared_message;   // the message is the process-wide fallback buffer: never freed here
    char query_id[37];
    const char* file;
    int32_t line;
};

/// Fills the record; a null record is ignored, a null SQLSTATE keeps the old one.
void cx_error_set(CX_ERROR_RECORD* record, int32_t code, const char* message, const char* sqlstate,
                  const char* query_id, const char* file, int32_t line);
void cx_error_clear(CX_ERROR_RECORD* record);
/// A clear source leaves the destination clear: a clear record is never copied as a failure.
void cx_error_copy(CX_ERROR_RECORD* destination, const CX_ERROR_RECORD* source);
void cx_error_module_init(void);
void cx_error_module_term(void);
}

#define CX_ERROR_SET(record, code, message, sqlstate, query_id) \
    cx_error_set((record), (code), (message), (sqlstate), (query_id), __FILE__, __LINE__)
