/*
 * Exercises the out-of-band telemetry C API. A test sets a connection context and per-event
 * fields, builds a JSON event and checks its shape, then covers deployment labels, length cuts,
 * per-thread isolation, sending over HTTP and the bounded string helpers. cx_oob_set_context and
 * cx_oob_set_deployment feed tags that later builds reuse. Fields set with cx_oob_set_event_field
 * belong to the calling thread, and a build consumes them, as the second builds and the thread
 * test show. Event owns the text each build returns.
 */
#include "ocsp/Telemetry.h"

#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

using testing::ElementsAre;

// Owns one build result. The constructor parses the text and frees it at once, and the destructor
// deletes the parsed tree, so an Event must not be copied: both copies would delete the same tree.
struct Event {
    explicit Event(char* text) : json(text ? cJSON_Parse(text) : nullptr) { cJSON_free(text); }
    ~Event() { cJSON_Delete(json); }
    // The built event is an array whose first element is the event object, and every accessor
    // below looks up from there.
    const cJSON* object() const { return cJSON_GetArrayItem(json, 0); }
    const cJSON* member(const char* name) const { return cJSON_GetObjectItemCaseSensitive(object(), name); }
    const cJSON* tag(const char* name) const { return cJSON_GetObjectItemCaseSensitive(member("Tags"), name); }
    const cJSON* value(const char* name) const { return cJSON_GetObjectItemCaseSensitive(member("Value"), name); }
    static std::string text(const cJSON* item) { return item && item->valuestring ? item->valuestring : "<none>"; }
    // Returns member names in document order, so tests pin both which keys exist and their order;
    // a null parent gives an empty list.
    std::vector<std::string> names(const cJSON* parent) const
    {
        std::vector<std::string> out;
        for (const cJSON* child = parent ? parent->child : nullptr; child; child = child->next)
            out.push_back(child->string);
        return out;
    }
    cJSON* json;
};

// Gives every test that calls it the same context; the deployment text also becomes the
// connectionString tag, as the first test expects.
void Connect(const char* deploymentText)
{
    cx_oob_set_context("acme.caldrix.cloud", "443", "acme", "jane", "secret-token", "", "db", "sc", "wh", "role", 1);
    cx_oob_set_deployment(deploymentText);
}

TEST(Telemetry, HttpFailureEventShape)
{
    Connect("https://acme.caldrix.cloud:443");
    cx_oob_set_event_field(CX_OOB_EVENT_NAME, "HttpResponseError", 0);
    cx_oob_set_event_field(CX_OOB_ERROR_CODE, nullptr, 503);
    cx_oob_set_event_field(CX_OOB_EXCEPTION_MESSAGE, "boom", 0);
    // The expected request member keeps only scheme, host and path, so the query with its
    // signature parameters must be dropped.
    cx_oob_set_event_field(CX_OOB_REQUEST, "https://stage.example/obj?X-Amz-Signature=abc&X-Amz-Credential=def", 0);
    cx_oob_set_event_field(CX_OOB_SQLSTATE, "HY000", 0);
    const Event event(cx_oob_build_event(nullptr));
    ASSERT_TRUE(cJSON_IsArray(event.json));
    // Top-level keys come in this exact order, and request and sqlState sit on the event object
    // rather than inside Value.
    EXPECT_THAT(event.names(event.object()), ElementsAre("Created_On", "Name", "SchemaVersion", "Tags", "Type", "UUID",
                                                         "Urgent", "Value", "request", "sqlState"));
    EXPECT_THAT(event.names(event.member("Tags")),
                ElementsAre("UUID", "connectionString", "ctx_account", "ctx_host", "ctx_port", "ctx_protocol",
                            "ctx_user", "driver", "version", "hostOs", "telemetryServerDeployment", "quelvarSchema"));
    EXPECT_THAT(event.names(event.member("Value")), ElementsAre("errorCode", "exceptionMessage"));
    EXPECT_EQ(Event::text(event.member("request")), "https://stage.example/obj");
    EXPECT_EQ(Event::text(event.tag("connectionString")), "https://acme.caldrix.cloud:443");
    EXPECT_EQ(Event::text(event.tag("UUID")), Event::text(event.member("UUID")));
    // 36 characters is a hyphenated textual UUID; the same value must also appear as the UUID tag.
    EXPECT_EQ(Event::text(event.member("UUID")).size(), 36u);
    EXPECT_TRUE(cJSON_IsFalse(event.member("Urgent")));
    EXPECT_EQ(event.value("errorCode")->valueint, 503);
    EXPECT_THAT(Event::text(event.member("Created_On")),
                testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

    // The event part and the connection string are cleared by the build.
    const Event second(cx_oob_build_event(nullptr));
    // With no fields set again, the second build keeps the connection string from the context but
    // has no name, request or sqlState, and an empty Value.
    EXPECT_EQ(Event::text(second.tag("connectionString")), "https://acme.caldrix.cloud:443");
    EXPECT_EQ(second.member("Name"), nullptr);
    EXPECT_EQ(second.member("request"), nullptr);
    EXPECT_EQ(second.member("sqlState"), nullptr);
    EXPECT_TRUE(event.names(second.member("Value")).empty());
}

TEST(Telemetry, RevocationEventShape)
{
    Connect("https://acme.qa1.caldrix.cloud");
    // make_unique value-initializes the record, so every field not copied in below starts at zero.
    auto record = std::make_unique<cx_ocsp_event>();
    std::strcpy(record->type, "OCSPResponseInvalid");
    std::strcpy(record->peerHost, "peer.example");
    std::strcpy(record->certId, "CID");
    record->failopenMode = 1;
    cx_oob_set_event_field(CX_OOB_EVENT_NAME, "OCSPException", 0);
    cx_oob_set_event_field(CX_OOB_URGENT, nullptr, 1);
    const Event event(cx_oob_build_event(record.get()));
    // The record's type wins over the name set as a field, and Value holds the record's fields
    // instead of errorCode and exceptionMessage.
    EXPECT_EQ(Event::text(event.member("Name")), "OCSPResponseInvalid");
    EXPECT_TRUE(cJSON_IsTrue(event.member("Urgent")));
    EXPECT_THAT(event.names(event.member("Value")),
                ElementsAre("cxrPeerHost", "certId", "insecureMode", "failopenMode", "cacheEnabled", "cacheHit"));
    // The label comes from the host text that Connect gave.
    EXPECT_EQ(Event::text(event.tag("telemetryServerDeployment")), "qa1");
    // The rebuilt connection string names the checked peer.
    const Event second(cx_oob_build_event(record.get()));
    EXPECT_EQ(Event::text(second.tag("connectionString")), "https://peer.example:443");
}

TEST(Telemetry, Deployments)
{
    // Each pair is a deployment text and its expected label. Unmatched hosts fall back to dev, and
    // a leading dev or reg label beats qa1 or Production later in the host.
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.qa1.x", "qa1"}, {"https://prepod2.x", "qa1"}, {"https://Production.x", "Production"},
        {"https://dev.qa1.x", "dev"}, {"https://reg.Production.x", "dev"}, {"https://other.x", "dev"}};
    for (const auto& [text, expected] : cases)
        EXPECT_STREQ(cx::telemetry::deploymentOf(text), expected) << text;
}

TEST(Telemetry, LongTextsAreCut)
{
    // Texts past their limit are cut, not refused: the message ends at 4095 characters and the
    // host tag at 511.
    const std::string message(5000, 'm');
    const std::string host(600, 'h');
    cx_oob_set_context(host.c_str(), "443", "a", "u", "", "", "", "", "", "", 1);
    cx_oob_set_event_field(CX_OOB_EXCEPTION_MESSAGE, message.c_str(), 0);
    const Event event(cx_oob_build_event(nullptr));
    EXPECT_EQ(Event::text(event.value("exceptionMessage")).size(), 4095u);
    EXPECT_EQ(Event::text(event.tag("ctx_host")).size(), 511u);
}

// Eight threads each build 200 events with their own name, message and code. Any event carrying
// another thread's values counts as mixed.
TEST(Telemetry, EventsOfDifferentThreadsNeverMix)
{
    Connect("https://acme.caldrix.cloud");
    std::vector<std::thread> threads;
    std::atomic<int> mixed{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &mixed] {
            for (int i = 0; i < 200; ++i) {
                const std::string name = "event-" + std::to_string(t);
                cx_oob_set_event_field(CX_OOB_EVENT_NAME, name.c_str(), 0);
                cx_oob_set_event_field(CX_OOB_EXCEPTION_MESSAGE, name.c_str(), 0);
                cx_oob_set_event_field(CX_OOB_ERROR_CODE, nullptr, t + 1);
                const Event event(cx_oob_build_event(nullptr));
                if (Event::text(event.member("Name")) != name || Event::text(event.value("exceptionMessage")) != name ||
                    event.value("errorCode")->valueint != t + 1)
                    ++mixed;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(Telemetry, SentOnlyWhenConfigured)
{
    cxtest::Emulator emulator;
    // The endpoint points at a local emulator whose CA file goes in as an event field; no API key
    // is set yet.
    cxtest::ScopedSettings settings{{{"TelemetryEndpoint", emulator.url("/enqueue")}}};
    cx_oob_set_event_field(CX_OOB_CA_BUNDLE, emulator.caFile().c_str(), 0);
    EXPECT_EQ(cx_oob_send_event("[]"), 0);   // no key: nothing sent
    // A key holding CR LF is not used: no x-api-key header reaches the emulator, and the call
    // still returns 0.
    settings.set("TelemetryApiKey", "bad\r\nInjected: header");
    EXPECT_EQ(cx_oob_send_event("[]"), 0);
    EXPECT_THAT(emulator.requests("/enqueue"), testing::Not(testing::HasSubstr("x-api-key")));
    settings.set("TelemetryApiKey", "key1");
    EXPECT_EQ(cx_oob_send_event("[{}]"), 0);
    const std::string records = emulator.requests("/enqueue");
    EXPECT_THAT(records, testing::HasSubstr("[{}]"));
    EXPECT_THAT(records, testing::HasSubstr("key1"));
    // Nothing listens on loopback port 1, and the refused send returns 2 instead of 0.
    settings.set("TelemetryEndpoint", "https://127.0.0.1:1/enqueue");   // refused
    EXPECT_EQ(cx_oob_send_event("[{}]"), 2);
}

TEST(Telemetry, BoundedStringFunctions)
{
    char buffer[4];
    // Zero size gives -1. "abc" fits a 4-byte buffer with its terminator and gives 3, while "abcd"
    // needs 5 bytes and gives -1, leaving the buffer holding "abc".
    EXPECT_EQ(cx_snprintf(buffer, 0, "%s", "x"), -1);
    EXPECT_EQ(cx_snprintf(buffer, sizeof buffer, "%s", "abc"), 3);
    EXPECT_EQ(cx_snprintf(buffer, sizeof buffer, "%s", "abcd"), -1);
    EXPECT_STREQ(buffer, "abc");

    // A count of 0 or up to the buffer size returns the destination. A count of 5 past a 4-byte
    // buffer returns nullptr and leaves an empty string.
    EXPECT_EQ(cx_memcpy(buffer, sizeof buffer, "zz", 0), buffer);
    EXPECT_EQ(cx_memcpy(buffer, sizeof buffer, "wxyz", 4), buffer);
    EXPECT_EQ(cx_memcpy(buffer, sizeof buffer, "wxyzq", 5), nullptr);
    EXPECT_EQ(buffer[0], '\0');

    EXPECT_STREQ(cx_strncpy(buffer, sizeof buffer, "abcdef", 3), "abc");
    // Four characters plus the terminator need 5 bytes, so the copy fails and the buffer is left
    // empty; a null source or destination also gives nullptr.
    EXPECT_EQ(cx_strncpy(buffer, sizeof buffer, "abcdef", 4), nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(cx_strncpy(buffer, sizeof buffer, nullptr, 1), nullptr);
    EXPECT_EQ(cx_strncpy(nullptr, 4, "a", 1), nullptr);
}

} // namespace
