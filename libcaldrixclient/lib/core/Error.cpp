/*
 * Keeps error records: setting copies the message onto the heap, clearing resets the record to
 * SQLSTATE 00000 and code 0, and copying either sets or clears. When the message copy cannot be
 * allocated, one static fallback buffer guarded by its mutex holds the text instead, and
 * shared_message marks the record so releaseMessage never frees that buffer.
 */
#include "caldrix/core/Error.h"

#include "caldrix/core/Memory.h"
#include "caldrix/core/caldrix_core.h"

#include <cstring>
#include <mutex>

namespace {

constexpr size_t FallbackSize = 8192;

struct FallbackBuffer {
    std::mutex mutex;
    // The extra byte leaves room for the terminator after FallbackSize copied characters.
    char text[FallbackSize + 1] = {};
};

FallbackBuffer& fallback()
{
    static FallbackBuffer instance;
    return instance;
}

// destination must hold maxCount + 1 bytes; a null source yields an empty string. query_id takes
// at most 36 characters and sqlstate at most 5.
void copyBounded(char* destination, const char* source, size_t maxCount)
{
    size_t length = source ? strnlen(source, maxCount) : 0;
    if (length) {
        std::memcpy(destination, source, length);
    }
    destination[length] = '\0';
}

void releaseMessage(CX_ERROR_RECORD* record)
{
    if (record->message && !record->shared_message) {
        CX_FREE(record->message);
    }
    record->message = nullptr;
    record->shared_message = false;
}

} // namespace

extern "C" {

void cx_error_set(CX_ERROR_RECORD* record, int32_t code, const char* message, const char* sqlstate,
                  const char* query_id, const char* file, int32_t line)
{
    if (!record) {
        return;
    }
    record->code = code;
    copyBounded(record->query_id, query_id, 36);
    // A null sqlstate keeps the record's previous SQLSTATE.
    if (sqlstate) {
        copyBounded(record->sqlstate, sqlstate, 5);
    }
    releaseMessage(record);
    const char* text = message ? message : "";
    size_t length = std::strlen(text);
    if (auto* copy = static_cast<char*>(CX_MALLOC(length + 1))) {
        std::memcpy(copy, text, length + 1);
        record->message = copy;
    } else {
        std::lock_guard<std::mutex> guard(fallback().mutex);
        std::memset(fallback().text, 0, sizeof fallback().text);
        copyBounded(fallback().text, text, FallbackSize);
        record->message = fallback().text;
        record->shared_message = true;
    }
    // file is stored as the given pointer, not copied.
    record->file = file;
    record->line = line;
}

void cx_error_clear(CX_ERROR_RECORD* record)
{
    if (!record) {
        return;
    }
    if (record->shared_message) {
        std::lock_guard<std::mutex> guard(fallback().mutex);
        std::memset(fallback().text, 0, sizeof fallback().text);
    }
    // Whatever the SQLSTATE, an owned message is freed.
    releaseMessage(record);
    std::memcpy(record->sqlstate, "00000", 6);
    record->code = 0;
    record->file = nullptr;
    record->line = 0;
    record->query_id[0] = '\0';
}

void cx_error_copy(CX_ERROR_RECORD* destination, const CX_ERROR_RECORD* source)
{
    if (!destination || !source || destination == source) {
        return;
    }
    // A source with code 0 holds no error, so the destination is cleared instead of set.
    if (source->code == 0) {
        cx_error_clear(destination);
        return;
    }
    cx_error_set(destination, source->code, source->message, source->sqlstate, source->query_id, source->file,
                 source->line);
}

// The fallback buffer and its mutex are static, alive from load to exit.
void cx_error_module_init(void) {}
void cx_error_module_term(void) {}
}

int32_t caldrix_error_code(const CX_ERROR_RECORD* error) { return error ? error->code : CX_RC_NULL_ARGUMENT; }

const char* caldrix_error_message(const CX_ERROR_RECORD* error)
{
    return error && error->message ? error->message : "";
}
