// The chunk downloader on its own: what its start refuses, the headers it sends, that it takes
// the chunk list over from the reply, and that a stop ends a download that stalls.

#include "caldrix/core/Chunks.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/caldrix_core.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// Each test starts a fresh global state with logs in its own temp dir. Teardown clears the error
// record and expects the leak report to hold one block if a global user agent exists and none
// otherwise.
class CoreChunks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(caldrix_global_init(m_logs.path().c_str(), 4, nullptr), CX_RC_OK); }
    void TearDown() override
    {
        cx_error_clear(&m_error);
        EXPECT_EQ(cx_mem_report(false), cx_global_user_agent() ? 1u : 0u);
        caldrix_global_term();
    }
    // A reply's data with `chunks` whose URLs nobody answers (port 1 refuses at once).
    static Json reply(const std::string& chunks, const std::string& headers = "null")
    {
        // Builds {"chunks": ..., "chunkHeaders": ...}; the default "null" makes chunkHeaders a
        // JSON null item rather than a missing member.
        return Json(cJSON_Parse(("{\"chunks\": " + chunks + ", \"chunkHeaders\": " + headers + "}").c_str()),
                    cJSON_Delete);
    }
    static std::vector<std::string> headerLines(const CX_CHUNK_FETCHER* fetcher)
    {
        std::vector<std::string> lines;
        // Walks the curl header list the fetcher built, in its order, so tests compare whole lines
        // such as "x-a: 1".
        for (const curl_slist* line = fetcher->download_headers->header_list; line; line = line->next) {
            lines.push_back(line->data);
        }
        return lines;
    }
    cxtest::TempDir m_logs;
    CX_ERROR_RECORD m_error = {};
};

// Both chunk URLs point at loopback port 1, where connects are refused at once, so downloads fail
// fast without any server.
constexpr const char* TwoChunks =
    R"([{"url": "http://127.0.0.1:1/c/0", "rowCount": 3}, {"url": "http://127.0.0.1:1/c/1", "rowCount": 3}])";

TEST_F(CoreChunks, RefusesWithoutWorkersSlotsOrChunks)
{
    Json data = reply(TwoChunks);
    cJSON* chunks = cJSON_GetObjectItem(data.get(), "chunks");
    // A zero in either count argument, a null list, or a non-array (the headers object) each makes
    // the start return null.
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, chunks, 0, 4, &m_error, false), nullptr);
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, chunks, 2, 0, &m_error, false), nullptr);
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, nullptr, 2, 4, &m_error, false), nullptr);
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, cJSON_GetObjectItem(data.get(), "chunkHeaders"), 2, 4, &m_error, false),
              nullptr);
    Json empty = reply("[]");
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, cJSON_GetObjectItem(empty.get(), "chunks"), 2, 4, &m_error, false),
              nullptr);
    // These refusals leave the error record at OK and the reply's list untouched with both
    // entries.
    EXPECT_EQ(m_error.code, CX_RC_OK);
    EXPECT_EQ(cJSON_GetArraySize(chunks), 2);
    // Stopping a null fetcher reports false.
    EXPECT_FALSE(cx_chunks_stop(nullptr));
}

TEST_F(CoreChunks, HeadersFromTheReplyOrTheResultKey)
{
    Json data = reply(TwoChunks, R"({"x-a": "1", "x-b": "two"})");
    CX_CHUNK_FETCHER* fetcher = cx_chunks_start("ignored-key", cJSON_GetObjectItem(data.get(), "chunkHeaders"),
                                                cJSON_GetObjectItem(data.get(), "chunks"), 2, 4, &m_error, false);
    ASSERT_NE(fetcher, nullptr);
    // With reply headers present, the key passed first adds no lines, and the reply's headers keep
    // their object order.
    EXPECT_EQ(headerLines(fetcher), (std::vector<std::string>{"x-a: 1", "x-b: two"}));
    // The reply's list is taken over.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(data.get(), "chunks")), 0);
    EXPECT_TRUE(cx_chunks_stop(fetcher));

    // An empty headers object makes the fetcher fall back to the key, sending the SSE algorithm
    // header as AES256 followed by the key exactly as given.
    Json keyed = reply(TwoChunks, "{}");
    fetcher = cx_chunks_start("a2V5", cJSON_GetObjectItem(keyed.get(), "chunkHeaders"),
                              cJSON_GetObjectItem(keyed.get(), "chunks"), 2, 4, &m_error, false);
    ASSERT_NE(fetcher, nullptr);
    EXPECT_EQ(headerLines(fetcher), (std::vector<std::string>{std::string(CX_SSE_ALGORITHM_HEADER) + ": AES256",
                                                              std::string(CX_SSE_KEY_HEADER) + ": a2V5"}));
    EXPECT_TRUE(cx_chunks_stop(fetcher));
}

TEST_F(CoreChunks, BadHeadersOrEntriesFailTheStart)
{
    // A non-string header value fails the start with CX_RC_BAD_JSON and this exact message.
    Json data = reply(TwoChunks, R"({"x-a": 5})");
    EXPECT_EQ(cx_chunks_start(nullptr, cJSON_GetObjectItem(data.get(), "chunkHeaders"),
                              cJSON_GetObjectItem(data.get(), "chunks"), 2, 4, &m_error, false),
              nullptr);
    EXPECT_EQ(m_error.code, CX_RC_BAD_JSON);
    EXPECT_STREQ(m_error.message, "Could not find critical chunk header item");
    // Cleared so the next case's code is checked on its own.
    cx_error_clear(&m_error);
    // A chunk entry without a url fails the start the same way.
    Json noUrl = reply(R"([{"rowCount": 3}])");
    EXPECT_EQ(cx_chunks_start(nullptr, nullptr, cJSON_GetObjectItem(noUrl.get(), "chunks"), 2, 4, &m_error, false),
              nullptr);
    EXPECT_EQ(m_error.code, CX_RC_BAD_JSON);
}

TEST_F(CoreChunks, AnUnreachableChunkFailsTheReaderWithTheTransportText)
{
    Json data = reply(TwoChunks);
    CX_CHUNK_FETCHER* fetcher =
        cx_chunks_start(nullptr, nullptr, cJSON_GetObjectItem(data.get(), "chunks"), 2, 4, &m_error, false);
    ASSERT_NE(fetcher, nullptr);
    cJSON* rows = nullptr;
    uint64_t index = 0;
    // Port 1 refuses the connection, so taking the first chunk returns CX_RC_ERROR and records the
    // transport failure code.
    EXPECT_EQ(cx_chunks_take(fetcher, &rows, &index, &m_error), CX_RC_ERROR);
    EXPECT_EQ(m_error.code, CX_RC_HTTP_FAILURE);
    // A transfer failure sets the failed state but not the stopping state, and the combined check
    // is true for either.
    EXPECT_TRUE(cx_chunks_failed(fetcher));
    EXPECT_TRUE(cx_chunks_stopping_or_failed(fetcher));
    EXPECT_FALSE(cx_chunks_stopping(fetcher));
    // Stop still returns true on a fetcher that has already failed.
    EXPECT_TRUE(cx_chunks_stop(fetcher));
}

// A loopback port whose connections the system accepts and nobody ever answers.
class SilentServer {
public:
    // Binds to port 0 on loopback so the system picks a free port, which getsockname then reads
    // back. The listen backlog lets connects complete while nothing ever accepts or answers them.
    // Any failing step throws.
    SilentServer() : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_socket, 8) != 0 || getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket;
    int m_port = 0;
};

TEST_F(CoreChunks, AStopEndsADownloadThatStallsAtOnce)
{
    SilentServer server;
    // The base URL for both chunk entries, built from the picked port so the requests reach the
    // silent listener.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/c/";
    Json data = reply(R"([{"url": ")" + url + R"(0", "rowCount": 3}, {"url": ")" + url + R"(1", "rowCount": 3}])");
    CX_CHUNK_FETCHER* fetcher =
        cx_chunks_start(nullptr, nullptr, cJSON_GetObjectItem(data.get(), "chunks"), 2, 4, &m_error, false);
    ASSERT_NE(fetcher, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // both requests are out and waiting
    // Timing starts just before the stop, so the bound measures only how long the stop takes to
    // end both transfers.
    const auto stopAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(cx_chunks_stop(fetcher));
    // Without the stop reaching the transfers this waits for the 60 s chunk time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(10));
}

} // namespace
