// The session's heartbeat against the emulator: renewal of an expired token and its bound, a
// refused heartbeat, the keep-alive parameter switching the membership, and a session destroyed
// while its heartbeat is slow (run under ThreadSanitizer and AddressSanitizer too).
#include "Platform/session/Connection.h"
#include "Platform/support/CXIncident.h"
#include "support/EmulatorRecords.h"
#include "support/EmulatorSuite.h"
#include "support/SessionFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class HeartbeatOnEmulator : public cxtest::EmulatorSuite {
protected:
    // Starts one emulator for the whole suite, configured with two users who share a password; its
    // config file lives in a directory that is deleted only in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        s_dir = new cxtest::TempDir();
        // Master tokens valid for 4 s: a heartbeat every second.
        s_dir->write("config.json", R"({"accounts": {"testacct": {"users": {
            "alice": {"password": "secret"}, "carol": {"password": "secret"}}}},
            "session": {"masterValidityInSeconds": 4}})");
        cxtest::Emulator::Options options;
        options.configFile = s_dir->file("config.json");
        start(options);
    }
    static void TearDownTestSuite()
    {
        // The base teardown stops the emulator first, and only then is the directory that holds
        // its config file deleted.
        EmulatorSuite::TearDownTestSuite();
        delete s_dir;
    }
    // Each test starts with no recorded requests and no faults left over from the one before.
    void SetUp() override { s_emulator->reset(); }

    // Logs a user in with the shared password; keepAlive sets CLIENT_SESSION_KEEP_ALIVE, which
    // lets the session take part in the background heartbeat.
    static std::unique_ptr<cx::Connection> LoggedIn(const std::string& user, bool keepAlive = false)
    {
        cx::SessionSettings settings = cxtest::PasswordSettings();
        settings.port = std::to_string(s_emulator->port());
        settings.user = user;
        settings.password = "secret";
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.loginTimeout = 10;
        if (keepAlive)
            settings.sessionParameters["CLIENT_SESSION_KEEP_ALIVE"] = "true";
        auto session = std::make_unique<cx::Connection>(settings);
        session->connect();
        return session;
    }
    static std::vector<cxtest::RecordedRequest> Sent(const std::string& path)
    {
        return cxtest::recordedRequests(*s_emulator, path);
    }

    static cxtest::TempDir* s_dir;
};

cxtest::TempDir* HeartbeatOnEmulator::s_dir = nullptr;

TEST_F(HeartbeatOnEmulator, AnExpiredTokenIsRenewedAndTheHeartbeatSentAgain)
{
    auto session = LoggedIn("alice");
    const std::string before = session->getSessionToken();
    // The next heartbeatSync reply reports an expired token, so the session has to renew it and
    // send the heartbeat again.
    s_emulator->control("POST", "expire-on", R"({"path": "/session/heartbeatSync"})");
    session->heartbeatSync();
    EXPECT_NE(session->getSessionToken(), before);
    const auto beats = Sent("/session/heartbeatSync");
    // Two heartbeats are recorded, the refused one and the retry: the retry gets a new requestId,
    // keeps the same request_guid, and is sent with the renewed token.
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_NE(beats[0].param("requestId"), beats[1].param("requestId"));
    EXPECT_EQ(beats[0].param("request_guid"), beats[1].param("request_guid"));
    EXPECT_EQ(beats[1].header("Authorization"), "Caldrix Token=\"" + session->getSessionToken() + "\"");
    EXPECT_EQ(beats[0].json().serialize(), "{}");
    // One expired reply leads to exactly one token request.
    EXPECT_EQ(Sent("/session/token-request").size(), 1u);
}

TEST_F(HeartbeatOnEmulator, RenewalsOfOneHeartbeatAreBounded)
{
    auto session = LoggedIn("alice");
    // With every heartbeat answered as expired, the heartbeat can only end by giving up.
    s_emulator->control("POST", "expire-on", R"({"path": "/session/heartbeatSync", "times": -1})");
    try {
        session->heartbeatSync();
        ADD_FAILURE() << "the heartbeat succeeded";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXHeartbeatFailed");
    }
    // The number of renewals equals kMaxHeartbeatRenewals, so the loop stops at its bound instead
    // of renewing forever.
    EXPECT_EQ(Sent("/session/token-request").size(), static_cast<size_t>(cx::Connection::kMaxHeartbeatRenewals));
}

TEST_F(HeartbeatOnEmulator, ARefusedHeartbeatIsCXHeartbeatFailed)
{
    auto session = LoggedIn("carol");
    // The emulator refuses carol's heartbeats, and the incident must carry a single parameter,
    // "-1".
    s_emulator->control("POST", "fail-heartbeat", R"({"user": "carol"})");
    try {
        session->heartbeatSync();
        ADD_FAILURE() << "the heartbeat succeeded";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXHeartbeatFailed");
        ASSERT_EQ(incident.GetParameters().size(), 1u);
        EXPECT_EQ(incident.GetParameters()[0].GetAsUTF8(), "-1");
    }
}

TEST_F(HeartbeatOnEmulator, TheKeepAliveParameterSwitchesTheMembership)
{
    auto session = LoggedIn("alice", true);
    // A session that logs in with the keep-alive parameter has the heartbeat on; a reply that sets
    // the parameter to false turns it off, and a session that logs in without the parameter never
    // has it on.
    EXPECT_TRUE(session->heartbeatEnabled());
    picojson::value list;
    ASSERT_EQ(cx::json::parse(R"([{"name": "CLIENT_SESSION_KEEP_ALIVE", "value": false}])", list), "");
    session->applySessionParameters(cx::CommonSessionParameters(list));
    EXPECT_FALSE(session->heartbeatEnabled());
    EXPECT_FALSE(LoggedIn("carol")->heartbeatEnabled());
}

TEST_F(HeartbeatOnEmulator, KeepAliveSessionsAreHeartbeatAndOneFailureStopsNoOther)
{
    // Carol's heartbeats are refused while alice's succeed; the loop checks every 200 ms, for up
    // to 30 s, until three heartbeats carrying alice's token are recorded.
    s_emulator->control("POST", "fail-heartbeat", R"({"user": "carol"})");
    auto carol = LoggedIn("carol", true);
    auto alice = LoggedIn("alice", true);
    const auto bound = std::chrono::steady_clock::now() + 30s;
    const std::string aliceAuthorization = "Caldrix Token=\"" + alice->getSessionToken() + "\"";
    size_t aliceBeats = 0;
    while (aliceBeats < 3 && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(200ms);
        // The count starts over on each pass, because the record always holds every heartbeat sent
        // so far.
        aliceBeats = 0;
        for (const auto& beat : Sent("/session/heartbeatSync"))
            aliceBeats += beat.header("Authorization") == aliceAuthorization ? 1 : 0;
    }
    EXPECT_GE(aliceBeats, 3u);
}

TEST_F(HeartbeatOnEmulator, ASessionDestroyedDuringASlowHeartbeatIsNotUsedAfterwards)
{
    auto session = LoggedIn("alice", true);
    // The first heartbeat is answered at once, the second one held for a while.
    s_emulator->faults("/session/heartbeatSync", R"([{"delay": 0}, {"delay": 1.5}])");
    // Waits up to 30 s for the first heartbeat, so the timing that follows starts from a known
    // pass.
    const auto bound = std::chrono::steady_clock::now() + 30s;
    while (Sent("/session/heartbeatSync").empty() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(Sent("/session/heartbeatSync").empty());
    // The next pass comes a second later: the session goes while its heartbeat is held.
    std::this_thread::sleep_for(1300ms);
    // Under AddressSanitizer and ThreadSanitizer, any later use of this freed session by the
    // heartbeat thread would be reported, which is what this test watches for.
    session.reset();
    // The thread goes on with the other sessions (none here) without touching the freed one.
    auto other = LoggedIn("carol", true);
    // Waiting 1.5 s covers the rest of the held reply and a further pass that now serves only the
    // second session.
    std::this_thread::sleep_for(1500ms);
    other.reset();
}

} // namespace

namespace {

TEST_F(HeartbeatOnEmulator, ASessionBusyRenewingIsSkippedNotWaitedFor)
{
    // Without keep-alive, the explicit heartbeatSync below is the only heartbeat this session
    // sends.
    auto session = LoggedIn("alice");
    // The renewal is held at the service while it holds the session's token lock.
    s_emulator->faults("/session/token-request", R"([{"delay": 3}])");
    // The flag turns false only after renewSession returns, so reading it right after
    // heartbeatSync shows whether the heartbeat waited for the renewal.
    std::atomic<bool> renewing{true};
    std::thread renewal([&] {
        // The statement runner does nothing, because a plain renewal has no current objects to
        // restore.
        session->renewSession(session->getSessionToken(), [](const std::string&, const picojson::value&) {});
        renewing = false;
    });
    const auto bound = std::chrono::steady_clock::now() + 30s;
    // The renewal holds the lock once its request has arrived (it is recorded before the delay).
    while (Sent("/session/token-request").empty() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(20ms);
    // While the renewal holds the token lock, heartbeatSync must return without waiting and send
    // no heartbeat for this session.
    session->heartbeatSync();
    EXPECT_TRUE(renewing) << "the heartbeat waited for the renewal";
    renewal.join();
    EXPECT_TRUE(Sent("/session/heartbeatSync").empty());
}

} // namespace
