/*
 * Runs the chunk downloader against a local emulator that serves a registered result as HTTPS
 * chunks and can inject faults into a chosen chunk. The ChunkDownload fixture follows the same
 * order in each test: it registers rows with the emulator, builds a Config from the reply's
 * "data", starts the worker threads with the chunk list, and drains chunks on the test thread.
 * ReadAll reads both chunk forms, JSON rows or column buffers, into one row table, and ReadError
 * turns the worker error into its message text. The emulator's delivery log is queried afterwards
 * to check what reached it and with which headers.
 */
#include "Platform/result/ResultChunkDownloader.h"

#include "Platform/values/Json.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A text that fails to parse is recorded as a test failure showing the text, and the value is
// still returned, so the caller goes on.
picojson::value Parse(const std::string& text)
{
    picojson::value value;
    EXPECT_EQ(cx::json::parse(text, value), "") << text;
    return value;
}

// The second cell holds quotes, so every chunk's JSON carries escaped quotes that the downloader
// must decode. For example, row 3 is {"3", "row \"3\""}.
Rows NumberedRows(int count)
{
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({std::to_string(i), "row \"" + std::to_string(i) + "\""});
    return rows;
}

// Serialises to a JSON array of string arrays, which is the form the emulator expects for "rows".
std::string RowsJson(const Rows& rows)
{
    picojson::array list;
    for (const auto& row : rows) {
        picojson::array cells;
        for (const auto& cell : row)
            cells.emplace_back(cell);
        list.emplace_back(cells);
    }
    return picojson::value(list).serialize();
}

class ChunkDownload : public ::testing::Test {
protected:
    // Registers a result with all of its rows in chunks and returns the reply's "data".
    picojson::value Register(const Rows& rows, int chunkRows, const std::string& extra = "")
    {
        // The extra text is spliced in just before the closing brace, so it must begin with a
        // comma, as in R"(,"gzip":[...])".
        const std::string body = R"({"rowtype":[{"name":"N","type":"fixed"},{"name":"T","type":"text"}],"rows":)" +
                                 RowsJson(rows) + R"(,"inline_rows":0,"chunk_rows":)" +
                                 std::to_string(chunkRows) + extra + "}";
        return cx::json::get(Parse(m_emulator.control("POST", "results", body)), "data");
    }

    // columnCount 2 matches the two-column rowtype that Register sends. There are two slots per
    // thread, the key header lines come from the reply, and qrmk falls back to empty when the
    // reply has none.
    cx::ResultChunkDownloader::Config ConfigFor(const picojson::value& data, int threads, bool streaming = true)
    {
        cx::ResultChunkDownloader::Config config;
        config.useNewJsonParser = streaming;
        config.prefetchThreads = threads;
        config.prefetchSlots = 2 * threads;
        config.columnCount = 2;
        config.caBundlePath = m_emulator.caFile();
        config.requestTimeout = 10;
        config.retryTimeout = 20;
        config.chunkHeaders = cx::ResultChunkDownloader::headerLinesOf(cx::json::get(data, "chunkHeaders"));
        config.qrmk = cx::json::getd<std::string>(cx::json::get(data, "qrmk"), "");
        return config;
    }

    // The path of chunk n, where the emulator's fault scripts attach.
    static std::string ChunkPath(const picojson::value& data, size_t n)
    {
        // The URL is taken from entry n of the reply's chunk list.
        const std::string& url =
            cx::json::get<std::string>(cx::json::get(cx::json::get(cx::json::get(data, "chunks"), n), "url"));
        const size_t path = url.find("/chunks/");
        // The query string is cut off: a URL ending in /chunks/2?x gives /chunks/2. Without a '?',
        // find returns npos and substr keeps the rest of the URL.
        return url.substr(path, url.find('?') - path);
    }

    static Rows ReadAll(cx::ResultChunkDownloader& downloader)
    {
        Rows rows;
        uint64_t wait = 0;
        // A null chunk ends the result. Every row of every chunk lands in one table, in the order
        // the downloader hands the chunks out.
        while (cx::ResultChunk* chunk = downloader.getNextChunkToConsume(&wait)) {
            // A non-null rows() marks a chunk kept as JSON values, which must then have no column
            // buffers.
            if (const picojson::array* parsed = chunk->rows()) {
                // Parsed whole: JSON rows; null cells read as "<null>".
                EXPECT_TRUE(chunk->columns().empty());
                for (const picojson::value& row : *parsed) {
                    std::vector<std::string> cells;
                    for (const picojson::value& cell : row.get<picojson::array>())
                        cells.push_back(cell.is<picojson::null>() ? "<null>" : cell.get<std::string>());
                    rows.push_back(cells);
                }
                continue;
            }
            // Otherwise each column holds one reference per row into columnData(), and a negative
            // length marks a null cell.
            const auto& columns = chunk->columns();
            EXPECT_EQ(columns.size(), 2u);
            for (int64_t r = 0; r < chunk->rowCount(); ++r) {
                std::vector<std::string> row;
                for (const auto& column : columns)
                    row.push_back(column[r].length < 0 ? "<null>"
                                                       : std::string(chunk->columnData() + column[r].offset,
                                                                     column[r].length));
                rows.push_back(row);
            }
        }
        return rows;
    }

    // Returns the first parameter of the worker error, and an empty string when the whole result
    // reads without throwing. A test that expects an error therefore fails on a clean read.
    static std::string ReadError(cx::ResultChunkDownloader& downloader)
    {
        try {
            ReadAll(downloader);
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetMessageKey(), simba_wstring("CXResultDownloadWorkerError"));
            return error.GetParameters().at(0).GetAsUTF8();
        }
        return "";
    }

    // Every delivery the emulator logged must report headers_ok. With no deliveries logged, this
    // is true.
    bool AllHeadersArrived()
    {
        const picojson::value deliveries = cx::json::get(Parse(m_emulator.control("GET", "chunk-deliveries")),
                                                         "deliveries");
        for (const picojson::value& delivery : cx::json::get<picojson::array>(deliveries)) {
            if (!cx::json::get<bool>(cx::json::get(delivery, "headers_ok")))
                return false;
        }
        return true;
    }

    cxtest::Emulator m_emulator;
};

// One downloading shape: the total rows, the rows per chunk, the worker threads, and whether
// chunks are streamed or parsed whole.
struct ShapeCase {
    int rows;
    int chunkRows;
    int threads;
    bool streaming = true;
};

// Lets gtest print a readable description of each parameter in its failure output.
std::ostream& operator<<(std::ostream& out, const ShapeCase& c)
{
    return out << c.rows << " rows in chunks of " << c.chunkRows << " with " << c.threads << " threads, "
               << (c.streaming ? "streamed" : "parsed whole");
}

class ChunkShapes : public ChunkDownload, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ChunkShapes, ReadsEveryRowInOrder)
{
    const ShapeCase& shape = GetParam();
    const Rows rows = NumberedRows(shape.rows);
    const picojson::value data = Register(rows, shape.chunkRows);
    cx::ResultChunkDownloader downloader(ConfigFor(data, shape.threads, shape.streaming));
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadAll(downloader), rows);
    // end() is called before the delivery log is read, so all worker requests have finished by
    // then.
    downloader.end();
    EXPECT_TRUE(AllHeadersArrived());
}

// Five rows in chunks of ten make one chunk, which also runs with more threads than chunks. 300
// rows in chunks of seven make 43 chunks, 42 of 7 rows and a last one of 6.
INSTANTIATE_TEST_SUITE_P(OneAndManyChunks, ChunkShapes,
                         ::testing::Values(ShapeCase{5, 10, 1}, ShapeCase{5, 10, 4}, ShapeCase{5, 10, 8},
                                           ShapeCase{300, 7, 1}, ShapeCase{300, 7, 4}, ShapeCase{300, 7, 8},
                                           ShapeCase{5, 10, 1, false}, ShapeCase{300, 7, 1, false},
                                           ShapeCase{300, 7, 4, false}));

TEST_F(ChunkDownload, ReplyChunkHeadersAreSentInsteadOfTheKey)
{
    const Rows rows = NumberedRows(20);
    const picojson::value data = Register(rows, 5, R"(,"chunkHeaders":{"x-extra":"v1"})");
    cx::ResultChunkDownloader downloader(ConfigFor(data, 2));
    // headerLinesOf turns the reply's {"x-extra":"v1"} object into the single line "x-extra:v1".
    EXPECT_EQ(downloader.chunkHeaders(), cx::HeaderLines{"x-extra:v1"});
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadAll(downloader), rows);
    EXPECT_TRUE(AllHeadersArrived());
}

TEST_F(ChunkDownload, GzipEncodedChunksAreInflated)
{
    const Rows rows = NumberedRows(40);
    // The 40 rows make four chunks of ten. Chunks 0, 2 and 3 are served compressed and chunk 1
    // plain, so both encodings occur in one result.
    const picojson::value data = Register(rows, 10, R"(,"gzip":[true,false,true,true])");
    cx::ResultChunkDownloader downloader(ConfigFor(data, 4));
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadAll(downloader), rows);
}

TEST_F(ChunkDownload, ZeroRowChunkDoesNotEndTheResult)
{
    // The chunks are given directly: the middle one is empty, and reading must go on past it to
    // chunk 2.
    const std::string body =
        R"({"rowtype":[{"name":"N","type":"fixed"},{"name":"T","type":"text"}],"chunks":[[["1","a"]],[],[["2","b"]]]})";
    const picojson::value data = cx::json::get(Parse(m_emulator.control("POST", "results", body)), "data");
    cx::ResultChunkDownloader downloader(ConfigFor(data, 4));
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadAll(downloader), (Rows{{"1", "a"}, {"2", "b"}}));
}

TEST_F(ChunkDownload, TinyMemoryLimitStillCompletes)
{
    const Rows rows = NumberedRows(200);
    const picojson::value data = Register(rows, 10);
    cx::ResultChunkDownloader::Config config = ConfigFor(data, 8);
    // A limit of one byte is far below any chunk's size, yet all 200 rows must still arrive.
    config.memoryLimit = 1;
    cx::ResultChunkDownloader downloader(config);
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadAll(downloader), rows);
}

// steps is the emulator fault script for one chunk, and succeeds says whether the read must still
// return every row.
struct FaultCase {
    const char* steps;
    bool succeeds;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c)
{
    return out << c.steps;
}

// Each fault with the chunk streamed and with the chunk parsed whole: a malformed text is
// fetched again either way.
class ChunkFaults : public ChunkDownload, public ::testing::WithParamInterface<std::tuple<FaultCase, bool>> {};

TEST_P(ChunkFaults, RetryThenSuccessOrAClearError)
{
    const FaultCase& fault = std::get<0>(GetParam());
    const Rows rows = NumberedRows(60);
    const picojson::value data = Register(rows, 10);
    // The fault hits chunk 2 of the six ten-row chunks, so chunks on either side download
    // normally.
    m_emulator.faults(ChunkPath(data, 2), fault.steps);
    cx::ResultChunkDownloader::Config config = ConfigFor(data, 4, std::get<1>(GetParam()));
    // A short retry window keeps the cases with lasting faults quick to fail.
    config.retryTimeout = 5;
    cx::ResultChunkDownloader downloader(config);
    downloader.startThreads(cx::json::get(data, "chunks"));
    if (fault.succeeds) {
        EXPECT_EQ(ReadAll(downloader), rows);
    } else {
        const std::string error = ReadError(downloader);
        // rfind with position 0 checks only for the prefix: the error must start with "Worker
        // error: ".
        EXPECT_EQ(error.rfind("Worker error: ", 0), 0u) << error;
    }
}

// The one-shot delay, 403, truncation and corruption are expected to be recovered. The three
// scripts with "times":-1 must end in an error. Combine runs each of them streamed and parsed
// whole.
INSTANTIATE_TEST_SUITE_P(
    SlowFailingTruncated, ChunkFaults,
    ::testing::Combine(::testing::Values(FaultCase{R"([{"delay":1}])", true}, FaultCase{R"([{"status":403}])", true},
                                         FaultCase{R"([{"truncate":true}])", true},
                                         FaultCase{R"([{"corrupt":true}])", true},
                                         FaultCase{R"([{"truncate":true,"times":-1}])", false},
                                         FaultCase{R"([{"corrupt":true,"times":-1}])", false},
                                         FaultCase{R"([{"status":404,"times":-1}])", false}),
                       ::testing::Bool()));

TEST_F(ChunkDownload, StalledChunkTimesOutWithAClearError)
{
    const Rows rows = NumberedRows(30);
    const picojson::value data = Register(rows, 10);
    // Chunk 0 stalls for 60 seconds, while the reader waits only 300 ms before reporting the
    // timeout.
    m_emulator.faults(ChunkPath(data, 0), R"([{"stall":true,"seconds":60}])");
    cx::ResultChunkDownloader::Config config = ConfigFor(data, 2);
    config.chunkWaitTimeout = std::chrono::milliseconds(300);
    cx::ResultChunkDownloader downloader(config);
    downloader.startThreads(cx::json::get(data, "chunks"));
    EXPECT_EQ(ReadError(downloader), "Waiting for result data timed out");
}

TEST_F(ChunkDownload, EndStopsWorkersInsideAStalledDownload)
{
    const Rows rows = NumberedRows(30);
    const picojson::value data = Register(rows, 10);
    m_emulator.faults(ChunkPath(data, 0), R"([{"stall":true,"seconds":60}])");
    cx::ResultChunkDownloader downloader(ConfigFor(data, 2));
    downloader.startThreads(cx::json::get(data, "chunks"));
    // end() runs on another thread while the test thread is blocked reading. Only a non-empty
    // error is required, and the join comes before the check so that the thread never outlives the
    // downloader.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        downloader.end();
    });
    const std::string error = ReadError(downloader);
    canceller.join();
    EXPECT_FALSE(error.empty());
}

// One slot and a reader that does not come: the worker waits for admission of chunk 1.
TEST_F(ChunkDownload, EndWakesAWorkerWaitingForASlot)
{
    const Rows rows = NumberedRows(30);
    const picojson::value data = Register(rows, 10);
    cx::ResultChunkDownloader::Config config = ConfigFor(data, 1);
    config.prefetchSlots = 1;
    cx::ResultChunkDownloader downloader(config);
    downloader.startThreads(cx::json::get(data, "chunks"));
    // The pause gives the single worker time to fetch chunk 0 and block waiting for a slot for
    // chunk 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    downloader.end(); // returns once the worker has joined, long before the slot wait ends
    EXPECT_EQ(ReadError(downloader), "The result was ended");
}

TEST_F(ChunkDownload, ReaderThatFallsBehindGetsTheSlotTimeoutError)
{
    const Rows rows = NumberedRows(30);
    const picojson::value data = Register(rows, 10);
    cx::ResultChunkDownloader::Config config = ConfigFor(data, 1);
    config.prefetchSlots = 1;
    // The 200 ms slot wait ends well inside the 800 ms pause below, so the worker has already
    // timed out when reading starts.
    config.slotWaitTimeout = std::chrono::milliseconds(200);
    cx::ResultChunkDownloader downloader(config);
    downloader.startThreads(cx::json::get(data, "chunks"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Chunk 0 is ready, yet the recorded error fails the read: the rest would never come.
    EXPECT_EQ(ReadError(downloader), "Too slow to consume result causing result download worker to have timed out "
                                     "on waiting for memory to download more result");
}

TEST_F(ChunkDownload, DeclaredRowCountThatDiffersFailsEitherWay)
{
    // The same check runs for the streaming parser and the whole-chunk parser, with a fresh result
    // for each.
    for (bool streaming : {true, false}) {
        const Rows rows = NumberedRows(30);
        picojson::value data = Register(rows, 10);
        // The list promises one row more than chunk 1 holds: no row may go missing unnoticed.
        picojson::object& entry =
            data.get<picojson::object>()["chunks"].get<picojson::array>()[1].get<picojson::object>();
        entry["rowCount"] = picojson::value(int64_t(11));
        cx::ResultChunkDownloader downloader(ConfigFor(data, 2, streaming));
        downloader.startThreads(cx::json::get(data, "chunks"));
        const std::string error = ReadError(downloader);
        EXPECT_NE(error.find("Missing rows"), std::string::npos) << (streaming ? "streamed: " : "whole: ") << error;
    }
}

// Parsed whole, a chunk of strings and nulls is held as column buffers; one with other JSON
// values, or rows of another width, keeps the values a JSON reader gives.
TEST_F(ChunkDownload, WholeChunksOfOtherShapesKeepTheirJsonValues)
{
    // Chunk 0 holds a boolean, chunk 1 has rows one and three cells wide, and chunk 2 has only
    // strings, an escaped tab and a null. Only the last fits the column form.
    const std::string body = R"({"rowtype":[{"name":"N","type":"fixed"},{"name":"T","type":"text"}],)"
                             R"("chunks":[[["1",true],["2",null]],[["3"],["4","d","e"]],[["5","\t"],["6",null]]]})";
    const picojson::value data = cx::json::get(Parse(m_emulator.control("POST", "results", body)), "data");
    cx::ResultChunkDownloader downloader(ConfigFor(data, 1, false));
    downloader.startThreads(cx::json::get(data, "chunks"));
    uint64_t wait = 0;
    std::vector<std::string> shapes;
    // Each chunk is recorded as its JSON text, or as "columns " followed by its cells in row
    // order, each ending in '|'.
    while (cx::ResultChunk* chunk = downloader.getNextChunkToConsume(&wait)) {
        if (const picojson::array* rows = chunk->rows()) {
            EXPECT_TRUE(chunk->columns().empty());
            shapes.push_back(picojson::value(*rows).serialize());
            continue;
        }
        std::string cells;
        for (int64_t r = 0; r < chunk->rowCount(); ++r)
            for (const cx::ColumnCells& column : chunk->columns())
                cells += column[r].length < 0 ? "<null>|" : std::string(chunk->columnData() + column[r].offset,
                                                                           column[r].length) + "|";
        shapes.push_back("columns " + cells);
    }
    EXPECT_EQ(shapes, (std::vector<std::string>{R"([["1",true],["2",null]])", R"([["3"],["4","d","e"]])",
                                                "columns 5|\t|6|<null>|"}));
}

// The chunk requests carry the result's key and a presigned URL: never over plain http.
TEST_F(ChunkDownload, ChunkUrlThatIsNotHttpsIsRefused)
{
    const Rows rows = NumberedRows(20);
    picojson::value data = Register(rows, 10);
    picojson::object& entry = data.get<picojson::object>()["chunks"].get<picojson::array>()[1].get<picojson::object>();
    std::string url = entry["url"].get<std::string>();
    // Only the scheme is replaced; everything from the ':' on, including the query, is kept.
    entry["url"] = picojson::value("http" + url.substr(url.find(':')));
    cx::ResultChunkDownloader downloader(ConfigFor(data, 1));
    downloader.startThreads(cx::json::get(data, "chunks"));
    const std::string error = ReadError(downloader);
    EXPECT_NE(error.find("https only"), std::string::npos) << error;
    // The query carries sig=, which must not appear in the error text.
    EXPECT_EQ(error.find("sig="), std::string::npos) << "the URL's credential is not shown: " << error;
    const picojson::value deliveries = cx::json::get(Parse(m_emulator.control("GET", "chunk-deliveries")),
                                                     "deliveries");
    // With one thread, chunk 0 is fetched and the refusal of chunk 1 comes before any request for
    // it.
    EXPECT_EQ(cx::json::get<picojson::array>(deliveries).size(), 1u) << "only chunk 0 was requested";
}

TEST_F(ChunkDownload, ChunkEntryWithoutUrlIsRefused)
{
    // A default Config is enough here, because the entry is refused in startThreads before any
    // request is made.
    cx::ResultChunkDownloader downloader(cx::ResultChunkDownloader::Config{});
    EXPECT_THROW(downloader.startThreads(Parse(R"([{"rowCount":1,"uncompressedSize":3}])")), cx::CXIncident);
}

// The driver-wide settings can only lengthen the waits, up to one day; without them the
// defaults hold.
TEST(ChunkDownloadSettings, WaitSettingsAreBoundedToTheirRange)
{
    struct Case {
        const char* slots;
        const char* chunk;
        long long slotSeconds;
        long long chunkSeconds;
    };
    // Defaults are 36000 s for slots and 3600 s for chunks. Smaller values are ignored, so "100"
    // keeps 36000 while "7200" raises the chunk wait. Values are capped at 86400. Text such as
    // "abc" or "-5" keeps the default. A leading number ("50000 seconds", " 4000") is taken, and
    // an overflowing number gives the cap.
    const Case cases[] = {
        {nullptr, nullptr, 36000, 3600},
        {"", "", 36000, 3600},
        {"100", "7200", 36000, 7200},
        {"100000", "100000", 86400, 86400},
        {"abc", "abc", 36000, 3600},
        {"50000 seconds", " 4000", 50000, 4000},
        {"-5", "99999999999999999999", 36000, 86400},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> values;
        if (c.slots)
            values["ResultChunkDownloadSlotsTimeout"] = c.slots;
        if (c.chunk)
            values["ResultChunkDownloadTimeout"] = c.chunk;
        // The downloader is built while these settings are in place, and its timeouts reflect
        // them.
        cxtest::ScopedSettings settings(values);
        const cx::ResultChunkDownloader downloader{cx::ResultChunkDownloader::Config{}};
        // Truncates to whole seconds before comparing.
        const auto seconds = [](std::chrono::milliseconds wait) {
            return std::chrono::duration_cast<std::chrono::seconds>(wait).count();
        };
        EXPECT_EQ(seconds(downloader.slotWaitTimeout()), c.slotSeconds) << (c.slots ? c.slots : "(absent)");
        EXPECT_EQ(seconds(downloader.chunkWaitTimeout()), c.chunkSeconds) << (c.chunk ? c.chunk : "(absent)");
    }
}

} // namespace
