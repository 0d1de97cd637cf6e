/*
 * Downloads a query result's chunks on worker threads while one reader takes them back in chunk
 * order. cx_chunks_start builds the download headers and one slot per chunk entry, then starts
 * thread_count workers. Each worker claims the next index under queue_lock, downloads it without
 * the lock and stores the rows in its slot, staying at most window chunks ahead of the reader.
 * cx_chunks_take waits on ready_cond for the next slot, hands over its rows and wakes workers
 * through produce_cond. The stopping and failed flags live under flag_lock, which is always taken
 * after queue_lock when both are held. cx_chunks_stop sets stopping, joins the workers and frees
 * the fetcher.
 */
#include "caldrix/core/Chunks.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Request.h"
#include "caldrix/core/caldrix_core.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace {

using QueueGuard = std::unique_lock<std::mutex>;

// Adds a "name: value" line. On failure curl_slist_append returns null and leaves the old list in
// place, so header_list is replaced only on success.
bool appendLine(CX_REQUEST_HEADERS* headers, const char* name, const char* value)
{
    std::string line = std::string(name) + ": " + value;
    curl_slist* list = curl_slist_append(headers->header_list, line.c_str());
    if (!list) {
        return false;
    }
    headers->header_list = list;
    return true;
}

bool addChunkHeaders(CX_CHUNK_FETCHER* fetcher, const cJSON* chunkHeaders, CX_ERROR_RECORD* error)
{
    // Copies every member of the chunk-headers object as a header; a member without a name or with
    // a non-string value fails the whole setup.
    for (const cJSON* member = chunkHeaders->child; member; member = member->next) {
        if (!member->string || !cJSON_IsString(member) ||
            !appendLine(fetcher->download_headers, member->string, member->valuestring)) {
            CX_ERROR_SET(error, CX_RC_BAD_JSON, "Could not find critical chunk header item", "", "");
            return false;
        }
    }
    return true;
}

// Storage encrypted with the result's key wants the key in the customer-key headers.
bool addKeyHeaders(CX_CHUNK_FETCHER* fetcher, const char* qrmk, CX_ERROR_RECORD* error)
{
    if (appendLine(fetcher->download_headers, CX_SSE_ALGORITHM_HEADER, "AES256") &&
        appendLine(fetcher->download_headers, CX_SSE_KEY_HEADER, qrmk)) {
        return true;
    }
    CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create chunk headers", "", "");
    return false;
}

// Sizes slots to the array first, then fills url and rowCount for each slot in order. Index 0 is
// taken on every pass and the taken entry is deleted afterwards. On a bad entry, the urls already
// copied stay in their slots for release to free.
bool loadSlots(CX_CHUNK_FETCHER* fetcher, cJSON* chunks, CX_ERROR_RECORD* error)
{
    int count = cJSON_GetArraySize(chunks);
    fetcher->slots.resize(static_cast<size_t>(count));
    for (CX_CHUNK_SLOT& slot : fetcher->slots) {
        cJSON* chunk = nullptr;
        int status = cx_json_take_object_at(&chunk, chunks, 0);
        if (status == CX_JSON_OK) {
            status = cx_json_get_text_alloc(&slot.url, chunk, "url");
        }
        if (status == CX_JSON_OK) {
            status = cx_json_get_int64(&slot.row_count, chunk, "rowCount");
        }
        cJSON_Delete(chunk);
        if (status != CX_JSON_OK) {
            CX_ERROR_SET(error, CX_RC_BAD_JSON, cx_json_field_error("Chunk entry", status).c_str(), "", "");
            return false;
        }
    }
    return true;
}

// Texts by symbolic errno, as std::thread reports them.
const char* threadStartText(const std::system_error& failure)
{
    // Maps the errno of a thread-start failure to a text; any other value gets a generic text.
    switch (failure.code().value()) {
    case EPERM: return "Caller doesn't have the privilege to set the required scheduling parameters";
    case EAGAIN: return "System lacked resources to create another thread";
    case EINVAL: return "The value specified by attr is invalid";
    default: return "Unknown non-zero pthread init error";
    }
}

const char* joinText(const std::system_error& failure)
{
    switch (failure.code().value()) {
    case EINVAL: return "Not a joinable thread";
    case ESRCH: return "No thread with specified ID could be found";
    case EDEADLK: return "A deadlock was detected (i.e. two threads tried to join with each other)";
    default: return "Unknown non-zero pthread join error";
    }
}

// Records the failure of the earliest chunk in order (`chunk`; NoChunk for a failure of the
// downloader itself): the reader meets the chunks in order, so that is the one it reports.
void fail(CX_CHUNK_FETCHER* fetcher, const CX_ERROR_RECORD* cause, uint64_t chunk)
{
    // The earliest chunk wins. A failure at or after the recorded chunk is dropped, and one before
    // it replaces the record. For example, if chunk 5 fails and then chunk 2, the record ends as
    // chunk 2's.
    std::unique_lock<std::shared_mutex> flags(fetcher->flag_lock);
    if (fetcher->failed && chunk >= fetcher->failed_chunk) {
        return;
    }
    cx_error_clear(&fetcher->error);
    if (cause->code != CX_RC_OK) {
        cx_error_copy(&fetcher->error, cause);
    } else {
        // A failure that left no text (no easy handle, no memory) still needs one.
        CX_ERROR_SET(&fetcher->error, CX_RC_HTTP_FAILURE, "Chunk download failed", "08001", "");
    }
    fetcher->failed = true;
    fetcher->failed_chunk = chunk;
}

// Records a failure that is not tied to a download as chunk 0, so it replaces any failure recorded
// for a later chunk.
void failWith(CX_CHUNK_FETCHER* fetcher, int code, const char* message)
{
    CX_ERROR_RECORD cause = {};
    CX_ERROR_SET(&cause, code, message, "", "");
    fail(fetcher, &cause, 0);
    cx_error_clear(&cause);
}

// True once a stop or any failure is recorded. Workers exit on it, so a single failure ends all
// downloading.
bool flagsSet(const CX_CHUNK_FETCHER* fetcher)
{
    std::shared_lock<std::shared_mutex> flags(fetcher->flag_lock);
    return fetcher->stopping || fetcher->failed;
}

void worker(CX_CHUNK_FETCHER* fetcher)
{
    // The window is thread_count: a worker waits while next_to_download - next_to_consume has
    // reached it. With window 3, download index 7 and the reader at 4, 7 - 4 = 3 is not below 3,
    // so the worker sleeps until the reader takes chunk 4.
    const uint64_t window = fetcher->window;
    // A stop (the statement is freed) ends a download that stalls, not only the next one.
    const CX_TRANSFER_STOP stop = {
        [](const void* context) { return cx_chunks_stopping(static_cast<const CX_CHUNK_FETCHER*>(context)); },
        fetcher};
    for (;;) {
        uint64_t index;
        {
            QueueGuard queue(fetcher->queue_lock);
            fetcher->produce_cond.wait(queue, [&] {
                return flagsSet(fetcher) || fetcher->next_to_download >= fetcher->slots.size() ||
                       fetcher->next_to_download - fetcher->next_to_consume < window;
            });
            // Rechecked after waking, since the wait also ends on a flag or when chunks run out;
            // in those cases the worker exits.
            if (flagsSet(fetcher) || fetcher->next_to_download >= fetcher->slots.size()) {
                return;
            }
            // The index is claimed under the lock, so no two workers download the same chunk; the
            // download itself runs unlocked.
            index = fetcher->next_to_download++;
        }
        CX_ERROR_RECORD error = {};
        cJSON* rows = nullptr;
        bool fetched = cx_chunks_fetch_one(fetcher->slots[index].url, fetcher->download_headers, &rows, &error,
                                           fetcher->insecure_mode, &stop);
        QueueGuard queue(fetcher->queue_lock);
        // A stop during the download drops its rows: release is about to free the slots, and no
        // reader will take them.
        if (cx_chunks_stopping(fetcher)) {
            cx_error_clear(&error);
            cJSON_Delete(rows);
            return;
        }
        // Waking both conditions lets the reader see the failure if it waits on this chunk, and
        // lets the other workers see the flag and exit.
        if (!fetched) {
            fail(fetcher, &error, index);
            cx_error_clear(&error);
            cJSON_Delete(rows);
            fetcher->ready_cond.notify_all();
            fetcher->produce_cond.notify_all();
            return;
        }
        // Rows of a chunk before a failed one are still the reader's; only a stop (above) drops them.
        CX_LOG_DEBUG("Stored chunk %llu", static_cast<unsigned long long>(index));
        fetcher->slots[index].rows = rows;
        fetcher->ready_cond.notify_all();
    }
}

// Frees each slot's url and any rows the reader never took, then the headers, the error and the
// fetcher. It is called before any worker starts, or by cx_chunks_stop after every worker is
// joined.
void release(CX_CHUNK_FETCHER* fetcher)
{
    for (CX_CHUNK_SLOT& slot : fetcher->slots) {
        CX_FREE(slot.url);
        cJSON_Delete(slot.rows);
    }
    cx_headers_free(fetcher->download_headers);
    cx_error_clear(&fetcher->error);
    delete fetcher;
}

} // namespace

bool cx_chunks_fetch_one(char* url, CX_REQUEST_HEADERS* headers, cJSON** rows, CX_ERROR_RECORD* error,
                         bool insecure_mode, const CX_TRANSFER_STOP* stop)
{
    // Each chunk gets its own easy handle, cleaned up before returning, so workers share no
    // handle.
    CURL* curl = curl_easy_init();
    if (!curl) {
        return false;
    }
    bool fetched = cx_http_exchange(curl, CX_HTTP_GET, url, headers, nullptr, rows, CX_CHUNK_NETWORK_TIMEOUT, true,
                                    error, insecure_mode, stop);
    curl_easy_cleanup(curl);
    // A reply that is not an array fails, but it stays in *rows for the caller to delete, as
    // worker does.
    if (fetched && !cJSON_IsArray(*rows)) {
        CX_ERROR_SET(error, CX_RC_BAD_JSON, "Chunk is not an array of rows", "08001", "");
        return false;
    }
    return fetched;
}

CX_CHUNK_FETCHER* cx_chunks_start(const char* qrmk, const cJSON* chunk_headers, cJSON* chunks, uint64_t thread_count,
                                  uint64_t prefetch_slots, CX_ERROR_RECORD* error, bool insecure_mode)
{
    // These inputs return null without touching error: no threads, no prefetch room, or chunks not
    // being a non-empty array stored under the member name "chunks".
    if (thread_count == 0 || prefetch_slots == 0 || !cJSON_IsArray(chunks) || !chunks->string ||
        std::strcmp(chunks->string, "chunks") != 0 || cJSON_GetArraySize(chunks) == 0) {
        return nullptr;
    }
    auto* fetcher = new CX_CHUNK_FETCHER;
    fetcher->insecure_mode = insecure_mode;
    fetcher->window = thread_count;
    fetcher->download_headers = cx_headers_new();
    bool ready = fetcher->download_headers != nullptr;
    if (!ready) {
        CX_ERROR_SET(error, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to create chunk headers", "", "");
    } else if (cJSON_IsObject(chunk_headers) && chunk_headers->child) {
        ready = addChunkHeaders(fetcher, chunk_headers, error);
    } else if (!cx_text_is_empty(qrmk)) {
        ready = addKeyHeaders(fetcher, qrmk, error);
    }
    if (!ready || !loadSlots(fetcher, chunks, error)) {
        release(fetcher);
        return nullptr;
    }
    fetcher->threads.reserve(thread_count);
    for (uint64_t i = 0; i < thread_count; ++i) {
        try {
            // If a start fails, cx_chunks_stop joins the threads already started and frees the
            // fetcher; the error is then set on the caller's record.
            fetcher->threads.emplace_back(worker, fetcher);
        } catch (const std::system_error& failure) {
            cx_chunks_stop(fetcher);
            CX_ERROR_SET(error, CX_RC_THREAD_FAILURE, threadStartText(failure), "", "");
            return nullptr;
        }
    }
    return fetcher;
}

bool cx_chunks_stop(CX_CHUNK_FETCHER* fetcher)
{
    if (!fetcher) {
        return false;
    }
    {
        // stopping is set while both locks are held, so a worker or reader between its predicate
        // check and its wait cannot miss the notify.
        QueueGuard queue(fetcher->queue_lock);
        {
            std::unique_lock<std::shared_mutex> flags(fetcher->flag_lock);
            fetcher->stopping = true;
        }
        fetcher->ready_cond.notify_all();
        fetcher->produce_cond.notify_all();
    }
    // Every worker is joined before release, so none touches freed slots.
    for (std::thread& thread : fetcher->threads) {
        try {
            thread.join();
        } catch (const std::system_error& failure) {
            failWith(fetcher, CX_RC_THREAD_FAILURE, joinText(failure));
        }
    }
    release(fetcher);
    return true;
}

bool cx_chunks_failed(const CX_CHUNK_FETCHER* fetcher)
{
    std::shared_lock<std::shared_mutex> flags(fetcher->flag_lock);
    return fetcher->failed;
}

bool cx_chunks_stopping(const CX_CHUNK_FETCHER* fetcher)
{
    std::shared_lock<std::shared_mutex> flags(fetcher->flag_lock);
    return fetcher->stopping;
}

bool cx_chunks_stopping_or_failed(const CX_CHUNK_FETCHER* fetcher) { return flagsSet(fetcher); }

// Returns CX_RC_EOF once every chunk has been taken. Otherwise it waits for the next slot's rows,
// a stop, or a failure recorded for this chunk or an earlier one.
int cx_chunks_take(CX_CHUNK_FETCHER* fetcher, cJSON** rows, uint64_t* index, CX_ERROR_RECORD* error)
{
    QueueGuard queue(fetcher->queue_lock);
    if (fetcher->next_to_consume >= fetcher->slots.size()) {
        CX_LOG_DEBUG("Out of chunks, setting EOL.");
        return CX_RC_EOF;
    }
    const uint64_t next = fetcher->next_to_consume;
    CX_CHUNK_SLOT& slot = fetcher->slots[next];
    // A failure of a later chunk waits until the reader gets there.
    auto failedHere = [&] {
        std::shared_lock<std::shared_mutex> flags(fetcher->flag_lock);
        return fetcher->stopping || (fetcher->failed && fetcher->failed_chunk <= next);
    };
    // For example, if chunk 5 failed while the reader is at 3, chunk 3's rows are returned once
    // stored, and at chunk 5 the recorded error is copied out.
    fetcher->ready_cond.wait(queue, [&] { return slot.rows != nullptr || failedHere(); });
    if (slot.rows == nullptr) {
        std::shared_lock<std::shared_mutex> flags(fetcher->flag_lock);
        if (fetcher->failed) {
            cx_error_copy(error, &fetcher->error);
        } else {
            CX_ERROR_SET(error, CX_RC_INVALID_STATE, "The chunk downloader was stopped", "", "");
        }
        return CX_RC_ERROR;
    }
    *rows = slot.rows;
    slot.rows = nullptr;
    *index = fetcher->next_to_consume++;
    CX_LOG_DEBUG("Acquired chunk %llu from chunk downloader", static_cast<unsigned long long>(*index));
    // The reader has moved forward, which opens the download window for a waiting worker.
    fetcher->produce_cond.notify_all();
    return CX_RC_OK;
}
