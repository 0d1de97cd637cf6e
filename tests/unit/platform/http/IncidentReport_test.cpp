/*
 * Tests incident reporting in three parts: a throttle that allows one send per key per hour on an
 * injected steady clock, the JSON made from an incident, and the post to the emulator. Raise
 * produces a real incident through CX_ASSERT. CountingRequest stands in for the post so that
 * throttling can be counted without a network. Records and Header read back what the emulator
 * logged for a path.
 */
#include "Platform/http/IncidentReport.h"
#include "Platform/http/RequestFlags.h"

#include "support/FakeRetryClock.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

/// The build's shared test PKI names no OCSP responder; revocation is not what these test.
constexpr uint32_t kUnchecked = cx::RequestFlags::ocsp_insecure;

// CX_ASSERT(false, id) is expected to throw a CXIncident, which is caught and returned so tests
// get a real incident; the logic_error is reached only if the macro returns without throwing.
cx::CXIncident Raise(const char* id)
{
    try {
        CX_ASSERT(false, id);
    } catch (const cx::CXIncident& incident) {
        return incident;
    }
    throw std::logic_error("not raised");
}

// Counts send() calls instead of posting; the throttle tells requests apart by key(), so "A" and
// "B" are limited separately.
class CountingRequest : public cx::IncidentRequest {
public:
    explicit CountingRequest(std::string key) : m_key(std::move(key)) {}
    void send() override { ++sent; }
    const std::string& key() const override { return m_key; }
    int sent = 0;

private:
    std::string m_key;
};

struct FakeSteadyClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

TEST(IncidentThrottle, OncePerSignaturePerHour)
{
    FakeSteadyClock clock;
    // The throttle reads time only through this lambda, so moving clock.now steps its time.
    cx::IncidentThrottle throttle([&] { return clock.now; });
    CountingRequest a("A"), b("B");
    throttle.sendIfAllowed(a);
    clock.now += 59min;
    // 59 minutes after A's first send: A is held back, while B, with its own key, goes out.
    throttle.sendIfAllowed(a);
    throttle.sendIfAllowed(b);
    EXPECT_EQ(a.sent, 1);
    EXPECT_EQ(b.sent, 1);
    clock.now += 2min;   // 61 minutes after the first post
    throttle.sendIfAllowed(a);
    EXPECT_EQ(a.sent, 2);
    clock.now += 30min;   // the hour counts from the second post
    // 91 minutes after the first send but only 30 after the second, so A is held again.
    throttle.sendIfAllowed(a);
    EXPECT_EQ(a.sent, 2);
}

TEST(IncidentThrottle, ASuppressedReportStillStartsTheHour)
{
    FakeSteadyClock clock;
    cx::IncidentThrottle throttle([&] { return clock.now; });
    CountingRequest a("A");
    // While disabled the send is suppressed, yet the attempt is recorded at this time: at 30
    // minutes A is still held, and only at 61 minutes is it sent.
    throttle.setDisabled(true);
    throttle.sendIfAllowed(a);
    throttle.setDisabled(false);
    clock.now += 30min;
    throttle.sendIfAllowed(a);
    EXPECT_EQ(a.sent, 0);
    clock.now += 31min;
    throttle.sendIfAllowed(a);
    EXPECT_EQ(a.sent, 1);
}

TEST(IncidentReport, BodyMembers)
{
    cx::CXIncident incident = Raise("json_type_mismatch");
    picojson::value body = cx::incidentToJson(incident);
    const std::string text = cx::json::serialize(body);
    // Checks member order in the serialized text: Created_On, Name, Tags, UUID, Value. rfind takes
    // the last "Value", which is the top-level member, because each tag also has a "Value".
    const size_t created = text.find("\"Created_On\""), name = text.find("\"Name\""), tags = text.find("\"Tags\""),
                 uuid = text.find("\"UUID\""), value = text.rfind("\"Value\"");   // the tags hold "Value" members too
    EXPECT_TRUE(created < name && name < tags && tags < uuid && uuid < value) << text;
    const picojson::object& values = body.get("Value").get<picojson::object>();
    // Before a request id is set the Value object has exactly two members; setRequestId adds
    // requestId to later conversions.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("exceptionMessage").get<std::string>(), "CXAssertionFailure");
    incident.setRequestId("req-1");
    EXPECT_EQ(cx::incidentToJson(incident).get("Value").get("requestId").get<std::string>(), "req-1");
    const picojson::array& tagList = body.get("Tags").get<picojson::array>();
    // Four tags; the first two carry the driver name and its version.
    ASSERT_EQ(tagList.size(), 4u);
    EXPECT_EQ(tagList[0].get("Value").get<std::string>(), "ODBC");
    EXPECT_EQ(tagList[1].get("Value").get<std::string>(), "2.21.0");
}

// Parses the emulator's log for one path; a parse error shows up as a non-empty string and fails
// the expectation.
picojson::array Records(const cxtest::Emulator& emulator, const std::string& path)
{
    picojson::value records;
    EXPECT_EQ(cx::json::parse(emulator.requests(path), records), "");
    return records.get("requests").get<picojson::array>();
}

// Headers are logged as [name, value] pairs. The first pair whose name matches exactly, with case,
// wins; an absent header gives an empty string.
std::string Header(const picojson::value& record, const std::string& name)
{
    for (const picojson::value& pair : record.get("headers").get<picojson::array>())
        if (pair.get(0).get<std::string>() == name)
            return pair.get(1).get<std::string>();
    return "";
}

TEST(IncidentReport, PostedToTheServiceWithTheSessionToken)
{
    cxtest::Emulator emulator;
    cxtest::ScopedSettings settings{{{"CABundleFile", emulator.caFile()}}};
    // Base URL of the emulator, session token "SESSION", and the revocation check turned off.
    cx::IncidentDestination destination{cx::CXURL::parse(emulator.baseUrl()), "SESSION", "", kUnchecked, {}};
    FakeSteadyClock clock;
    cx::IncidentThrottle throttle([&] { return clock.now; });
    const cx::CXIncident incident = Raise("some_id");
    cx::reportIncident(incident, destination, throttle);
    // Same incident within the hour, so the throttle keeps it back and one request is logged.
    cx::reportIncident(incident, destination, throttle);   // throttled
    const picojson::array requests = Records(emulator, "/incidents/v2/create-incident");
    ASSERT_EQ(requests.size(), 1u);
    std::map<std::string, std::string> params;
    for (const picojson::value& pair : requests[0].get("params").get<picojson::array>())
        params[pair.get(0).get<std::string>()] = pair.get(1).get<std::string>();
    // requestId has the 36-character text form of a UUID and differs from both request_guid and
    // the incident's own UUID, which travels only in the body.
    EXPECT_NE(params["requestId"], params["request_guid"]);
    EXPECT_EQ(params["requestId"].size(), 36u);
    EXPECT_NE(params["requestId"], incident.uuid());
    EXPECT_EQ(Header(requests[0], "Authorization"), "Caldrix Token=\"SESSION\"");
    EXPECT_EQ(Header(requests[0], "Accept"), "application/json");
    EXPECT_THAT(requests[0].get("body").get<std::string>(), HasSubstr(incident.uuid()));
}

TEST(IncidentReport, AFailingPostIsBoundedAndRaisesNothing)
{
    cxtest::Emulator emulator;
    cxtest::ScopedSettings settings{{{"CABundleFile", emulator.caFile()}}};
    cxtest::ScopedRetryClock retryClock;
    // Every reply on this path is a 503 with a non-JSON body.
    emulator.faults("/incidents/v2/create-incident", R"([{"status": 503, "not_json": true, "times": -1}])");
    cx::IncidentDestination destination{cx::CXURL::parse(emulator.baseUrl()), "SESSION", "", kUnchecked, {}};
    cx::IncidentThrottle throttle;
    EXPECT_NO_THROW(cx::reportIncident(Raise("a"), destination, throttle));
    // A failed report is not retried: one logged request.
    EXPECT_EQ(Records(emulator, "/incidents/v2/create-incident").size(), 1u);   // not retried
    // Port 1 on loopback, where a connection is expected to fail; that failure must not throw
    // either.
    cx::IncidentDestination unreachable{cx::CXURL::parse("https://127.0.0.1:1"), "SESSION", "", kUnchecked, {}};
    EXPECT_NO_THROW(cx::reportIncident(Raise("b"), unreachable, throttle));
}

} // namespace
