// Statements against the emulator: the query request as it is sent, result fetches of a running
// query, failed replies, expired sessions renewed at every point of the exchange, refused
// renewals, cancel from another thread, the query time-out, bounded retries, and what reaches
// the log of bound values.
#include "Platform/result/Statement.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "Support/Exceptions.h"
#include "support/EmulatorRecords.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"
#include "support/EmulatorSuite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Simba::Support::ErrorException;
using testing::HasSubstr;
using testing::Not;

/// A fault step answering one request with a failed reply envelope.
std::string Reply(const std::string& code, const std::string& data, const std::string& message = "m")
{
    // The data text is spliced in unquoted, so it must be valid JSON; code and message are quoted
    // but not escaped.
    return R"({"json": {"data": )" + data + R"(, "code": ")" + code + R"(", "message": ")" + message +
           R"(", "success": false}})";
}

/// A still-running reply whose result is fetched from `resultPath`.
std::string Running(const std::string& resultPath)
{
    // The result path is what the statement fetches next; the query id in the reply is fixed for
    // scripted tests.
    return Reply("333334", R"({"queryId": "q-scripted", "getResultUrl": ")" + resultPath + R"("})");
}

/// What one execution ended with.
struct Outcome {
    // Stays false, with the fields below left empty, when the call ends without an ErrorException.
    bool raised = false;
    std::string sqlState;
    std::string key;
    int32_t nativeError = 0;
    std::string text;
    double seconds = 0;   // from the start given to Attempt
};

// Only ErrorException is caught; anything else leaves Attempt. The default start is taken when
// Attempt is called, so seconds then measures the call alone. An ASSERT that fails inside call
// returns from call only, and the time is still recorded.
Outcome Attempt(const std::function<void()>& call, Clock::time_point from = Clock::now())
{
    Outcome outcome;
    try {
        call();
    } catch (const ErrorException& error) {
        outcome.raised = true;
        outcome.sqlState = error.GetSqlState();
        outcome.key = error.GetMessageKey().GetAsUTF8();
        outcome.nativeError = error.GetNativeErrorCode();
        outcome.text = error.what();
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    return outcome;
}

// Each test uses the suite's shared emulator, s_emulator, and one logged-in session of its own in
// m_session.
class StatementOnEmulator : public cxtest::EmulatorSuite {
protected:
    // Every test starts from a fresh emulator and a new session, so the recorded requests and
    // counters belong to that test alone.
    void SetUp() override { Restart(); }

    /// A fresh emulator state and a new session logged in with `settings`.
    void Restart(const cx::SessionSettings& settings = Settings())
    {
        // The old session is dropped before the emulator is reset. A new user is then registered
        // and the new session logs in as that user.
        m_session.reset();
        s_emulator->reset();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": "secret", "database": "DB",
                                "schema": "PUBLIC"})");
        m_session = LoggedIn(settings);
    }

    static cx::SessionSettings Settings()
    {
        cx::SessionSettings settings;
        settings.host = "127.0.0.1";
        settings.port = std::to_string(s_emulator->port());
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.account = "testacct";
        settings.user = "alice";
        settings.password = "secret";
        settings.loginTimeout = 10;
        return settings;
    }
    static std::unique_ptr<cx::Connection> LoggedIn(const cx::SessionSettings& settings)
    {
        // connect logs in at once, so the returned session already holds a token.
        auto session = std::make_unique<cx::Connection>(settings);
        session->connect();
        return session;
    }

    // Every request the emulator recorded for one path, in the order received.
    static std::vector<cxtest::RecordedRequest> Sent(const std::string& path)
    {
        return cxtest::recordedRequests(*s_emulator, path);
    }
    static std::vector<cxtest::RecordedRequest> Polls()
    {
        std::vector<cxtest::RecordedRequest> polls;
        // Keeps GET requests whose path starts with /queries/, which are the result fetches; the
        // query and abort requests are POSTs and drop out.
        for (auto& request : cxtest::recordedRequests(*s_emulator))
            if (request.method == "GET" && request.path.rfind("/queries/", 0) == 0)
                polls.push_back(std::move(request));
        return polls;
    }
    // Built from the token held now, so after a renewal it gives the new value; tests save it
    // beforehand to compare the old and new tokens.
    std::string Authorization() const { return "Caldrix Token=\"" + m_session->getSessionToken() + "\""; }
    /// Runs sql on another thread as a query the service holds open for a minute, and returns
    /// once its query request has arrived, so a test can act meanwhile.
    std::future<Outcome> RunLongQuery(cx::Statement& statement, const std::string& sql)
    {
        // sql goes into the JSON unescaped, so it must contain no quotes.
        s_emulator->control("POST", "slow-query", R"({"sql": ")" + sql + R"(", "seconds": 60, "hold": 30})");
        // statement is captured by reference, so it must outlive the returned future.
        std::future<Outcome> execution = std::async(std::launch::async, [&statement, sql] {
            return Attempt([&] { statement.executeWithoutBindings(sql, false, false); });
        });
        // Waits at most 10 seconds, checking every 20 ms. If the request never arrives, the future
        // is returned anyway and the test's own checks fail.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Sent("/queries/v1/query-request").empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return execution;
    }

    std::unique_ptr<cx::Connection> m_session;
};

TEST_F(StatementOnEmulator, RequestBodiesAndUrlsAsSent)
{
    cx::Statement(*m_session).executeWithoutBindings("commit", false, false);
    // The third argument true marks the statement as internal.
    cx::Statement(*m_session).executeWithoutBindings("alter session set autocommit=false", false, true);
    const auto requests = Sent("/queries/v1/query-request");
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        const picojson::value body = requests[i].json();
        // sequenceId counts 0 and then 1 across two statements of one session.
        EXPECT_EQ(body.get("sequenceId").get<int64_t>(), static_cast<int64_t>(i)) << "one counter per session";
        EXPECT_TRUE(body.get("bindings").is<picojson::null>());
        EXPECT_FALSE(body.get("describeOnly").get<bool>());
        EXPECT_FALSE(body.contains("describedJobId"));
        const std::string& query = requests[i].query;
        // The URL must start with requestId and carry request_guid, clientStartTime and
        // combinedDescribe, in that order.
        const size_t requestId = query.find("requestId="), guid = query.find("&request_guid="),
                     start = query.find("&clientStartTime="), combined = query.find("&combinedDescribe=true");
        EXPECT_EQ(requestId, 0u) << query;
        EXPECT_TRUE(requestId < guid && guid < start && start < combined && combined != std::string::npos) << query;
        EXPECT_EQ(requests[i].header("Accept"), "application/caldrix");
        EXPECT_EQ(requests[i].header("Authorization"), Authorization());
    }
    // The SQL text goes out exactly as given.
    EXPECT_EQ(requests[0].json().get("sqlText").get<std::string>(), "commit");
    // A user statement (commit is one) carries no "isInternal" member at all.
    EXPECT_FALSE(requests[0].json().contains("isInternal"));
    EXPECT_TRUE(requests[1].json().get("isInternal").get<bool>());
}

TEST_F(StatementOnEmulator, DescribedJobIdGoesWithTheExecutionOnly)
{
    // The last constructor argument is the described job id. It is sent only with an execution,
    // not with the describe-only run (second argument true).
    cx::Statement statement(*m_session, 0, 300, "q-described");
    statement.executeWithoutBindings("select 1", true, false);
    statement.executeWithoutBindings("select 1", false, false);
    const auto requests = Sent("/queries/v1/query-request");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].json().contains("describedJobId"));
    EXPECT_EQ(requests[1].json().get("describedJobId").to_str(), "q-described");
}

TEST_F(StatementOnEmulator, RunningQueryIsFetchedUntilItEnds)
{
    // The emulator answers that query as running for 3 fetches before it gives the row.
    s_emulator->control("POST", "slow-query", R"({"sql": "select 41 + 1", "polls": 3})");
    auto rows = cx::Statement(*m_session).executeWithoutBindings("select 41 + 1", false, false);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->getString(0), "42");
    const auto polls = Polls();
    ASSERT_EQ(polls.size(), 3u);
    const std::string queryRequestId = Sent("/queries/v1/query-request")[0].param("requestId");
    for (const auto& poll : polls) {
        // Every fetch has ids of its own; the statement's request id names only the query.
        EXPECT_NE(poll.param("requestId"), queryRequestId);
        // A fetch carries no clientStartTime parameter.
        EXPECT_EQ(poll.param("clientStartTime"), "<absent>");
        EXPECT_EQ(poll.header("Accept"), "application/caldrix");
    }
    // Two fetches of one query do not share a request id.
    EXPECT_NE(polls[0].param("requestId"), polls[1].param("requestId"));
}

TEST_F(StatementOnEmulator, ServiceSqlErrorCarriesStateCodeAndMessage)
{
    const Outcome outcome =
        Attempt([&] { cx::Statement(*m_session).executeWithoutBindings("select * from missing_table", false, false); });
    // The emulator's error for the unknown table gives SQL state 42S02, native code 2003 and a
    // message naming the table.
    EXPECT_EQ(outcome.sqlState, "42S02");
    EXPECT_EQ(outcome.nativeError, 2003);
    EXPECT_THAT(outcome.text, HasSubstr("missing_table"));
}

TEST_F(StatementOnEmulator, FailedRepliesByCodeAndState)
{
    // Code 604 with a state maps to HY008. Code 604 without a state, or a reply with null data,
    // falls back to HY000 with key CXExecuteQueryFailed and native error -1. Code 7 refuses a
    // describe-only run with its own exception, but during an execution it is an ordinary error
    // carrying the reply's state.
    const struct {
        const char* name;
        std::string reply;
        bool describeOnly;
        std::string sqlState;   // "describe" for the describe-only refusal
        std::string key;
        int32_t nativeError;
    } cases[] = {
        {"canceled", Reply("604", R"({"sqlState": "57014"})", "SQL execution canceled"), false, "HY008", "",
         604},
        {"canceled without a state", Reply("604", "{}"), false, "HY000", "CXExecuteQueryFailed", -1},
        {"describe refused", Reply("7", R"({"sqlState": "0A000"})"), true, "describe", "", 0},
        {"code 7 when executing", Reply("7", R"({"sqlState": "0A000"})"), false, "0A000", "", 7},
        {"no state", Reply("100", "null"), false, "HY000", "CXExecuteQueryFailed", -1},
        {"service state", Reply("2043", R"({"sqlState": "02000"})"), false, "02000", "", 2043},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fault step per case, answering that case's single query request.
        s_emulator->faults("/queries/v1/query-request", "[" + c.reply + "]");
        bool describeRefused = false;
        const Outcome outcome = Attempt([&] {
            // The describe refusal is caught inside the call, so Attempt sees no error and the
            // flag tells this case apart.
            try {
                cx::Statement(*m_session).executeWithoutBindings("select 1", c.describeOnly, false);
            } catch (const cx::UnSupportedPreparedStatementException&) {
                describeRefused = true;
            }
        });
        if (c.sqlState == "describe") {
            EXPECT_TRUE(describeRefused);
            continue;
        }
        EXPECT_EQ(outcome.sqlState, c.sqlState);
        EXPECT_EQ(outcome.key, c.key);
        EXPECT_EQ(outcome.nativeError, c.nativeError);
    }
}

TEST_F(StatementOnEmulator, RunningReplyWithoutResultUrlIsAReportedIncident)
{
    // A running reply without getResultUrl cannot be followed, so the statement raises an
    // incident.
    s_emulator->faults("/queries/v1/query-request", "[" + Reply("333334", R"({"queryId": "q-1"})") + "]");
    try {
        cx::Statement(*m_session).executeWithoutBindings("select 1", false, false);
        FAIL() << "the query passed";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXMissingResultURL");
    }
    // The incident is sent to the service as well as thrown.
    EXPECT_NE(s_emulator->requests("/incidents/v2/create-incident").find("CXMissingResultURL"), std::string::npos);
}

TEST_F(StatementOnEmulator, ReplyChangesAutocommitAndCurrentObjects)
{
    EXPECT_TRUE(m_session->autocommit());
    // The reply to this internal statement turns autocommit off on the session.
    cx::Statement(*m_session).executeWithoutBindings("alter session set autocommit=false", false, true);
    EXPECT_FALSE(m_session->autocommit());
    cx::Statement(*m_session).executeWithoutBindings("use OTHER.\"Sch\"", false, true);
    const auto objects = m_session->getCurrentObjects();
    // The quotes around Sch are gone from the stored schema name.
    EXPECT_EQ(objects.database, "OTHER");
    EXPECT_EQ(objects.schema, "Sch");
}

// ---- expired sessions -------------------------------------------------------------------------

TEST_F(StatementOnEmulator, SessionExpiredAtTheQueryRequestIsRenewedAndTheQuerySentAgain)
{
    const std::string oldAuthorization = Authorization();
    // Expires the current session, so the next request meets it.
    s_emulator->control("POST", "expire-session", "{}");
    auto rows = cx::Statement(*m_session).executeWithoutBindings("select 5", false, false);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->getString(0), "5");

    // There is one renewal, and the query goes out twice: first with the old token, then with the
    // renewed one.
    EXPECT_EQ(Sent("/session/token-request").size(), 1u);
    const auto requests = Sent("/queries/v1/query-request");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), oldAuthorization);
    EXPECT_EQ(requests[1].header("Authorization"), Authorization());
    EXPECT_NE(oldAuthorization, Authorization());
    // The resend is the same execution: the same request id, the next sequence number.
    EXPECT_EQ(requests[1].param("requestId"), requests[0].param("requestId"));
    // Only request_guid changes between the two sends.
    EXPECT_NE(requests[1].param("request_guid"), requests[0].param("request_guid"));
    EXPECT_EQ(requests[1].json().get("sequenceId").get<int64_t>(),
              requests[0].json().get("sequenceId").get<int64_t>() + 1);
}

TEST_F(StatementOnEmulator, ExpiredSessionsWhileFetchingAreRenewedAndTheSameResultFetchedAgain)
{
    // Up to ten expiries in a row at the result fetch are renewed; the eleventh ends the
    // statement.
    const struct {
        const char* name;
        int expiredPolls;
        bool succeeds;
    } cases[] = {
        {"once", 1, true},
        {"ten times in a row", 10, true},
        {"eleven times in a row", 11, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restart resets the emulator, so each case counts only its own token requests and
        // fetches.
        Restart();
        const std::string oldAuthorization = Authorization();
        s_emulator->control("POST", "slow-query", R"({"sql": "select 7", "polls": 1})");
        // The first expiredPolls fetches of the result meet an expired session.
        s_emulator->control("POST", "expire-on",
                            R"({"path": "/queries/*/result", "times": )" + std::to_string(c.expiredPolls) + "}");
        const Outcome outcome = Attempt([&] {
            auto rows = cx::Statement(*m_session).executeWithoutBindings("select 7", false, false);
            ASSERT_TRUE(rows->next());
            EXPECT_EQ(rows->getString(0), "7");
        });
        // The number of renewals equals the number of expiries in both outcomes, so the eleventh
        // expiry is not renewed.
        EXPECT_EQ(Sent("/session/token-request").size(), static_cast<size_t>(c.expiredPolls));
        const auto polls = Polls();
        for (const auto& poll : polls)
            EXPECT_EQ(poll.path, polls.front().path) << "the same result is fetched again";
        if (c.succeeds) {
            EXPECT_FALSE(outcome.raised) << outcome.text;
            // One fetch per expiry, plus the one that succeeds.
            ASSERT_EQ(polls.size(), static_cast<size_t>(c.expiredPolls + 1));
            EXPECT_EQ(polls.front().header("Authorization"), oldAuthorization);
            EXPECT_EQ(polls.back().header("Authorization"), Authorization());
            EXPECT_EQ(polls.back().header("Accept"), "application/caldrix");
        } else {
            // The failure carries key CXSessionExpiredAgain, state HY000 and native error 390112.
            EXPECT_EQ(outcome.key, "CXSessionExpiredAgain");
            EXPECT_EQ(outcome.sqlState, "HY000");
            EXPECT_EQ(outcome.nativeError, 390112);
            EXPECT_EQ(polls.size(), static_cast<size_t>(c.expiredPolls));
        }
    }
}

TEST_F(StatementOnEmulator, SessionExpiredAgainAtTheResentQueryRequestEndsTheStatement)
{
    // The first query request and its resend both meet an expired session.
    s_emulator->control("POST", "expire-on", R"({"path": "/queries/v1/query-request", "times": 2})");
    const Outcome outcome = Attempt([&] { cx::Statement(*m_session).executeWithoutBindings("select 1", false, false); });
    EXPECT_EQ(outcome.key, "CXSessionExpiredAgain");
    EXPECT_EQ(outcome.nativeError, 390112);
    // Both expiries were renewed; the query went out twice, no more.
    EXPECT_EQ(Sent("/session/token-request").size(), 2u);
    EXPECT_EQ(Sent("/queries/v1/query-request").size(), 2u);
    // Ending the statement this way leaves the session logged in.
    EXPECT_FALSE(m_session->isLoggedOut());
}

TEST_F(StatementOnEmulator, RefusedRenewalLogsInAgainOrFailsWith08001)
{
    // Refusal codes 390110, 390111, 390113, 390114 and 390115 lead to a new login when an
    // authenticator is set. With an empty authenticator, or for codes 390112 and 390120, the
    // statement fails with 08001 instead.
    const struct {
        int32_t code;
        const char* authenticator;
        bool logsInAgain;
    } cases[] = {
        {390110, "caldrix", true}, {390111, "caldrix", true}, {390113, "caldrix", true},
        {390114, "caldrix", true}, {390115, "caldrix", true}, {390110, "", false},
        {390114, "", false},       {390112, "caldrix", false}, {390120, "caldrix", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " authenticator '" + c.authenticator + "'");
        cx::SessionSettings settings = Settings();
        // Restart applies each case's authenticator to a fresh session.
        settings.authenticator = c.authenticator;
        Restart(settings);
        // The first query request meets an expired session and its renewal is refused.
        s_emulator->control("POST", "expire-on", R"({"path": "/queries/v1/query-request"})");
        s_emulator->control("POST", "refuse-renewal",
                            R"({"code": )" + std::to_string(c.code) + R"(, "message": "no master"})");
        const Outcome outcome = Attempt([&] {
            auto rows = cx::Statement(*m_session).executeWithoutBindings("select 9", false, false);
            ASSERT_TRUE(rows->next());
            EXPECT_EQ(rows->getString(0), "9");
        });
        // Two logins (the one from Restart and one after the refusal) when the session logs in
        // again; otherwise only the first.
        EXPECT_EQ(Sent("/session/v1/login-request").size(), c.logsInAgain ? 2u : 1u);
        if (c.logsInAgain) {
            EXPECT_FALSE(outcome.raised) << outcome.text;
            std::vector<std::string> texts;
            for (const auto& request : Sent("/queries/v1/query-request"))
                texts.push_back(request.json().get("sqlText").to_str() + " " +
                                request.json().get("bindings").serialize());
            // After the new login, the session's database and schema are the ones it had before.
            EXPECT_EQ(m_session->getCurrentObjects().database, "DB");
            EXPECT_EQ(m_session->getCurrentObjects().schema, "PUBLIC");
            // First the query, then the USE statements that restore the database and schema with
            // the names as bound values, then a marked select, and finally the query sent again.
            EXPECT_EQ(texts, (std::vector<std::string>{
                                 "select 9 null",
                                 R"(USE /* ODBC:setCurrentObjects */ DATABASE IDENTIFIER(?) {"1":{"type":"TEXT","value":"DB"}})",
                                 R"(USE /* ODBC:setCurrentObjects */ SCHEMA IDENTIFIER(?) {"1":{"type":"TEXT","value":"PUBLIC"}})",
                                 "select /* ODBC:setCurrentObjects */ 1 null", "select 9 null"}));
        } else {
            // A failed renewal ends with 08001, the refusal code as native error and its message
            // in the text, and the session is logged out.
            EXPECT_EQ(outcome.sqlState, "08001");
            EXPECT_EQ(outcome.nativeError, c.code);
            EXPECT_THAT(outcome.text, HasSubstr("no master"));
            EXPECT_TRUE(m_session->isLoggedOut());
        }
    }
}

TEST_F(StatementOnEmulator, StatementsMeetingOneExpiredSessionCauseOneTokenRequest)
{
    s_emulator->control("POST", "expire-session", "{}");
    // The renewal takes a while, so every statement meets the expired session before it ends.
    s_emulator->faults("/session/token-request", R"([{"delay": 1}])");
    constexpr int kStatements = 8;
    // Each thread counts itself in and spins until all eight have, so the statements start
    // together.
    std::atomic<int> ready{0};
    std::vector<std::future<Outcome>> outcomes;
    for (int i = 0; i < kStatements; ++i)
        outcomes.push_back(std::async(std::launch::async, [&, i] {
            ++ready;
            while (ready.load() < kStatements) {
            }
            return Attempt([&] {
                auto rows = cx::Statement(*m_session).executeWithoutBindings("select " + std::to_string(i), false,
                                                                             false);
                ASSERT_TRUE(rows->next());
                EXPECT_EQ(rows->getString(0), std::to_string(i));
            });
        }));
    for (auto& outcome : outcomes) {
        const Outcome result = outcome.get();
        EXPECT_FALSE(result.raised) << result.text;
    }
    // Eight statements that meet the expired session share a single renewal.
    EXPECT_EQ(Sent("/session/token-request").size(), 1u);
}

// ---- cancel and the query time-out ------------------------------------------------------------

TEST_F(StatementOnEmulator, CancelFromAnotherThreadAbortsTheQueryAndEndsTheWaitAtOnce)
{
    cx::Statement statement(*m_session);
    // The query has already been sent when RunLongQuery returns, so cancel finds it running.
    std::future<Outcome> execution = RunLongQuery(statement, "select 3");
    const auto cancelAt = Clock::now();
    statement.cancel();
    // Ten seconds bound the test if the cancel fails to end the wait.
    ASSERT_EQ(execution.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const Outcome outcome = execution.get();
    EXPECT_EQ(outcome.sqlState, "HY008");
    // The wait ends within a second of cancel, long before the 60-second query would finish.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - cancelAt).count(), 1.0);

    const auto aborts = Sent("/queries/v1/abort-request");
    ASSERT_EQ(aborts.size(), 1u);
    // The abort names the query by its request id and SQL text, goes out as a first try with
    // retryCount 0, and uses the session's current token.
    EXPECT_EQ(aborts[0].json().get("requestId").to_str(),
              Sent("/queries/v1/query-request")[0].param("requestId"));
    EXPECT_EQ(aborts[0].json().get("sqlText").to_str(), "select 3");
    EXPECT_EQ(aborts[0].param("retryCount"), "0");
    EXPECT_EQ(aborts[0].header("Authorization"), Authorization());
    // Once aborted, a second cancel sends nothing.
    statement.cancel();
    EXPECT_EQ(Sent("/queries/v1/abort-request").size(), 1u);
}

TEST_F(StatementOnEmulator, CancelWithoutARunningQuerySendsNothing)
{
    cx::Statement statement(*m_session);
    // Before any execution, and after one that has finished, cancel has no query to abort.
    statement.cancel();
    statement.executeWithoutBindings("select 1", false, false);
    statement.cancel();
    EXPECT_TRUE(Sent("/queries/v1/abort-request").empty());
}

TEST_F(StatementOnEmulator, CancelInterruptsAStalledRequest)
{
    const std::string path = "/queries/q-scripted/result";
    // The stall is placed either on the query request or on the result fetch that follows a
    // running reply.
    const struct {
        const char* name;
        std::string queryReply;
        std::string pollReply;
    } cases[] = {
        {"query request", R"({"stall": true, "seconds": 20})", ""},
        {"result fetch", Running(path), R"({"stall": true, "seconds": 20})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        s_emulator->faults("/queries/v1/query-request", "[" + c.queryReply + "]");
        if (!c.pollReply.empty())
            s_emulator->faults(path, "[" + c.pollReply + "]");
        cx::Statement statement(*m_session);
        std::future<Outcome> execution = std::async(std::launch::async, [&] {
            return Attempt([&] { statement.executeWithoutBindings("select 1", false, false); });
        });
        // Gives the execution time to get its request in flight before the cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto cancelAt = Clock::now();
        // The emulator never registered a query it did not answer: it refuses the abort.
        Attempt([&] { statement.cancel(); });
        ASSERT_EQ(execution.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // A cancel during a stalled request ends the execution as canceled, with HY008, just as it
        // does during polling.
        EXPECT_EQ(execution.get().sqlState, "HY008");
        // A transfer in flight ends at libcurl's next progress check, about once a second.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - cancelAt).count(), 2.0);
        // The abort is sent exactly once, even though the emulator refuses it.
        EXPECT_EQ(Sent("/queries/v1/abort-request").size(), 1u);
    }
}

TEST_F(StatementOnEmulator, QueryTimeoutAbortsTheQueryAndEndsWithHYT00)
{
    const std::string path = "/queries/q-scripted/result";
    const struct {
        const char* name;
        std::string queryReply;   // empty: a slow query of the emulator
        std::string pollReply;
    } cases[] = {
        {"polling", "", ""},
        {"stalled query request", R"({"stall": true, "seconds": 20})", ""},
        {"stalled result fetch", Running(path), R"({"stall": true, "seconds": 20})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        // The slow query is given so many fetches that it never ends before the one-second
        // time-out.
        if (c.queryReply.empty())
            s_emulator->control("POST", "slow-query", R"({"sql": "select 1", "polls": 100000000})");
        else
            s_emulator->faults("/queries/v1/query-request", "[" + c.queryReply + "]");
        if (!c.pollReply.empty())
            s_emulator->faults(path, "[" + c.pollReply + "]");
        cx::Statement statement(*m_session);
        // The time-out is in seconds. The outcome must come between 1 and 3 seconds, whether the
        // statement was fetching or stuck in a request.
        statement.setQueryTimeout(1);
        const Outcome outcome = Attempt([&] { statement.executeWithoutBindings("select 1", false, false); });
        // The result is HYT00 with key CXExecuteQueryTimeout, not a network error, even when a
        // request is stalled.
        EXPECT_EQ(outcome.sqlState, "HYT00");
        EXPECT_EQ(outcome.key, "CXExecuteQueryTimeout");
        EXPECT_GE(outcome.seconds, 1.0);
        EXPECT_LT(outcome.seconds, 3.0);
        // The time-out also sends one abort.
        EXPECT_EQ(Sent("/queries/v1/abort-request").size(), 1u);
    }
}

TEST_F(StatementOnEmulator, RetriesOfAFailingQueryRequestEndWithinTheirBound)
{
    // Every query request answers 503, so the shortest limit decides how the retries end. A
    // 2-second login time-out and a 1-second network time-out both give CXRestRequestFailed; a
    // 1-second query time-out gives HYT00.
    const struct {
        const char* name;
        int32_t loginTimeout;
        int32_t networkTimeout;
        int64_t queryTimeout;
        std::string sqlState;
        std::string key;
    } cases[] = {
        {"login time-out", 2, 0, 0, "HY000", "CXRestRequestFailed"},
        {"network time-out first", 60, 1, 0, "HY000", "CXRestRequestFailed"},
        {"query time-out first", 60, 0, 1, "HYT00", "CXExecuteQueryTimeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cx::SessionSettings settings = Settings();
        settings.loginTimeout = c.loginTimeout;
        settings.networkTimeout = c.networkTimeout;
        Restart(settings);
        s_emulator->faults("/queries/v1/query-request", R"([{"status": 503, "times": -1}])");
        cx::Statement statement(*m_session);
        statement.setQueryTimeout(c.queryTimeout);
        const Outcome outcome = Attempt([&] { statement.executeWithoutBindings("select 1", false, false); });
        EXPECT_EQ(outcome.sqlState, c.sqlState);
        EXPECT_EQ(outcome.key, c.key);
        // All three cases end within 6 seconds, well inside the 60-second login time-out of the
        // last two.
        EXPECT_LT(outcome.seconds, 6.0);
    }
}

// ---- the log ----------------------------------------------------------------------------------

class StatementLog : public StatementOnEmulator {
protected:
    // Installed before the session's first log line builds the process's log.
    cxtest::TempDir m_dir;
    // Declared after m_dir, whose path it uses, because members are built in declaration order;
    // both exist before SetUp logs in.
    cxtest::ScopedSettings m_settings{{{"LogPath", m_dir.path()}, {"LogLevel", "6"}}};
};

TEST_F(StatementLog, BoundValuesNeverReachTheLogOnlyTheirTypesAndLengths)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    // The table is created without bindings, so the only binds logged are those of the inserts.
    cx::Statement(*m_session).executeWithoutBindings("create table secrets (name text, pin integer)", false, false);
    // Three kinds of binding: single values, arrays of two values per parameter, and a null text
    // value.
    for (const char* bindings : {
             R"({"1": {"type": "TEXT", "value": "hunter2-very-secret"}, "2": {"type": "FIXED", "value": "90817263"}})",
             R"({"1": {"type": "TEXT", "value": ["alpha-secret", "beta-secret"]}, "2": {"type": "FIXED", "value": [null, "5"]}})",
             R"({"1": {"type": "TEXT", "value": null}, "2": {"type": "FIXED", "value": "1"}})"}) {
        picojson::value value;
        ASSERT_EQ(cx::json::parse(bindings, value), "");
        // execute takes the bindings as a parsed JSON value, and each insert is its own statement.
        cx::Statement(*m_session).execute("insert into secrets values (?, ?)", value, false, false);
    }

    const std::string log = cxtest::readFile(m_dir.file("caldrix_odbc_generic0.log"));
    // A value is logged as its type and length (19 characters for the first text value), an array
    // binding as its count of values, and a null as null.
    EXPECT_THAT(log, HasSubstr("parameter binds: 1:TEXT(19) 2:FIXED(8), describeOnly: false"));
    EXPECT_THAT(log, HasSubstr("parameter binds: 1:TEXT[2 values] 2:FIXED[2 values], describeOnly: false"));
    EXPECT_THAT(log, HasSubstr("parameter binds: 1:TEXT(null) 2:FIXED(1), describeOnly: false"));
    // None of the bound values themselves may appear anywhere in the log.
    for (const char* value : {"hunter2", "90817263", "alpha-secret", "beta-secret"})
        EXPECT_THAT(log, Not(HasSubstr(value))) << value;
}

} // namespace
