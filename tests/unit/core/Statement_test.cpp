// Statements without the service: the transfer-command classifier, the DML type ids, the
// "bindings" encoding of positional and named binds, attributes and the PUT/GET reply record.

#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Statement.h"
#include "caldrix/core/caldrix_core.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// Fixture giving each test fresh global state, a connection and a statement prepared with one
// positional marker; its helpers turn bind inputs into the JSON text that would be sent.
class CoreStatement : public ::testing::Test {
protected:
    void SetUp() override
    {
        // caldrix_global_init receives the path of a temporary directory that the fixture owns, so
        // each test gets its own.
        ASSERT_EQ(caldrix_global_init(m_logs.path().c_str(), 4, nullptr), CX_RC_OK);
        m_connection = caldrix_connection_create();
        m_statement = caldrix_statement_create(m_connection);
        ASSERT_EQ(caldrix_prepare(m_statement, "select ?", 0), CX_RC_OK);
    }
    void TearDown() override
    {
        caldrix_statement_free(m_statement);
        caldrix_connection_term(m_connection);
        // The statement and connection are freed first, so that the only block still counted is
        // the global user agent when one is set; the check must run before caldrix_global_term.
        size_t globalBlocks = cx_global_user_agent() ? 1 : 0;
        EXPECT_EQ(cx_mem_report(false), globalBlocks);
        caldrix_global_term();
    }
    std::string bindings()
    {
        bool failed = false;
        // The cJSON tree is held by a unique_ptr with cJSON_Delete, so it is freed on every
        // return; a null tree means no binds and is reported as "none", while failed flags a build
        // error.
        Json json(cx_bindings_build(m_statement, &failed), cJSON_Delete);
        EXPECT_FALSE(failed);
        if (!json) {
            return "none";
        }
        // cJSON_PrintUnformatted allocates the text; it is copied into a std::string and then
        // released with cJSON_free.
        char* text = cJSON_PrintUnformatted(json.get());
        std::string out = text;
        cJSON_free(text);
        return out;
    }
    static CX_BIND_INPUT positional(uint32_t position, int type, const void* value, uint32_t length = 0)
    {
        CX_BIND_INPUT input;
        // caldrix_bind_input sets up the record first, so fields this helper leaves alone, such as
        // name, keep what it gave them.
        caldrix_bind_input(&input);
        input.position = position;
        input.c_type = type;
        input.value = value;
        input.length = length;
        return input;
    }
    static CX_BIND_INPUT named(const char* name, int type, const void* value, uint32_t length = 0)
    {
        // A named bind carries position 0, the value that positional binds refuse, and is told
        // apart by its name.
        CX_BIND_INPUT input = positional(0, type, value, length);
        input.name = name;
        return input;
    }

    cxtest::TempDir m_logs;
    CX_CONNECTION* m_connection = nullptr;
    CX_STMT* m_statement = nullptr;
};

TEST(CoreClassifier, PutAndGetAfterBlanksAndCommentsAsWholeWords)
{
    struct Case {
        const char* text;
        bool transfer;
    };
    // Blanks, block comments and line comments before the keyword are skipped, and case does not
    // matter; the keyword must not run on into letters or an underscore. A quoted put, text inside
    // an unclosed comment, an empty text and null all classify as no transfer.
    const std::vector<Case> cases = {
        {"put file:///tmp/a @s", true},
        {"  /* c */ PuT file:///tmp/a @s", true},
        {"\tget @s file:///tmp", true},
        {"\n-- a line comment\nput file:///a @s", true},
        {"/* one */ /* two */ get @s file:///tmp", true},
        {"put", true},
        {"putty", false},
        {"get_ddl('table', 't')", false},
        {"select 'put'", false},
        {"/* put", false},
        {"/* never closed put file:///a @s", false},
        {"-- put file:///a @s", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(cx_is_put_get_command(c.text), c.transfer);
    }
}

TEST(CoreClassifier, DmlTypeIds)
{
    // Six ids from 0x3000 to 0x3500 in steps of 0x100 are accepted; an id between two of them, the
    // step after the last, an id from another range, zero and a negative are refused.
    for (int64_t type : {0x3000, 0x3100, 0x3200, 0x3300, 0x3400, 0x3500}) {
        EXPECT_TRUE(cx_is_dml_statement_type(type)) << type;
    }
    for (int64_t type : {0x3050, 0x3600, 0x1000, 0, -0x3000}) {
        EXPECT_FALSE(cx_is_dml_statement_type(type)) << type;
    }
}

TEST(CoreBinding, HexOfBytesAndTheServiceTypeOfValues)
{
    const uint8_t bytes[] = {0x0A, 0xFF};
    char out[5] = {};
    // The third argument is the room in out: two bytes need four hex digits, written in upper
    // case, and 4 is returned; with room for only 3, the call returns 0.
    EXPECT_EQ(cx_bytes_to_hex(out, bytes, 4, 2), 4u);
    EXPECT_STREQ(out, "0AFF");
    EXPECT_EQ(cx_bytes_to_hex(out, bytes, 3, 2), 0u);
    // The second argument is the type that a C timestamp maps to, as the LTZ row shows; an unknown
    // C type such as 42 falls back to TEXT.
    EXPECT_EQ(cx_c_type_to_service_type(CX_C_TYPE_UINT8, CX_SERVICE_TIMESTAMP_NTZ), CX_SERVICE_FIXED);
    EXPECT_EQ(cx_c_type_to_service_type(CX_C_TYPE_FLOAT64, CX_SERVICE_TIMESTAMP_NTZ), CX_SERVICE_REAL);
    EXPECT_EQ(cx_c_type_to_service_type(CX_C_TYPE_TIMESTAMP, CX_SERVICE_TIMESTAMP_LTZ), CX_SERVICE_TIMESTAMP_LTZ);
    EXPECT_EQ(cx_c_type_to_service_type(CX_C_TYPE_NULL, CX_SERVICE_TIMESTAMP_NTZ), CX_SERVICE_ANY);
    EXPECT_EQ(cx_c_type_to_service_type(42, CX_SERVICE_TIMESTAMP_NTZ), CX_SERVICE_TEXT);
}

TEST_F(CoreStatement, PositionalBindsUpToTheHighestPosition)
{
    int64_t one = 1, three = 3, again = 11;
    CX_BIND_INPUT inputs[] = {positional(1, CX_C_TYPE_INT64, &one), positional(3, CX_C_TYPE_INT64, &three),
                              positional(1, CX_C_TYPE_INT64, &again)};
    ASSERT_EQ(caldrix_bind_parameters(m_statement, inputs, 3), CX_RC_OK);
    // Distinct positions count; a re-bind replaces; position 3 is sent although only two are bound.
    EXPECT_EQ(caldrix_num_params(m_statement), 2);
    // Values go out as text, keyed by position, and the later 11 has replaced the first 1.
    EXPECT_EQ(bindings(), R"({"1":{"type":"FIXED","value":"11"},"3":{"type":"FIXED","value":"3"}})");
}

TEST_F(CoreStatement, PositionsOutOfRangeAndMixedKindsAreRefused)
{
    int64_t value = 1;
    CX_BIND_INPUT zero = positional(0, CX_C_TYPE_INT64, &value);
    CX_BIND_INPUT huge = positional(0xFFFFFFFFu, CX_C_TYPE_INT64, &value);
    CX_BIND_INPUT cap = positional(CX_MAX_BIND_POSITION + 1, CX_C_TYPE_INT64, &value);
    CX_BIND_INPUT first = positional(1, CX_C_TYPE_INT64, &value);
    CX_BIND_INPUT name = named("n", CX_C_TYPE_INT64, &value);
    // Position 0, the largest uint32_t and one past CX_MAX_BIND_POSITION are refused, and none of
    // them is stored, so the count below stays at the single good bind.
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &zero), CX_RC_BIND_FAILURE);
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &huge), CX_RC_BIND_FAILURE);
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &cap), CX_RC_BIND_FAILURE);
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &first), CX_RC_OK);
    // A named bind after positional ones would never be sent: refused.
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &name), CX_RC_BIND_FAILURE);
    // Null inputs and a null statement report different codes, and neither changes the count.
    EXPECT_EQ(caldrix_bind_parameter(m_statement, nullptr), CX_RC_NULL_ARGUMENT);
    EXPECT_EQ(caldrix_bind_parameters(m_statement, nullptr, 1), CX_RC_NULL_ARGUMENT);
    EXPECT_EQ(caldrix_bind_parameter(nullptr, &first), CX_RC_NO_STATEMENT);
    EXPECT_EQ(caldrix_num_params(m_statement), 1);
    // And the reverse on a fresh prepare.
    ASSERT_EQ(caldrix_prepare(m_statement, "select :n", 0), CX_RC_OK);
    EXPECT_EQ(caldrix_num_params(m_statement), 0);
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &name), CX_RC_OK);
    EXPECT_EQ(caldrix_bind_parameter(m_statement, &first), CX_RC_BIND_FAILURE);
}

TEST_F(CoreStatement, NamedBindsInFirstBoundOrderWithReplacement)
{
    std::vector<std::string> names;
    std::vector<int64_t> values(9);
    std::vector<CX_BIND_INPUT> inputs;
    // Names run from p9 down to p1 while values run from 0 up to 8, so the output shows the order
    // of binding, not the order of names.
    for (int i = 0; i < 9; ++i) {
        names.push_back("p" + std::to_string(9 - i));
    }
    for (int i = 0; i < 9; ++i) {
        values[i] = i;
        inputs.push_back(named(names[i].c_str(), CX_C_TYPE_INT64, &values[i]));
    }
    ASSERT_EQ(caldrix_bind_parameters(m_statement, inputs.data(), inputs.size()), CX_RC_OK);
    // Nine names outgrow eight slots, so one doubling gives 16.
    EXPECT_EQ(m_statement->name_list->capacity, 16u);
    const char* text = "later";
    // Replacing p9 with a string changes its type and value but keeps p9 first in the output and
    // keeps the count at nine.
    CX_BIND_INPUT replacement = named("p9", CX_C_TYPE_STRING, text, 5);
    ASSERT_EQ(caldrix_bind_parameter(m_statement, &replacement), CX_RC_OK);
    EXPECT_EQ(caldrix_num_params(m_statement), 9);
    EXPECT_EQ(bindings(), R"({"p9":{"type":"TEXT","value":"later"},"p8":{"type":"FIXED","value":"1"},)"
                          R"("p7":{"type":"FIXED","value":"2"},"p6":{"type":"FIXED","value":"3"},)"
                          R"("p5":{"type":"FIXED","value":"4"},"p4":{"type":"FIXED","value":"5"},)"
                          R"("p3":{"type":"FIXED","value":"6"},"p2":{"type":"FIXED","value":"7"},)"
                          R"("p1":{"type":"FIXED","value":"8"}})");
}

TEST_F(CoreStatement, ValueTextsKeepEveryDigit)
{
    // Doubles are written with 17 significant digits, so the text reads back as the same double;
    // 1e-9 becomes 1.0000000000000001e-09.
    double tiny = 1e-9, third = 1.0 / 3;
    CX_TIMESTAMP ts;
    ASSERT_EQ(caldrix_timestamp_from_parts(&ts, 123456789, 5, 4, 3, 2, 1, 2024, 0, 9, CX_SERVICE_TIMESTAMP_NTZ),
              CX_RC_OK);
    CX_TIMESTAMP before;
    ASSERT_EQ(caldrix_timestamp_from_parts(&before, 500000000, 59, 59, 23, 31, 12, 1969, 0, 9, CX_SERVICE_TIMESTAMP_NTZ),
              CX_RC_OK);
    const uint8_t bytes[] = {0x0A, 0xFF};
    uint8_t yes = 1;
    // A NULL bind goes out as type ANY without a value even though a pointer is given, and a
    // STRING with a null value goes out as TEXT without a value.
    CX_BIND_INPUT inputs[] = {positional(1, CX_C_TYPE_FLOAT64, &tiny),     positional(2, CX_C_TYPE_FLOAT64, &third),
                              positional(3, CX_C_TYPE_TIMESTAMP, &ts),     positional(4, CX_C_TYPE_TIMESTAMP, &before),
                              positional(5, CX_C_TYPE_BINARY, bytes, 2),   positional(6, CX_C_TYPE_BOOLEAN, &yes),
                              positional(7, CX_C_TYPE_NULL, &yes),         positional(8, CX_C_TYPE_STRING, nullptr)};
    ASSERT_EQ(caldrix_bind_parameters(m_statement, inputs, 8), CX_RC_OK);
    // Timestamps go out as nanoseconds since the epoch: 2024-01-02 03:04:05 is 1704164645 seconds,
    // followed by the nine fraction digits 123456789, and 1969-12-31 23:59:59.5 is half a second
    // before the epoch, -500000000.
    EXPECT_EQ(bindings(), R"({"1":{"type":"REAL","value":"1.0000000000000001e-09"},)"
                          R"("2":{"type":"REAL","value":"0.33333333333333331"},)"
                          R"("3":{"type":"TIMESTAMP_NTZ","value":"1704164645123456789"},)"
                          R"("4":{"type":"TIMESTAMP_NTZ","value":"-500000000"},)"
                          R"("5":{"type":"BINARY","value":"0AFF"},"6":{"type":"BOOLEAN","value":"TRUE"},)"
                          R"("7":{"type":"ANY"},"8":{"type":"TEXT"}})");
}

TEST_F(CoreStatement, PrepareDropsTheBindingsAndAttributesKeepTheCallerWord)
{
    int64_t value = 5;
    CX_BIND_INPUT inputs[] = {positional(1, CX_C_TYPE_INT64, &value), positional(2, CX_C_TYPE_INT64, &value),
                              positional(3, CX_C_TYPE_INT64, &value)};
    ASSERT_EQ(caldrix_bind_parameters(m_statement, inputs, 3), CX_RC_OK);
    EXPECT_EQ(caldrix_num_params(m_statement), 3);
    ASSERT_EQ(caldrix_statement_attribute_set(m_statement, CX_STMT_CALLER_WORD, 77), CX_RC_OK);
    // Preparing again drops the three binds but keeps the caller word set above.
    ASSERT_EQ(caldrix_prepare(m_statement, "select 1", 0), CX_RC_OK);
    EXPECT_EQ(caldrix_num_params(m_statement), 0);
    EXPECT_EQ(bindings(), "none");
    uint32_t word = 0;
    EXPECT_EQ(caldrix_statement_attribute_get(m_statement, CX_STMT_CALLER_WORD, &word), CX_RC_OK);
    EXPECT_EQ(word, 77u);
    uint32_t untouched = 9;
    // Attribute 1 is refused: the call leaves the output as it was and records INVALID_ATTRIBUTE,
    // with SQLSTATE 08001, as the statement's error.
    EXPECT_EQ(caldrix_statement_attribute_get(m_statement, 1, &untouched), CX_RC_INVALID_STATE);
    EXPECT_EQ(untouched, 9u);
    EXPECT_EQ(caldrix_error_code(caldrix_statement_error(m_statement)), CX_RC_INVALID_ATTRIBUTE);
    EXPECT_STREQ(caldrix_sqlstate(m_statement), "08001");
    // Setting that attribute is refused in the same way, and preparing null text fails.
    EXPECT_EQ(caldrix_statement_attribute_set(m_statement, 1, 1), CX_RC_INVALID_STATE);
    EXPECT_EQ(caldrix_prepare(m_statement, nullptr, 0), CX_RC_ERROR);
    EXPECT_EQ(caldrix_prepare(nullptr, "x", 0), CX_RC_NO_STATEMENT);
    // A non-zero length limits how much text is taken: 8 keeps "select 1" out of "select 12345".
    ASSERT_EQ(caldrix_prepare(m_statement, "select 12345", 8), CX_RC_OK);
    EXPECT_STREQ(m_statement->sql_text, "select 1");
}

TEST_F(CoreStatement, ExecutionWithoutLoginNeedsTokens)
{
    // The fixture never connects, so execution fails for lack of a session or master token; the
    // affected-row count then reads -1 and the SQLSTATE reads 02000.
    EXPECT_EQ(caldrix_execute(m_statement), CX_RC_ERROR);
    EXPECT_EQ(caldrix_error_code(caldrix_statement_error(m_statement)), CX_RC_BAD_CONNECT_SETTINGS);
    EXPECT_STREQ(caldrix_error_message(caldrix_statement_error(m_statement)),
                 "Missing session or master token. Try running caldrix_connect.");
    EXPECT_EQ(caldrix_affected_rows(m_statement), -1);
    EXPECT_STREQ(caldrix_sqlstate(m_statement), "02000");
    EXPECT_EQ(caldrix_execute(nullptr), CX_RC_NO_STATEMENT);
    EXPECT_EQ(caldrix_statement_create(nullptr), nullptr);
    // A null connection is refused before any text is used.
    EXPECT_EQ(cx_execute_on_connection(nullptr, "begin"), CX_RC_NO_CONNECTION);
}

TEST_F(CoreStatement, PutGetReplyRecordFilledAndFreed)
{
    // The reply describes an upload: stage info with S3 credentials, one encryption material
    // object and two source locations.
    Json data(cJSON_Parse(R"({"src_locations": ["/tmp/a.csv", "/tmp/b.csv"], "command": "UPLOAD", "parallel": 4,
        "autoCompress": true, "overwrite": false, "sourceCompression": "auto_detect",
        "clientShowEncryptionParameter": true,
        "encryptionMaterial": {"queryStageMasterKey": "a2V5", "queryId": "q-1", "smkId": 42},
        "stageInfo": {"locationType": "S3", "location": "bucket/path/", "path": "path/", "region": "us-west-2",
                      "storageAccount": null, "endPoint": "",
                      "creds": {"AWS_KEY_ID": "id", "AWS_SECRET_KEY": "secret", "AWS_TOKEN": "token"}},
        "localLocation": "/tmp"})"),
              cJSON_Delete);
    CX_PUT_GET_RESPONSE* reply = cx_put_get_response_new();
    // Filling takes the src_locations array out of the parsed document, so the reply owns it and
    // deleting data later does not reach it.
    ASSERT_TRUE(cx_put_get_response_fill(reply, data.get()));
    EXPECT_EQ(cJSON_GetArraySize(reply->src_locations), 2);
    EXPECT_EQ(cJSON_GetObjectItem(data.get(), "src_locations"), nullptr);
    EXPECT_STREQ(reply->command, "UPLOAD");
    EXPECT_EQ(reply->parallel, 4);
    EXPECT_TRUE(reply->autoCompress);
    EXPECT_STREQ(reply->sourceCompression, "auto_detect");
    EXPECT_STREQ(reply->encryption_material->queryStageMasterKey, "a2V5");
    EXPECT_EQ(reply->encryption_material->smkId, 42);
    EXPECT_STREQ(reply->stage_info->location, "bucket/path/");
    // A JSON null and an absent key both come out as a null pointer.
    EXPECT_EQ(reply->stage_info->storageAccount, nullptr);
    EXPECT_STREQ(reply->stage_info->credentials->AWS_SECRET_KEY, "secret");
    EXPECT_EQ(reply->stage_info->credentials->AZURE_SAS_TOKEN, nullptr);
    EXPECT_STREQ(reply->localLocation, "/tmp");
    cx_put_get_response_free(reply);

    // encryptionMaterial given as an array goes to encryption_material_array instead of the single
    // record, and the command is cut to its first nine characters.
    Json many(cJSON_Parse(R"({"encryptionMaterial": [{"smkId": 1}, {"smkId": 2}], "command": "DOWNLOAD_TOO_LONG"})"),
              cJSON_Delete);
    reply = cx_put_get_response_new();
    ASSERT_TRUE(cx_put_get_response_fill(reply, many.get()));
    EXPECT_EQ(cJSON_GetArraySize(reply->encryption_material_array), 2);
    EXPECT_STREQ(reply->command, "DOWNLOAD_");
    cx_put_get_response_free(reply);
}

} // namespace
