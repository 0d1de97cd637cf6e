#pragma once
// Background download of a result's chunks: worker threads fetch and parse chunks ahead of the
// reading thread, bounded by prefetch slots and a memory budget, and hand them to the reader
// strictly in list order. Worker errors are carried to the reader; every wait is bounded and
// ends when the result is ended.

#include "Platform/values/CXURL.h"
#include "Platform/values/Json.h"
#include "Platform/http/RestRequest.h"
#include "Platform/http/RestResponse.h"
#include "Platform/result/ResultJsonParser.h"

#include <picojson.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cx {

/// A streaming response: the body goes straight into the chunk's parser, and a transport retry
/// restarts the parse from the first byte, so no row is kept twice.
class ResultJsonParserResponse : public RestResponse {
public:
    explicit ResultJsonParserResponse(ResultJsonParser2& parser) : m_parser(parser) {}
    void writeBody(const char* data, size_t size) override;
    void appendBody(const char* data, size_t size) override;
    void reset(size_t keepLength) override;

private:
    ResultJsonParser2& m_parser;
};

class ResultChunk {
public:
    enum State : int32_t { PENDING = 0, DOWNLOADING = 1, READY = 2, FAILED = 3 };

    ResultChunk(std::string url, int64_t rowCount, int64_t uncompressedSize);
    virtual ~ResultChunk() = default;

    /// Frees the parsed data; URL, counts and state stay.
    virtual void reset();
    /// Memory charged while the chunk is held parsed: eight bytes per cell, twelve per column
    /// array, plus the text.
    virtual uint64_t estimateMemory(int32_t columnCount) const;

    const std::string& url() const { return m_url; }
    int64_t rowCount() const { return m_rowCount; }
    int64_t uncompressedSize() const { return m_uncompressedSize; }
    const std::vector<ColumnCells>& columns() const { return m_columns; }
    const char* columnData() const { return m_columnData.get(); }
    /// The rows of a chunk parsed into JSON values, null when the chunk is held as column buffers.
    const picojson::array* rows() const;
    /// The parser's results become the chunk's.
    void takeOver(ResultJsonParser2& parser);
    /// A whole-body parse result (an array of exactly rowCount rows) becomes the chunk's.
    void takeOver(SharedJsonValue rows);

private:
    friend class ResultChunkDownloader;
    std::string m_url;
    int64_t m_rowCount;
    State m_state = PENDING; ///< guarded by the downloader's mutex
    int64_t m_uncompressedSize;
    SharedJsonValue m_rows;
    std::vector<ColumnCells> m_columns;
    std::unique_ptr<char[]> m_columnData;
};

class ResultChunkDownloader {
public:
    static constexpr std::chrono::seconds kDefaultSlotWait{36000};
    static constexpr std::chrono::seconds kDefaultChunkWait{3600};
    static constexpr std::chrono::seconds kLongestWait{86400};
    struct Config {
        int32_t prefetchThreads = 1;
        int32_t prefetchSlots = 2;
        int32_t columnCount = 0;
        uint64_t memoryLimit = 1610612736;
        std::string qrmk;
        HeaderLines chunkHeaders; ///< "name:value" lines; the qrmk is used only when empty
        std::string caBundlePath;
        int32_t ocspMode = 0;     ///< 0 fail-open, 1 fail-closed, 2 insecure
        int64_t requestTimeout = 0;
        int64_t retryTimeout = 0;
        ProxySettings proxy;      ///< the session's proxy
        /// Parse each chunk while it streams in (column buffers, memory admission); else the
        /// body is parsed whole once it has arrived.
        bool useNewJsonParser = false;
        /// The waits before the driver-wide settings "ResultChunkDownloadSlotsTimeout" and
        /// "ResultChunkDownloadTimeout", which replace them when present.
        std::chrono::milliseconds slotWaitTimeout{kDefaultSlotWait};
        std::chrono::milliseconds chunkWaitTimeout{kDefaultChunkWait};
    };

    /// Header lines of a reply's "chunkHeaders" object (absent or null: none).
    static HeaderLines headerLinesOf(const picojson::value& chunkHeaders);

    explicit ResultChunkDownloader(Config config);
    /// Ends and joins the workers when the owner has not done so.
    virtual ~ResultChunkDownloader();
    ResultChunkDownloader(const ResultChunkDownloader&) = delete;
    ResultChunkDownloader& operator=(const ResultChunkDownloader&) = delete;

    /// Reads the reply's "chunks" entries and starts the workers; once.
    virtual void startThreads(const picojson::value& chunks);
    /// Stops the workers (a GET in progress is canceled) and joins them; idempotent.
    virtual void end();
    /// The next chunk in list order, or null past the last; the previous one is released.
    /// "CXResultDownloadWorkerError" when a worker failed, the wait timed out or the result was
    /// ended; the downloader is then ended.
    virtual ResultChunk* getNextChunkToConsume(uint64_t* waitSeconds);

    size_t chunkCount() const { return m_chunks.size(); }
    const HeaderLines& chunkHeaders() const { return m_config.chunkHeaders; }
    /// The waits in force, after the driver-wide settings.
    std::chrono::milliseconds slotWaitTimeout() const { return m_config.slotWaitTimeout; }
    std::chrono::milliseconds chunkWaitTimeout() const { return m_config.chunkWaitTimeout; }

private:
    void downloadWorkerMain(uint32_t worker);
    /// Index of the next chunk this worker may take, -1 when it is to stop.
    int32_t getNextChunkToDownload(uint32_t worker);
    /// True when the chunk is READY; false when the worker is to stop.
    bool downloadChunk(ResultChunk& chunk, uint32_t worker);
    void fetchAndParse(ResultChunk& chunk);
    /// Parses the chunk while it streams in, into column buffers.
    void streamChunk(const CXURL& url, ResultChunk& chunk);
    /// Parses the whole body once it has arrived: into column buffers when its rows are of the
    /// common shape (takeFlatRows), else into JSON rows.
    void fetchWholeChunk(const CXURL& url, ResultChunk& chunk);
    /// True when the body (the rows in brackets) holds exactly the chunk's rows, each of
    /// columnCount cells that are strings or nulls as a JSON reader takes them; they then become
    /// the chunk's column buffers. False leaves the chunk untouched.
    bool takeFlatRows(const std::string& body, ResultChunk& chunk) const;
    uint32_t getOcspRequestFlags() const;
    void recordFailure(ResultChunk& chunk, std::exception_ptr error);
    [[noreturn]] void failRead(const std::string& text);

    Config m_config;
    std::vector<std::unique_ptr<ResultChunk>> m_chunks;
    std::atomic<bool> m_resultEnded{false};
    int32_t m_nextToBeDownloaded = 0;
    int32_t m_nextToBeConsumed = 0;
    uint64_t m_memoryUsage = 0;
    /// The first failure of a worker, handed to the reader as it was raised.
    std::exception_ptr m_workerError;
    std::string m_errorMessage;
    std::mutex m_mutex;
    std::condition_variable m_moreDownloadSlotsCondition;
    std::condition_variable m_downloadedCondition;
    std::vector<std::thread> m_threads;
    std::mutex m_endMutex; ///< one joiner at a time
};

} // namespace cx
