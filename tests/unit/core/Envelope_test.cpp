/*
 * Checks the request-envelope helpers without a network: header lists built from a connection's
 * tokens, URLs with encoded query parameters, the login, query and renew bodies, the typed JSON
 * getters and their statuses, and secrets masked in printed JSON. ConnectionRecord gives each case
 * its own heap connection and releases its text fields and error record when it leaves scope.
 * headerLines turns the built curl list into strings so a case can compare it whole. The tests
 * share no state apart from the process-wide user-agent that cx_global_user_agent reports.
 */
#include "caldrix/core/Envelope.h"

#include "caldrix/core/Globals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each case gets a fresh connection; the destructor clears every text field that the tests set
// through cx_set_text and the error record before deleting it.
struct ConnectionRecord {
    CX_CONNECTION* connection = new CX_CONNECTION();
    ~ConnectionRecord()
    {
        for (char** text : {&connection->session_token, &connection->master_token, &connection->direct_query_token,
                            &connection->service_name, &connection->account, &connection->user,
                            &connection->password, &connection->timezone}) {
            cx_set_text(text, nullptr);
        }
        cx_error_clear(&connection->error);
        delete connection;
    }
};

// Walks the curl list in order, so the comparison also checks the order of the headers.
std::vector<std::string> headerLines(const CX_REQUEST_HEADERS* headers)
{
    std::vector<std::string> lines;
    for (const curl_slist* item = headers->header_list; item; item = item->next) {
        lines.push_back(item->data);
    }
    return lines;
}

TEST(CoreEnvelope, HeaderListByTokenKind)
{
    struct Case {
        const char* session;
        const char* master;
        const char* direct;
        const char* service;
        bool useMaster;
        bool acceptJson;
        std::vector<std::string> expected;
    };
    // A session token is used unless the master token is asked for; a direct token alone is sent
    // bare; the service header appears only when a name is set; the accept flag picks JSON or the
    // service's own type; with no token there is no Authorization line.
    const std::vector<Case> cases = {
        {"ST", "MT", "DQ", nullptr, false, false,
         {"Authorization: Caldrix Token=\"ST\"", "Content-Type: application/json", "accept: application/caldrix"}},
        {"ST", "MT", nullptr, "svc", true, true,
         {"Authorization: Caldrix Token=\"MT\"", "X-Caldrix-Service: svc", "Content-Type: application/json",
          "accept: application/json"}},
        {nullptr, nullptr, "DQ", nullptr, false, false,
         {"Authorization: DQ", "Content-Type: application/json", "accept: application/caldrix"}},
        {nullptr, nullptr, nullptr, nullptr, false, true, {"Content-Type: application/json", "accept: application/json"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ConnectionRecord record;
        cx_set_text(&record.connection->session_token, c.session);
        cx_set_text(&record.connection->master_token, c.master);
        cx_set_text(&record.connection->direct_query_token, c.direct);
        cx_set_text(&record.connection->service_name, c.service);
        CX_REQUEST_HEADERS* headers = cx_headers_new();
        headers->use_master_token = c.useMaster;
        headers->accept_json = c.acceptJson;
        ASSERT_TRUE(cx_headers_build(record.connection, headers, &record.connection->error));
        std::vector<std::string> lines = headerLines(headers);
        // When the global user-agent has been built it is the last line, and it is removed before
        // the comparison.
        if (cx_global_user_agent()) {   // the user-agent line closes the list once init has built it
            ASSERT_FALSE(lines.empty());
            lines.pop_back();
        }
        EXPECT_EQ(lines, c.expected) << i;
        cx_headers_free(headers);
    }
    // Freeing a null list is expected to be accepted.
    cx_headers_free(nullptr);
}

TEST(CoreEnvelope, UrlForms)
{
    CURL* curl = curl_easy_init();
    const std::string guid = "request_guid=00000000-0000-0000-0000-000000000000";
    struct Case {
        const char* host;
        const char* port;
        std::vector<std::pair<const char*, const char*>> params;
        const char* direct;
        std::string expected;
    };
    // A null or empty host falls back to the account host; a non-empty port is appended; empty and
    // null values leave an empty segment, hence "&&"; values are percent-encoded; a non-empty
    // direct parameter goes after the request guid unencoded.
    const std::vector<Case> cases = {
        {nullptr, nullptr, {}, nullptr, "https://acct.caldrix.cloud/p?" + guid},
        {"", "8080", {}, nullptr, "https://acct.caldrix.cloud:8080/p?" + guid},
        {"h.example", nullptr, {}, nullptr, "https://h.example/p?" + guid},
        {"127.0.0.1", "443", {{"a=", "1"}, {"b=", ""}}, nullptr, "https://127.0.0.1:443/p?a=1&&" + guid},
        {"h", "", {{"k=", "x y&z/"}, {"n=", nullptr}}, nullptr, "https://h/p?k=x%20y%26z%2F&&" + guid},
        {"h", nullptr, {}, "vqn=a b", "https://h/p?" + guid + "&vqn=a b"},
        {"h", nullptr, {}, "", "https://h/p?" + guid},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::vector<CX_URL_PARAM> params;
        for (auto& [key, value] : c.params) {
            params.push_back({key, value, nullptr, nullptr, 0, 0});
        }
        CX_ERROR_RECORD error{};
        // The all-zero guid in the expected strings shows this build of the URL puts that fixed
        // guid in every case.
        char* url = cx_build_url(curl, "https", "acct", c.host, c.port, "/p", params.data(), params.size(), &error,
                                 c.direct);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(std::string(url), c.expected) << i;
        CX_FREE(url);
    }
    curl_easy_cleanup(curl);
}

TEST(CoreEnvelope, Bodies)
{
    ConnectionRecord record;
    cx_set_text(&record.connection->account, "acct");
    cx_set_text(&record.connection->user, "alice");
    // With an empty password the login body has no PASSWORD member; with "secret" it has one, and
    // the masked print must not contain it.
    for (const char* password : {"", "secret"}) {
        cx_set_text(&record.connection->password, password);
        // With the last argument false the session parameters are expected to carry AUTOCOMMIT
        // FALSE.
        cJSON* body = cx_login_body(record.connection, "C API", "C API", "0.4.5", "UTC", false);
        const cJSON* data = cJSON_GetObjectItem(body, "data");
        EXPECT_EQ(cJSON_GetObjectItem(data, "PASSWORD") != nullptr, *password != '\0');
        EXPECT_STREQ(cJSON_GetObjectItem(data, "LOGIN_NAME")->valuestring, "alice");
        const cJSON* session = cJSON_GetObjectItem(data, "SESSION_PARAMETERS");
        EXPECT_STREQ(cJSON_GetObjectItem(session, "AUTOCOMMIT")->valuestring, "FALSE");
        EXPECT_STREQ(cJSON_GetObjectItem(session, "TIMEZONE")->valuestring, "UTC");
        EXPECT_EQ(cx_json_print_masked(body, "****").find("secret"), std::string::npos);
        cJSON_Delete(body);
    }
    // With no request id given, the body carries none; sequenceId is the number passed and
    // asyncExec is false.
    cJSON* query = cx_query_body("select 1", 7, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(query, "sequenceId")->valuedouble, 7);
    EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(query, "asyncExec")));
    EXPECT_EQ(cJSON_GetObjectItem(query, "requestId"), nullptr);
    cJSON_Delete(query);
    cJSON* renew = cx_renew_body("old");
    char* printed = cJSON_PrintUnformatted(renew);
    // The exact print fixes both members and their order.
    EXPECT_STREQ(printed, "{\"oldSessionToken\":\"old\",\"requestType\":\"RENEW\"}");
    cJSON_free(printed);
    cJSON_Delete(renew);
}

TEST(CoreEnvelope, GetterStatuses)
{
    std::unique_ptr<cJSON, void (*)(cJSON*)> reply(
        cJSON_Parse(R"({"code": null, "flag": true, "n": 41.9, "text": "seven77", "big": 1e300, "list": [1], "obj": {}})"),
        cJSON_Delete);
    // A 7-byte buffer holds at most 6 characters, so "seven77" is cut to "seven7".
    char buffer[7] = "keep";
    // A JSON null reports CX_JSON_NULL and leaves the buffer as it was.
    EXPECT_EQ(cx_json_get_text_into(buffer, reply.get(), "code", sizeof buffer), CX_JSON_NULL);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(cx_json_get_text_into(buffer, reply.get(), "text", sizeof buffer), CX_JSON_OK);
    EXPECT_STREQ(buffer, "seven7");
    EXPECT_EQ(cx_json_get_text_into(buffer, reply.get(), "absent", sizeof buffer), CX_JSON_MISSING);
    EXPECT_EQ(cx_json_get_text_into(buffer, reply.get(), "n", sizeof buffer), CX_JSON_WRONG_TYPE);

    bool flag = false;
    EXPECT_EQ(cx_json_get_bool(&flag, reply.get(), "flag"), CX_JSON_OK);
    EXPECT_TRUE(flag);
    EXPECT_EQ(cx_json_get_bool(&flag, reply.get(), "text"), CX_JSON_WRONG_TYPE);
    int64_t number = 0;
    // 41.9 becomes 41; 1e300 does not fit in int64 and is reported as the wrong type, leaving the
    // earlier 41 in place.
    EXPECT_EQ(cx_json_get_int64(&number, reply.get(), "n"), CX_JSON_OK);
    EXPECT_EQ(number, 41);
    EXPECT_EQ(cx_json_get_int64(&number, reply.get(), "big"), CX_JSON_WRONG_TYPE);
    EXPECT_EQ(number, 41);

    char* text = nullptr;
    // On the wrong type the output pointer stays null.
    EXPECT_EQ(cx_json_get_text_alloc(&text, reply.get(), "flag"), CX_JSON_WRONG_TYPE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(cx_json_get_text_alloc(&text, reply.get(), "text"), CX_JSON_OK);
    EXPECT_STREQ(text, "seven77");
    EXPECT_EQ(cx_json_get_text_alloc(&text, reply.get(), "text"), CX_JSON_OK);   // replaces, frees the old
    cx_text_free(text);

    cJSON* taken = nullptr;
    EXPECT_EQ(cx_json_take_array_named(&taken, reply.get(), "obj"), CX_JSON_WRONG_TYPE);
    // Taking the array detaches it from the reply, which is why the reply loses "list" and the
    // caller deletes it.
    EXPECT_EQ(cx_json_take_array_named(&taken, reply.get(), "list"), CX_JSON_OK);
    EXPECT_EQ(cJSON_GetObjectItem(reply.get(), "list"), nullptr);
    cJSON_Delete(taken);

    CX_PTR_LIST* keys = cx_json_key_list(reply.get());
    ASSERT_NE(keys, nullptr);
    // Seven members minus the taken "list" leave 6 keys, in document order starting with "code".
    EXPECT_EQ(keys->occupied, 6u);
    EXPECT_STREQ(static_cast<const char*>(cx_list_get(keys, 0)), "code");
    cx_list_destroy(keys);
    // A value that is not an object gives no key list.
    EXPECT_EQ(cx_json_key_list(cJSON_GetObjectItem(reply.get(), "n")), nullptr);
}

TEST(CoreEnvelope, FieldErrorTextsAndMasking)
{
    // Status 1 to 4 map to missing, wrong type, null and out of memory; any other status gets the
    // generic unknown-error text.
    EXPECT_EQ(cx_json_field_error("Query code", 1), "\"Query code\" missing from JSON response");
    EXPECT_EQ(cx_json_field_error("Query code", 2), "\"Query code\" is wrong type (expected a string)");
    EXPECT_EQ(cx_json_field_error("Result URL", 3), "\"Result URL\" is null");
    EXPECT_EQ(cx_json_field_error("Success", 4), "\"Success\" caused an out of memory error");
    EXPECT_EQ(cx_json_field_error("Success", 9), "Received unknown JSON error code trying to find \"Success\"");

    std::unique_ptr<cJSON, void (*)(cJSON*)> reply(
        cJSON_Parse(R"({"data": {"token": "T1", "masterToken": "M1", "nested": [{"qrmk": "Q"}], "keep": "v"}})"),
        cJSON_Delete);
    // The masked print hides token, masterToken and the nested qrmk value but keeps other values.
    std::string masked = cx_json_print_masked(reply.get(), "******");
    for (const char* secret : {"T1", "M1", "\"Q\""}) {
        EXPECT_EQ(masked.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(masked.find("\"v\""), std::string::npos);
    // Masking works on the printed text only: the parsed reply still holds the real token.
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "token")->valuestring, "T1");
}

} // namespace
