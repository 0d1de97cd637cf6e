/*
 * Downloads a result's chunks on worker threads and hands them to the reading thread in list
 * order. startThreads builds one ResultChunk per "chunks" entry and starts the workers, each of
 * which claims the next index under m_mutex through getNextChunkToDownload, fetches and parses
 * that chunk, then marks it READY or FAILED and signals m_downloadedCondition.
 * getNextChunkToConsume frees the previous chunk, returns its memory charge, wakes the workers
 * through m_moreDownloadSlotsCondition and waits for its chunk. end sets m_resultEnded, wakes both
 * conditions and joins the workers; the same flag is handed to each GET. A worker failure or a
 * timed-out wait reaches the reader as an exception raised by the reader's next call.
 */
#include "Platform/result/ResultChunkDownloader.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/CXURL.h"
#include "Platform/values/Json.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"
#include "Platform/http/RequestFlags.h"
#include "DSI/DSIMessageSource.h"
#include "DSI/DriverSingleton.h"
#include "Support/ErrorException.h"
#include "Support/SettingReader.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <strings.h>

namespace cx {

namespace {

// Diagnostic texts built from worker failures are cut to this many characters.
constexpr size_t kErrorTextLimit = 10239;
// A chunk whose text arrives malformed or short is fetched at most this many times in all before
// the error is raised.
constexpr int kParseAttempts = 3;

uint64_t secondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
}

/// A driver-wide wait setting: absent (or empty) keeps the wait; otherwise its leading decimal
/// number (0 without digits) bounded to [shortest, the longest wait]. It can only lengthen the
/// default wait, up to one day.
std::chrono::milliseconds waitSetting(const char* name, std::chrono::seconds shortest,
                                      std::chrono::milliseconds current)
{
    // The setting is read on every call, so each downloader picks up the value in force when it is
    // built.
    const std::string text = Simba::Support::SimbaSettingReader::ReadSetting(name);
    if (text.empty())
        return current;
    // strtoll stops at the first non-digit, so "90s" gives 90 and "abc" gives 0. Because the lower
    // bound passed in is the default wait, "5" with a 3600-second default still gives 3600
    // seconds, and "100000" is cut to the one-day limit of 86400.
    const long long seconds = std::strtoll(text.c_str(), nullptr, 10);
    return std::chrono::seconds(
        std::clamp<long long>(seconds, shortest.count(), ResultChunkDownloader::kLongestWait.count()));
}

/// A worker's failure as the reader reports it, formatted with the driver's messages.
std::string workerErrorText(std::exception_ptr error)
{
    std::string text;
    // Rethrowing is how the stored exception_ptr is classified; the driver's own errors are
    // formatted through the message source so the reader sees the localized diagnostic rather than
    // the message key.
    try {
        std::rethrow_exception(error);
    } catch (const Simba::Support::ErrorException& failure) {
        text = "Worker error: " + Simba::DSI::CurrentMessageSource().FormatDiagnostic(failure).GetAsUTF8();
    } catch (const std::exception& failure) {
        text = std::string("Worker error: ") + failure.what();
    } catch (...) {
        text = "unknown error";
    }
    return text.substr(0, kErrorTextLimit);
}

/// Errors of a chunk text that arrived malformed or short: fetching it again may succeed.
bool isMalformedChunk(const Simba::Support::ErrorException& error)
{
    const simba_wstring& key = error.GetMessageKey();
    // Only these two keys are retried by fetchAndParse; a transport error or any other key fails
    // the chunk at once.
    return key == simba_wstring("CXResultJsonParser2Failed") || key == simba_wstring("CXInvalidResultChunkData");
}

[[noreturn]] void failMalformedChunk(const std::string& reason)
{
    throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                         "CXInvalidResultChunkData", {simba_wstring(reason)});
}

/// The chunk's URL, https only: its query carries a credential and the requests carry the
/// result's key headers. An error names the URL without its query.
CXURL parseChunkUrl(const std::string& text)
{
    CXURL url;
    try {
        url = CXURL::parse(text);
    } catch (const CXURLParseError&) {
        // reportableUrl keeps the query, which holds a credential, out of the message.
        throw std::runtime_error("the chunk URL cannot be parsed: " + reportableUrl(text));
    }
    // The scheme is compared without regard to case, so "HTTPS" is accepted.
    if (strcasecmp(url.scheme().c_str(), "https") != 0)
        throw std::runtime_error("a result chunk is fetched over https only: " + reportableUrl(text));
    return url;
}

} // namespace

void ResultJsonParserResponse::writeBody(const char* data, size_t size)
{
    // Both the transport's writes and direct appends feed the streaming parser; no body is kept in
    // the response.
    appendBody(data, size);
}

void ResultJsonParserResponse::appendBody(const char* data, size_t size)
{
    m_parser.continueParsing(StringView(data, static_cast<uint32_t>(size)));
}

void ResultJsonParserResponse::reset(size_t keepLength)
{
    // A transport retry resends the body from its first byte, so the parser is restarted as well;
    // otherwise the rows of the failed try would be counted twice.
    RestResponse::reset(keepLength);
    m_parser.restartParsing();
}

ResultChunk::ResultChunk(std::string url, int64_t rowCount, int64_t uncompressedSize)
    : m_url(std::move(url)), m_rowCount(rowCount), m_uncompressedSize(uncompressedSize)
{
}

void ResultChunk::reset()
{
    m_rows = SharedJsonValue();
    m_columnData.reset();
    // Swapping with an empty vector frees the capacity too, which a clear() would keep.
    std::vector<ColumnCells>().swap(m_columns);
}

uint64_t ResultChunk::estimateMemory(int32_t columnCount) const
{
    // Negative counts are charged as zero. Example: 1000 rows, 3 columns and 50000 bytes of text
    // give (1000*8+12)*3+50000 = 74036 bytes.
    const uint64_t rows = m_rowCount > 0 ? static_cast<uint64_t>(m_rowCount) : 0;
    const uint64_t text = m_uncompressedSize > 0 ? static_cast<uint64_t>(m_uncompressedSize) : 0;
    return (rows * 8 + 12) * static_cast<uint64_t>(columnCount > 0 ? columnCount : 0) + text;
}

const picojson::array* ResultChunk::rows() const
{
    // A chunk parsed into column buffers holds no array here, so callers get null and read
    // columns() instead.
    return m_rows->is<picojson::array>() ? &m_rows->get<picojson::array>() : nullptr;
}

void ResultChunk::takeOver(ResultJsonParser2& parser)
{
    m_columns = parser.moveColumnRef();
    m_columnData = parser.moveColumnData();
}

void ResultChunk::takeOver(SharedJsonValue rows)
{
    m_rows = std::move(rows);
}

HeaderLines ResultChunkDownloader::headerLinesOf(const picojson::value& chunkHeaders)
{
    // A null value yields no lines; otherwise each member becomes one "name:value" line.
    HeaderLines lines;
    if (chunkHeaders.is<picojson::null>())
        return lines;
    for (const auto& member : json::get<picojson::object>(chunkHeaders))
        lines.push_back(member.first + ":" + json::get<std::string>(member.second));
    return lines;
}

ResultChunkDownloader::ResultChunkDownloader(Config config) : m_config(std::move(config))
{
    // Fewer than one thread or slot would leave no worker to fetch, or no chunk admissible, so
    // both are raised to one.
    if (m_config.prefetchThreads < 1)
        m_config.prefetchThreads = 1;
    if (m_config.prefetchSlots < 1)
        m_config.prefetchSlots = 1;
    m_config.slotWaitTimeout =
        waitSetting("ResultChunkDownloadSlotsTimeout", kDefaultSlotWait, m_config.slotWaitTimeout);
    m_config.chunkWaitTimeout = waitSetting("ResultChunkDownloadTimeout", kDefaultChunkWait, m_config.chunkWaitTimeout);
    CX_LOG_INFO("cx", "ResultChunkDownloader", "ResultChunkDownloader",
                "m_prefetchSlots=%d m_prefetchThreads=%d m_moreDownloadSlotsTimeout=%lld ms "
                "m_downloadedConditionTimeout=%lld ms m_memoryLimit=%llu",
                m_config.prefetchSlots, m_config.prefetchThreads,
                static_cast<long long>(m_config.slotWaitTimeout.count()),
                static_cast<long long>(m_config.chunkWaitTimeout.count()),
                static_cast<unsigned long long>(m_config.memoryLimit));
    // Headers that came with the reply win; only without them is the qrmk sent, as the algorithm
    // and customer-key header pair.
    if (m_config.chunkHeaders.empty() && !m_config.qrmk.empty()) {
        m_config.chunkHeaders.push_back("x-amz-server-side-encryption-customer-algorithm:AES256");
        m_config.chunkHeaders.push_back("x-amz-server-side-encryption-customer-key:" + m_config.qrmk);
    }
}

ResultChunkDownloader::~ResultChunkDownloader()
{
    // end is idempotent, so an owner that already ended the downloader pays only a second wake-up
    // here.
    end();
}

void ResultChunkDownloader::startThreads(const picojson::value& chunks)
{
    // Calling twice would leave the first workers reading a list that is being appended to.
    CX_ASSERT(m_chunks.empty() && m_threads.empty(), "chunk_downloader_started_twice");
    const picojson::array& entries = json::get<picojson::array>(chunks);
    CX_LOG_INFO("cx", "ResultChunkDownloader", "init", "Initialize chunk downloader, chunkCount=%zu",
                entries.size());
    for (const picojson::value& entry : entries) {
        const std::string& url = json::get<std::string>(json::get(entry, "url"));
        const int64_t rowCount = json::get<int64_t>(json::get(entry, "rowCount"));
        const int64_t size = json::get<int64_t>(json::get(entry, "uncompressedSize"));
        CX_ASSERT(rowCount >= 0 && size >= 0, "chunk_counts_negative");
        m_chunks.push_back(std::make_unique<ResultChunk>(url, rowCount, size));
    }
    // No more threads than chunks: 2 chunks with 4 prefetch threads start 2 workers, and a result
    // without chunks starts none.
    const size_t threads = std::min(m_chunks.size(), static_cast<size_t>(m_config.prefetchThreads));
    for (size_t n = 0; n < threads; ++n)
        m_threads.emplace_back(&ResultChunkDownloader::downloadWorkerMain, this, static_cast<uint32_t>(n));
    CX_LOG_INFO("cx", "ResultChunkDownloader", "init", "%zu download threads created", threads);
}

void ResultChunkDownloader::end()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The flag is set under the mutex before notifying, so a waiter cannot check it and then
        // miss the wake-up.
        m_resultEnded = true;
        m_moreDownloadSlotsCondition.notify_all();
        m_downloadedCondition.notify_all();
    }
    // m_endMutex lets only one caller at a time join; a second caller waits until the first has
    // finished joining.
    std::lock_guard<std::mutex> joining(m_endMutex);
    for (std::thread& thread : m_threads) {
        // A thread cannot join itself, and a thread already joined is no longer joinable, which is
        // what makes repeated calls harmless.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
}

void ResultChunkDownloader::downloadWorkerMain(uint32_t worker)
{
    size_t downloaded = 0;
    for (int32_t i = getNextChunkToDownload(worker); i >= 0; i = getNextChunkToDownload(worker)) {
        // A failed chunk stops only this worker; the other workers keep claiming chunks until the
        // reader ends the result.
        if (!downloadChunk(*m_chunks[static_cast<size_t>(i)], worker))
            break;
        ++downloaded;
    }
    CX_LOG_INFO("cx", "ResultChunkDownloader", "downloadWorkerMain",
                "Worker Thread-%u exit, number_of_chunks=%zu number_of_chunks_downloaded=%zu", worker,
                m_chunks.size(), downloaded);
}

int32_t ResultChunkDownloader::getNextChunkToDownload(uint32_t worker)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const int32_t chunkCount = static_cast<int32_t>(m_chunks.size());
    // The loop re-reads m_nextToBeDownloaded after each wait, because another worker may have
    // claimed the index meanwhile.
    while (!m_resultEnded && m_nextToBeDownloaded < chunkCount) {
        const int32_t i = m_nextToBeDownloaded;
        const uint64_t need = m_chunks[static_cast<size_t>(i)]->estimateMemory(m_config.columnCount);
        // The chunk the reader needs next is held back only by the slot count, never by memory,
        // so a budget smaller than one chunk still completes.
        const auto admitted = [&] {
            // m_nextToBeConsumed is raised when the reader asks for a chunk, so the chunk the
            // reader needs next has ahead 0. With 2 slots and the reader holding chunk 2
            // (m_nextToBeConsumed 3), chunks 3 and 4 are admitted and chunk 5 waits.
            const int32_t ahead = i - m_nextToBeConsumed;
            const bool memoryAdmits =
                !m_config.useNewJsonParser || ahead < 1 || m_memoryUsage + need < m_config.memoryLimit;
            // Becoming true when another worker claimed index i releases this waiter so it can
            // move on to the new index instead of sleeping on a chunk it cannot take.
            return m_resultEnded || m_nextToBeDownloaded != i || (ahead < m_config.prefetchSlots && memoryAdmits);
        };
        if (!m_moreDownloadSlotsCondition.wait_for(lock, m_config.slotWaitTimeout, admitted)) {
            // Only the first message is kept; the reader reports it on its next wait.
            if (m_errorMessage.empty())
                m_errorMessage = "Too slow to consume result causing result download worker to have timed out "
                                 "on waiting for memory to download more result";
            m_downloadedCondition.notify_all();
            return -1;
        }
        if (m_resultEnded)
            break;
        if (m_nextToBeDownloaded == i) {
            m_nextToBeDownloaded = i + 1;
            // Memory is charged when a chunk is claimed, not when it is parsed, and is returned by
            // the reader when it moves past the chunk.
            m_memoryUsage += need;
            m_chunks[static_cast<size_t>(i)]->m_state = ResultChunk::DOWNLOADING;
            CX_LOG_DEBUG("cx", "ResultChunkDownloader", "getNextChunkToDownload",
                         "Thread-%u proceed to prefetch the chunk index=%d", worker, i);
            return i;
        }
    }
    return -1;
}

uint32_t ResultChunkDownloader::getOcspRequestFlags() const
{
    return ocspRequestFlags(m_config.ocspMode);
}

void ResultChunkDownloader::streamChunk(const CXURL& url, ResultChunk& chunk)
{
    ResultJsonParser2 parser;
    // The parser is told the expected rows, columns and text size up front so it can size its
    // buffers.
    parser.startParsing(static_cast<uint32_t>(chunk.rowCount()), m_config.columnCount,
                        static_cast<int32_t>(chunk.uncompressedSize()));
    ResultJsonParserResponse response(parser);
    // Passing m_resultEnded lets end cancel a GET in progress.
    RestRequest::get(url, &m_config.chunkHeaders, response, false, m_config.caBundlePath, m_config.requestTimeout,
                     m_config.retryTimeout, &m_resultEnded, false, getOcspRequestFlags(), &m_config.proxy);
    parser.endParsing();
    chunk.takeOver(parser);
}

void ResultChunkDownloader::fetchWholeChunk(const CXURL& url, ResultChunk& chunk)
{
    // The body holds the rows without the outer brackets; the transport keeps the "[" that is
    // put in front across its retries.
    RestResponse response;
    // Two extra bytes for the brackets added around the body.
    response.reserveBody(static_cast<size_t>(chunk.uncompressedSize()) + 2);
    response.appendBody("[", 1);
    RestRequest::get(url, &m_config.chunkHeaders, response, false, m_config.caBundlePath, m_config.requestTimeout,
                     m_config.retryTimeout, &m_resultEnded, false, getOcspRequestFlags(), &m_config.proxy);
    response.appendBody("]", 1);
    // The column-buffer form is tried first; only when it refuses the body is the slower JSON tree
    // built.
    if (takeFlatRows(response.body(), chunk))
        return;
    picojson::value rows;
    const std::string error = json::parse(response.body(), rows);
    // The JSON reader's message quotes the text near the fault; cell data stays out of
    // diagnostics and logs.
    if (!error.empty())
        failMalformedChunk("the chunk is no JSON text");
    // An array with fewer or more rows than the reply announced is handled as malformed, so it is
    // fetched again.
    if (!rows.is<picojson::array>() || rows.get<picojson::array>().size() != static_cast<uint64_t>(chunk.rowCount()))
        failMalformedChunk("Missing rows");
    chunk.takeOver(SharedJsonValue(std::move(rows)));
}

bool ResultChunkDownloader::takeFlatRows(const std::string& body, ResultChunk& chunk) const
{
    // The body's brackets are the ones put around the rows; the parser reads what lies between.
    if (m_config.columnCount <= 0 || body.size() < 2 || body.size() - 2 > static_cast<size_t>(INT32_MAX))
        return false;
    const auto rows = static_cast<uint64_t>(chunk.rowCount());
    if (rows > UINT32_MAX)
        return false;
    ResultJsonParser2 parser;
    try {
        parser.startParsing(static_cast<uint32_t>(rows), m_config.columnCount, static_cast<int32_t>(body.size() - 2),
                            true);
        parser.continueParsing(StringView(body.data() + 1, static_cast<uint32_t>(body.size() - 2)));
        parser.endParsing();
    } catch (const Simba::Support::ErrorException&) {
        // Only the driver's own errors make this fall back to the JSON tree; other exceptions
        // propagate to fetchAndParse.
        return false;
    }
    chunk.takeOver(parser);
    return true;
}

void ResultChunkDownloader::fetchAndParse(ResultChunk& chunk)
{
    // Parsed once, outside the loop: a bad URL fails the chunk without any retry.
    const CXURL url = parseChunkUrl(chunk.url());
    for (int attempt = 1;; ++attempt) {
        // Each attempt starts afresh: a malformed or short text never leaves rows behind.
        try {
            if (m_config.useNewJsonParser)
                streamChunk(url, chunk);
            else
                fetchWholeChunk(url, chunk);
            return;
        } catch (const Simba::Support::ErrorException& error) {
            // Attempts 1 and 2 with a malformed text loop again; the third, any other error, or an
            // ended result rethrows to downloadChunk.
            if (!isMalformedChunk(error) || attempt == kParseAttempts || m_resultEnded)
                throw;
            CX_LOG_INFO("cx", "ResultChunkDownloader", "downloadChunk", "Fetching %s again after: %s",
                        reportableUrl(chunk.url()).c_str(), error.what());
        }
    }
}

bool ResultChunkDownloader::downloadChunk(ResultChunk& chunk, uint32_t worker)
{
    CX_LOG_TRACE("cx", "ResultChunkDownloader", "downloadChunk", "Thread-%u fetching result chunk from: %s",
                 worker, reportableUrl(chunk.url()).c_str());
    try {
        fetchAndParse(chunk);
    } catch (...) {
        recordFailure(chunk, std::current_exception());
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The state is written under the mutex so the reader's wait predicate sees it together with
    // the notification.
    chunk.m_state = ResultChunk::READY;
    m_downloadedCondition.notify_all();
    return true;
}

void ResultChunkDownloader::recordFailure(ResultChunk& chunk, std::exception_ptr error)
{
    // The log line is written before the lock is taken, so formatting does not hold up other
    // threads.
    CX_LOG_INFO("cx", "ResultChunkDownloader", "downloadChunk",
                "Worker encountered error when downloading or parsing result chunk: %s",
                workerErrorText(error).c_str());
    std::lock_guard<std::mutex> lock(m_mutex);
    // Later failures keep only their chunk's FAILED state; the reader is handed the first error.
    if (!m_workerError)
        m_workerError = error;
    chunk.m_state = ResultChunk::FAILED;
    m_downloadedCondition.notify_all();
}

void ResultChunkDownloader::failRead(const std::string& text)
{
    CX_LOG_ERROR("cx", "ResultChunkDownloader", "getNextChunkToConsume", "Encountered worker error: %s.",
                 text.c_str());
    // end takes m_mutex, so callers must have released it; the workers are joined before the
    // reader sees the error.
    end();
    throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                         "CXResultDownloadWorkerError", {simba_wstring(text)});
}

ResultChunk* ResultChunkDownloader::getNextChunkToConsume(uint64_t* waitSeconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const int32_t k = m_nextToBeConsumed;
    // Past the last chunk null is returned, and nothing is released or advanced.
    if (k >= static_cast<int32_t>(m_chunks.size()))
        return nullptr;
    if (k > 0) {
        ResultChunk& previous = *m_chunks[static_cast<size_t>(k - 1)];
        // The reader is done with chunk k-1 once it asks for k, so its data is freed and its
        // memory charge returned before waiting, which lets a worker held back by the budget
        // proceed.
        previous.reset();
        m_memoryUsage -= previous.estimateMemory(m_config.columnCount);
    }
    m_nextToBeConsumed = k + 1;
    // Workers are woken before the reader waits, since advancing m_nextToBeConsumed opens a slot.
    m_moreDownloadSlotsCondition.notify_all();

    ResultChunk& chunk = *m_chunks[static_cast<size_t>(k)];
    const auto start = std::chrono::steady_clock::now();
    // The wait also ends on any worker error or a slot-wait message, so a failure on a later chunk
    // stops the reader without waiting out the timeout.
    const bool settled = m_downloadedCondition.wait_for(lock, m_config.chunkWaitTimeout, [&] {
        return chunk.m_state == ResultChunk::READY || chunk.m_state == ResultChunk::FAILED ||
               m_workerError || !m_errorMessage.empty() || m_resultEnded;
    });
    if (waitSeconds)
        *waitSeconds += secondsSince(start);
    if (!settled) {
        // Unlocked first because end takes m_mutex and joins workers that may need it.
        lock.unlock();
        CX_LOG_ERROR("cx", "ResultChunkDownloader", "getNextChunkToConsume",
                     "Waiting for a chunk timed out, ending the result%s.", "");
        end();
        // A stall is a state the service should hear of: an incident, reported by the result set.
        CX_THROW_INCIDENT("CXResultDownloadWorkerError", "Waiting for result data timed out");
    }
    std::string failure;
    // A worker error takes precedence even when this chunk is READY, so a failure on any chunk
    // ends the read at the next call.
    if (m_workerError)
        failure = workerErrorText(m_workerError);
    else if (!m_errorMessage.empty())
        failure = m_errorMessage;
    else if (chunk.m_state != ResultChunk::READY)
        failure = m_resultEnded ? "The result was ended" : "Failed to download result";
    if (failure.empty())
        return &chunk;
    lock.unlock();
    failRead(failure);
}

} // namespace cx
