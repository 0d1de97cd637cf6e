// The driver's own statements against the emulator: the query request as it is sent, result
// fetches of a running query, failed replies, and what a reply changes in the session.
#include "Platform/result/Statement.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "Support/Exceptions.h"
#include "tests/support/Emulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class StatementOnEmulator : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_emulator = new cxtest::Emulator(); }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }

    void SetUp() override
    {
        s_emulator->reset();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": "secret", "database": "DB",
                                "schema": "PUBLIC"})");
        cx::SessionSettings settings;
        settings.host = "127.0.0.1";
        settings.port = std::to_string(s_emulator->port());
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.account = "testacct";
        settings.user = "alice";
        settings.password = "secret";
        settings.loginTimeout = 10;
        m_session = std::make_unique<cx::Connection>(settings);
        m_session->connect();
    }

    /// The query requests received so far: (URL query, body).
    static std::vector<std::pair<std::string, picojson::value>> QueryRequests()
    {
        picojson::value all;
        EXPECT_EQ(cx::json::parse(s_emulator->requests("/queries/v1/query-request"), all), "");
        std::vector<std::pair<std::string, picojson::value>> out;
        for (const picojson::value& request : all.get("requests").get<picojson::array>()) {
            picojson::value body;
            EXPECT_EQ(cx::json::parse(request.get("body").get<std::string>(), body), "");
            out.emplace_back(request.get("query").get<std::string>(), body);
        }
        return out;
    }

    static cxtest::Emulator* s_emulator;
    std::unique_ptr<cx::Connection> m_session;
};

cxtest::Emulator* StatementOnEmulator::s_emulator = nullptr;

TEST_F(StatementOnEmulator, RequestBodiesAndUrlsAsSent)
{
    cx::Statement(*m_session).executeWithoutBindings("commit", false, false);
    cx::Statement(*m_session).executeWithoutBindings("alter session set autocommit=false", false, true);
    const auto requests = QueryRequests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        const picojson::value& body = requests[i].second;
        EXPECT_EQ(body.get("sequenceId").get<int64_t>(), static_cast<int64_t>(i)) << "one counter per session";
        EXPECT_TRUE(body.get("bindings").is<picojson::null>());
        EXPECT_FALSE(body.get("describeOnly").get<bool>());
        const std::string& query = requests[i].first;
        const size_t requestId = query.find("requestId="), guid = query.find("&request_guid="),
                     start = query.find("&clientStartTime="), combined = query.find("&combinedDescribe=true");
        EXPECT_EQ(requestId, 0u) << query;
        EXPECT_TRUE(requestId < guid && guid < start && start < combined && combined != std::string::npos) << query;
    }
    EXPECT_EQ(requests[0].second.get("sqlText").get<std::string>(), "commit");
    // A user statement (commit is one) carries no "isInternal" member at all.
    EXPECT_FALSE(requests[0].second.contains("isInternal"));
    EXPECT_TRUE(requests[1].second.get("isInternal").get<bool>());
}

TEST_F(StatementOnEmulator, RunningQueryIsFetchedUntilItEnds)
{
    s_emulator->control("POST", "slow-query", R"({"sql": "select 41 + 1", "polls": 3})");
    auto rows = cx::Statement(*m_session).executeWithoutBindings("select 41 + 1", false, false);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->getString(0), "42");
    picojson::value polls;
    ASSERT_EQ(cx::json::parse(s_emulator->requests(), polls), "");
    size_t fetches = 0;
    for (const picojson::value& request : polls.get("requests").get<picojson::array>())
        if (request.get("method").get<std::string>() == "GET" &&
            request.get("path").get<std::string>().rfind("/queries/", 0) == 0)
            ++fetches;
    EXPECT_EQ(fetches, 3u);
}

TEST_F(StatementOnEmulator, FailedRepliesRaiseTheirState)
{
    try {
        cx::Statement(*m_session).executeWithoutBindings("select * from missing_table", false, false);
        FAIL() << "the query passed";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "42S02");
        EXPECT_EQ(error.GetNativeErrorCode(), 2003);
        EXPECT_NE(std::string(error.what()).find("missing_table"), std::string::npos) << error.what();
    }
    s_emulator->faults("/queries/v1/query-request",
                       R"([{"json": {"data": null, "code": "390112", "message": "Session token has expired.", "success": false}}])");
    try {
        cx::Statement(*m_session).executeWithoutBindings("commit", false, false);
        FAIL() << "the query passed";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXExecuteQueryFailed");
        EXPECT_EQ(error.GetSqlState(), "HY000");
    }
}

TEST_F(StatementOnEmulator, RunningReplyWithoutResultUrlIsAReportedIncident)
{
    s_emulator->faults("/queries/v1/query-request",
                       R"([{"json": {"data": {"queryId": "q-1"}, "code": "333334", "message": "running", "success": false}}])");
    try {
        cx::Statement(*m_session).executeWithoutBindings("select 1", false, false);
        FAIL() << "the query passed";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXMissingResultURL");
    }
    EXPECT_NE(s_emulator->requests("/incidents/v2/create-incident").find("CXMissingResultURL"), std::string::npos);
}

TEST_F(StatementOnEmulator, ReplyChangesAutocommitAndCurrentObjects)
{
    EXPECT_TRUE(m_session->autocommit());
    cx::Statement(*m_session).executeWithoutBindings("alter session set autocommit=false", false, true);
    EXPECT_FALSE(m_session->autocommit());
    cx::Statement(*m_session).executeWithoutBindings("use OTHER.\"Sch\"", false, true);
    const auto objects = m_session->getCurrentObjects();
    EXPECT_EQ(objects.database, "OTHER");
    EXPECT_EQ(objects.schema, "Sch");
}

} // namespace
