// The test helper that runs the service emulator, exercised with bare libcurl over TLS.

#include "support/Emulator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <picojson.h>

#include <memory>
#include <string>

namespace {

// Lets the unique_ptr release the easy handle with curl_easy_cleanup when the Client is destroyed.
struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// libcurl write callback that appends each chunk to the std::string passed through
// CURLOPT_WRITEDATA. Returning size * count tells libcurl the whole chunk was taken; any other
// count would end the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// One easy handle, kept across requests so that libcurl may reuse its connection.
class Client {
public:
    // Holds a reference to the emulator, so the emulator must outlive the Client.
    explicit Client(const cxtest::Emulator& emulator) : m_emulator(emulator), m_curl(curl_easy_init()) {}

    // Clears the body first so body() holds only the latest reply. Options are set again on the
    // same handle each call rather than on a new handle, which leaves libcurl free to reuse the
    // open connection. timeoutMs caps the whole transfer: the stall test passes 300 and gets
    // CURLE_OPERATION_TIMEDOUT.
    CURLcode get(const std::string& path, long timeoutMs = 10000)
    {
        m_body.clear();
        CURL* curl = m_curl.get();
        curl_easy_setopt(curl, CURLOPT_URL, m_emulator.url(path).c_str());
        // Stops libcurl from using signals for its time-outs, which is what CURLOPT_NOSIGNAL is
        // for in multi-threaded programs such as a test runner.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        // In plain HTTP mode the CA file is empty, so no bundle is set.
        if (!m_emulator.caFile().empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_emulator.caFile().c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_body);
        return curl_easy_perform(curl);
    }

    // Response code of the handle's latest transfer; it stays 0 when libcurl received no reply.
    long status() const
    {
        long code = 0;
        curl_easy_getinfo(m_curl.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    const std::string& body() const { return m_body; }

private:
    const cxtest::Emulator& m_emulator;
    std::unique_ptr<CURL, CurlEasyDeleter> m_curl;
    std::string m_body;
};

picojson::value parse(const std::string& text)
{
    picojson::value value;
    const std::string error = picojson::parse(value, text);
    EXPECT_TRUE(error.empty()) << error << " in " << text;
    return value;
}

int64_t counter(const cxtest::Emulator& emulator, const std::string& name)
{
    return parse(emulator.counters()).get(name).get<int64_t>();
}

TEST(Emulator, HundredRequestsOnOneHandleUseOneConnectionAndOneHandshake)
{
    cxtest::Emulator emulator;
    ASSERT_EQ(emulator.baseUrl(), "https://127.0.0.1:" + std::to_string(emulator.port()));
    Client client(emulator);
    // Only the last reply's body is parsed; each iteration checks the transfer result and the
    // status.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(client.get("/echo?n=" + std::to_string(i)), CURLE_OK);
        ASSERT_EQ(client.status(), 200);
    }
    EXPECT_TRUE(parse(client.body()).get("success").get<bool>());
    EXPECT_EQ(counter(emulator, "connections"), 1);
    EXPECT_EQ(counter(emulator, "handshakes"), 1);
    EXPECT_EQ(counter(emulator, "requests"), 100);
}

TEST(Emulator, StatusSequenceThenNormalReplies)
{
    cxtest::Emulator emulator;
    // Fault script: the first two replies on /echo are 503, then replies go back to normal.
    emulator.faults("/echo", R"([{"status": 503, "times": 2}])");
    Client client(emulator);
    std::vector<long> statuses;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(client.get("/echo"), CURLE_OK);
        statuses.push_back(client.status());
    }
    EXPECT_EQ(statuses, (std::vector<long>{503, 503, 200}));
    // The emulator's log holds the faulted requests as well, so three calls give three records.
    const auto records = parse(emulator.requests("/echo")).get("requests").get<picojson::array>();
    EXPECT_EQ(records.size(), 3u);
}

TEST(Emulator, StalledReplyEndsByTheClientTimeOut)
{
    cxtest::Emulator emulator;
    emulator.faults("/echo", R"([{"stall": true}])");
    Client client(emulator);
    EXPECT_EQ(client.get("/echo", 300), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(client.get("/echo"), CURLE_OK);   // the stall held only its own connection
    EXPECT_EQ(client.status(), 200);
}

TEST(Emulator, ResetMidReplyFailsTheTransferAndTheNextOneReconnects)
{
    cxtest::Emulator emulator;
    emulator.faults("/echo", R"([{"reset": true}])");
    Client client(emulator);
    // The reset breaks the first transfer; the second must open a new connection, hence a second
    // TLS handshake.
    EXPECT_NE(client.get("/echo"), CURLE_OK);
    EXPECT_EQ(client.get("/echo"), CURLE_OK);
    EXPECT_EQ(counter(emulator, "handshakes"), 2);
}

TEST(Emulator, ControlErrorsAreThrown)
{
    cxtest::Emulator emulator;
    // An unknown control name and a fault list whose step is not an object are both expected to
    // throw.
    EXPECT_THROW(emulator.control("GET", "no-such-control"), std::runtime_error);
    EXPECT_THROW(emulator.faults("/echo", "[1]"), std::runtime_error);
}

TEST(Emulator, PlainHttpMode)
{
    cxtest::Emulator::Options options;
    options.plainHttp = true;
    cxtest::Emulator emulator(options);
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(emulator.baseUrl().rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_TRUE(emulator.caFile().empty());
    Client client(emulator);
    ASSERT_EQ(client.get("/echo"), CURLE_OK);
    EXPECT_EQ(client.status(), 200);
    EXPECT_EQ(counter(emulator, "handshakes"), 0);
}

TEST(Emulator, ABrokenStartIsReportedNotHung)
{
    cxtest::Emulator::Options options;
    options.extraArgs = {"--no-such-option"};
    // An unknown command-line option stops the emulator at start-up; the constructor is expected
    // to throw rather than wait.
    EXPECT_THROW(cxtest::Emulator emulator(options), std::runtime_error);
}

} // namespace
