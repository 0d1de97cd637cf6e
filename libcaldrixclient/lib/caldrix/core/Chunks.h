#pragma once
// The result chunk downloader: worker threads that fetch a result's further chunks in order and
// park the parsed rows in one slot per chunk, never more chunks ahead of the reader than there are
// workers. The downloader keeps its own error record: the first failure of any worker lands
// there, and the reader copies it into the statement's record when it meets the failure.

#include "caldrix/core/Envelope.h"
#include "caldrix/core/Error.h"
#include "caldrix/core/Request.h"

#include <cjson/cJSON.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

/// The customer-key headers a storage wants for a result whose chunks are encrypted with a qrmk.
constexpr const char* CX_SSE_ALGORITHM_HEADER = "x-amz-server-side-encryption-customer-algorithm";
constexpr const char* CX_SSE_KEY_HEADER = "x-amz-server-side-encryption-customer-key";
/// The time-out of one chunk exchange, in seconds.
constexpr int64_t CX_CHUNK_NETWORK_TIMEOUT = 60;

struct CX_CHUNK_SLOT {
    char* url = nullptr;
    int64_t row_count = 0;   // as listed; the rows read are counted from the parsed chunk
    cJSON* rows = nullptr;
};

struct CX_CHUNK_FETCHER {
    std::vector<std::thread> threads;
    uint64_t window = 0;                   // chunks taken ahead of the reader at most: the workers
    std::mutex queue_lock;                 // guards the heads and the slots' rows
    std::condition_variable produce_cond;  // the reader took a chunk, or the downloader stops
    std::condition_variable ready_cond;    // a worker stored a chunk, or the downloader fails or stops
    std::vector<CX_CHUNK_SLOT> slots;
    uint64_t next_to_download = 0;
    uint64_t next_to_consume = 0;
    CX_REQUEST_HEADERS* download_headers = nullptr;
    // Taken alone or inside queue_lock, never the other way round.
    mutable std::shared_mutex flag_lock;
    bool stopping = false;
    bool failed = false;
    uint64_t failed_chunk = 0;             // the earliest chunk that failed
    CX_ERROR_RECORD error = {};            // its failure; written under flag_lock
    bool insecure_mode = false;
};

/// Null without an error text for 0 threads, 0 prefetch slots or a `chunks` value that is not a
/// non-empty array; null with `error` set when the headers are bad or no worker could start.
/// Empties the reply's `chunks` array.
CX_CHUNK_FETCHER* cx_chunks_start(const char* qrmk, const cJSON* chunk_headers, cJSON* chunks, uint64_t thread_count,
                                  uint64_t prefetch_slots, CX_ERROR_RECORD* error, bool insecure_mode);
/// Stops, joins and frees; false for a null downloader.
bool cx_chunks_stop(CX_CHUNK_FETCHER* fetcher);
bool cx_chunks_failed(const CX_CHUNK_FETCHER* fetcher);
bool cx_chunks_stopping(const CX_CHUNK_FETCHER* fetcher);
bool cx_chunks_stopping_or_failed(const CX_CHUNK_FETCHER* fetcher);
/// The reader's side: waits for the next chunk and hands its rows over (CX_RC_OK), CX_RC_EOF
/// after the last one, or CX_RC_ERROR with the downloader's failure copied into `error`.
/// `index` receives the chunk's number.
int cx_chunks_take(CX_CHUNK_FETCHER* fetcher, cJSON** rows, uint64_t* index, CX_ERROR_RECORD* error);
/// One chunk's rows; a `stop` that is requested ends the download at once (null: none).
bool cx_chunks_fetch_one(char* url, CX_REQUEST_HEADERS* headers, cJSON** rows, CX_ERROR_RECORD* error,
                         bool insecure_mode, const CX_TRANSFER_STOP* stop = nullptr);
