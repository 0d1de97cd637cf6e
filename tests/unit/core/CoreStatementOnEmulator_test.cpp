// Statements against the service emulator: inline and chunked results, the downloader's window,
// its failures and its stop, bindings as the service receives them, failures with SQLSTATE, the
// PUT reply record, re-execution, affected rows and sequence ids from two threads.

#include "CoreEmulatorFixture.h"
#include "caldrix/core/Statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace coretest;
using Statement = std::unique_ptr<CX_STMT, void (*)(CX_STMT*)>;

// Row type for every registered result: a non-null fixed N with scale 0 and a nullable text S, so
// each row reads as an integer in column 1 and a string in column 2.
constexpr const char* NumberAndText =
    R"([{"name": "N", "type": "fixed", "scale": 0, "precision": 38, "nullable": false},
        {"name": "S", "type": "text", "length": 20, "nullable": true}])";

// Each test starts with the fixture's connection already connected; statements made through
// statement() are released by caldrix_statement_free when their unique_ptr goes out of scope.
class CoreStatementOnEmulator : public CoreEmulatorFixture {
protected:
    void SetUp() override
    {
        CoreEmulatorFixture::SetUp();
        m_connection = connection();
        // A fatal failure here ends SetUp and gtest skips the test body, so no test runs against
        // an unconnected connection; the message shows the connection's own error record.
        ASSERT_EQ(caldrix_connect(m_connection), CX_RC_OK) << caldrix_error_message(&m_connection->error);
    }
    Statement statement(CX_CONNECTION* c = nullptr)
    {
        // With no argument the statement uses the fixture's connection; the failing-chunk cases
        // pass a connection made after an emulator reset instead.
        return Statement(caldrix_statement_create(c ? c : m_connection), caldrix_statement_free);
    }
    // Registers a result of `rows` rows [i, "s<i>"] that the query `sql` answers; its id.
    static int registerRows(const std::string& sql, int rows, int inlineRows, int chunkRows,
                            const std::string& extra = "")
    {
        // The SQL is spliced into a JSON string without escaping, so it must hold no quotes or
        // backslashes. Every value is sent as a string; rows = 2 gives [["0","s0"],["1","s1"]].
        std::string body = R"({"sql": ")" + sql + R"(", "rowtype": )" + NumberAndText + R"(, "rows": [)";
        for (int i = 0; i < rows; ++i) {
            body += (i ? ",[\"" : "[\"") + std::to_string(i) + "\",\"s" + std::to_string(i) + "\"]";
        }
        // `extra` goes straight in before the closing brace, so it has to start with a comma, as
        // the chunk-header test's argument does.
        body += "], \"inline_rows\": " + std::to_string(inlineRows) + ", \"chunk_rows\": " + std::to_string(chunkRows) +
                extra + "}";
        Json reply = parse(s_emulator->control("POST", "results", body));
        // The emulator's reply carries the new result's id as a JSON number, read as a double and
        // cast.
        return static_cast<int>(cJSON_GetObjectItem(reply.get(), "id")->valuedouble);
    }
    // Counts every recorded request since the emulator's last reset, not only those of the current
    // statement, so a test comparing this total must not run other chunked queries first.
    static int chunkRequests()
    {
        Json all = requests();
        int count = 0;
        const cJSON* request;
        cJSON_ArrayForEach(request, cJSON_GetObjectItem(all.get(), "requests"))
        {
            // rfind with position 0 is a prefix test: only paths starting with /chunks/ count.
            count += member(request, "path").rfind("/chunks/", 0) == 0 ? 1 : 0;
        }
        return count;
    }
    // The "bindings" of the last query request, printed.
    static std::string lastBindings()
    {
        Json recorded = requests("/queries/v1/query-request");
        const cJSON* list = cJSON_GetObjectItem(recorded.get(), "requests");
        // Takes the last element of the recorded list, so after several executions it is the
        // newest query request.
        Json body = parse(member(cJSON_GetArrayItem(list, cJSON_GetArraySize(list) - 1), "body"));
        const cJSON* bindings = cJSON_GetObjectItem(body.get(), "bindings");
        if (!bindings) {
            // "none" stands for a body with no bindings member at all, which is what a prepare
            // followed by an execute without binds is expected to send.
            return "none";
        }
        char* text = cJSON_PrintUnformatted(bindings);
        std::string out = text;
        cJSON_free(text);
        return out;
    }
    static std::string text(CX_STMT* s, int column)
    {
        // Starts as null so that a NULL column, which leaves it untouched or null, prints as
        // "(null)" and can be compared as a string; the status is a non-fatal expectation so the
        // caller still gets a value.
        const char* value = nullptr;
        EXPECT_EQ(caldrix_column_get_const_text(s, column, &value), CX_RC_OK);
        return value ? value : "(null)";
    }

    CX_CONNECTION* m_connection = nullptr;
};

// Both rows arrive in the first reply, so no downloader is involved; fetching past the end keeps
// returning EOF, and for a select the affected-row count equals the rows read.
TEST_F(CoreStatementOnEmulator, InlineRowsThenTheEnd)
{
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select 1 as a, 'x' as b union all select 2, null", 0), CX_RC_OK)
        << caldrix_error_message(caldrix_statement_error(s.get()));
    EXPECT_EQ(caldrix_num_fields(s.get()), 2);
    EXPECT_EQ(caldrix_num_rows(s.get()), 2);
    EXPECT_EQ(std::string(caldrix_query_id(s.get())).empty(), false);
    const CX_COLUMN_INFO* columns = caldrix_column_infos(s.get());
    ASSERT_NE(columns, nullptr);
    EXPECT_STREQ(columns[0].name, "a");
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    int64_t number = 0;
    // Column indexes in these calls start at 1.
    EXPECT_EQ(caldrix_column_get_int64(s.get(), 1, &number), CX_RC_OK);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(text(s.get(), 2), "x");
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    int8_t isNull = 0;
    EXPECT_EQ(caldrix_column_is_null(s.get(), 2, &isNull), CX_RC_OK);
    EXPECT_EQ(isNull, 1);
    EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_EOF);
    // The second EOF shows that the end is a lasting state, not a single signal.
    EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_EOF);
    EXPECT_EQ(caldrix_affected_rows(s.get()), 2);
}

TEST_F(CoreStatementOnEmulator, HundredThousandRowsAcrossChunksInOrder)
{
    // 100000 rows with 1000 inline leave 99000 for chunks of 4950 rows: 99000 / 4950 = 20 chunks,
    // the count checked below.
    registerRows("select * from big", 100000, 1000, 4950);
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select * from big", 0), CX_RC_OK)
        << caldrix_error_message(caldrix_statement_error(s.get()));
    EXPECT_EQ(caldrix_num_rows(s.get()), 100000);
    int64_t expected = 0, sum = 0;
    int status;
    while ((status = caldrix_fetch(s.get())) == CX_RC_OK) {
        int64_t n = -1;
        ASSERT_EQ(caldrix_column_get_int64(s.get(), 1, &n), CX_RC_OK);
        // An ASSERT stops at the first row out of place, so one lost or repeated row does not
        // flood the output.
        ASSERT_EQ(n, expected) << "a row lost or repeated";
        ASSERT_EQ(text(s.get(), 2), "s" + std::to_string(n));
        sum += n;
        ++expected;
    }
    EXPECT_EQ(status, CX_RC_EOF) << caldrix_error_message(caldrix_statement_error(s.get()));
    EXPECT_EQ(expected, 100000);
    // 0 + 1 + ... + 99999 = 99999 * 100000 / 2 = 4999950000, a second check that the set of values
    // is complete.
    EXPECT_EQ(sum, 4999950000LL);
    EXPECT_EQ(s->rows_fetched, 100000);
    // Every chunk was asked for once, with the customer-key headers derived from the qrmk.
    EXPECT_EQ(chunkRequests(), 20);
    // The emulator keeps one entry per chunk it served, with a verdict on the key headers it
    // received.
    Json deliveries = parse(s_emulator->control("GET", "chunk-deliveries"));
    const cJSON* delivery;
    cJSON_ArrayForEach(delivery, cJSON_GetObjectItem(deliveries.get(), "deliveries"))
    {
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(delivery, "headers_ok")));
    }
}

TEST_F(CoreStatementOnEmulator, ChunkHeadersOfTheReplyGoWithEveryChunk)
{
    // 30 rows, none inline, 10 per chunk make 3 chunks. When the reply carries chunkHeaders, those
    // headers go with each chunk request and the customer-key header is expected to be absent.
    registerRows("select headed", 30, 0, 10, R"(, "chunkHeaders": {"x-chunk-secret": "s3cr3t", "x-other": "v"})");
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select headed", 0), CX_RC_OK);
    int rows = 0;
    while (caldrix_fetch(s.get()) == CX_RC_OK) {
        ++rows;
    }
    EXPECT_EQ(rows, 30);
    Json recorded = requests();
    const cJSON* request;
    int checked = 0;
    cJSON_ArrayForEach(request, cJSON_GetObjectItem(recorded.get(), "requests"))
    {
        if (member(request, "path").rfind("/chunks/", 0) == 0) {
            EXPECT_EQ(pairValue(request, "headers", "x-chunk-secret"), "s3cr3t");
            EXPECT_EQ(pairValue(request, "headers", CX_SSE_KEY_HEADER), "");
            ++checked;
        }
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(CoreStatementOnEmulator, EmptyChunksAreSkippedAndTheLastOneEnds)
{
    // One inline row, then five chunks of which three are empty, including the last, so the reader
    // must pass over empty chunks and still end after the last one.
    std::string body = std::string(R"({"sql": "select gaps", "rowtype": )") + NumberAndText +
                       R"(, "rowset": [["0", "a"]], "chunks": [[], [["1", "b"]], [], [["2", "c"], ["3", "d"]], []]})";
    s_emulator->control("POST", "results", body);
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select gaps", 0), CX_RC_OK);
    std::vector<std::string> seen;
    while (caldrix_fetch(s.get()) == CX_RC_OK) {
        seen.push_back(text(s.get(), 1));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1", "2", "3"}));
    // After the last, empty chunk the statement stays at EOF.
    EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_EOF);
}

TEST_F(CoreStatementOnEmulator, SlowReaderNeverHasMoreThanTheWindowRequestedAhead)
{
    // 6 chunks of 5 rows and nothing inline, so every row comes through the downloader.
    const int chunks = 6, perChunk = 5;
    registerRows("select slow", chunks * perChunk, 0, perChunk);
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select slow", 0), CX_RC_OK);
    int row = 0, mostAhead = 0;
    while (caldrix_fetch(s.get()) == CX_RC_OK) {
        // Runs on the first row of each chunk; row 10, for example, is in the third chunk, so
        // consumed is 3 and at most 5 chunks may have been requested by then.
        if (row % perChunk == 0) {
            int consumed = row / perChunk + 1;
            // Give the workers time to fill the window, then look.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            int requested = chunkRequests();
            // The downloader may have at most two chunks requested beyond those the reader has
            // reached.
            EXPECT_LE(requested, consumed + 2) << "at chunk " << consumed;
            mostAhead = std::max(mostAhead, requested - consumed);
        }
        ++row;
    }
    EXPECT_EQ(row, chunks * perChunk);
    EXPECT_EQ(chunkRequests(), chunks);
    // Exactly 2 shows that the window is actually filled while the reader sleeps, not only that it
    // is bounded.
    EXPECT_EQ(mostAhead, 2);
}

TEST_F(CoreStatementOnEmulator, AFailingChunkWakesTheReaderWithItsError)
{
    // step is the emulator's script for one chunk request, code and message what the statement is
    // expected to report for it.
    struct Case {
        const char* step;
        int32_t code;
        const char* message;   // its start
    };
    // A 404, a dropped connection, a body cut to 9 bytes, and a 404 after half a second so the
    // reader is already waiting when the failure arrives.
    const std::vector<Case> cases = {
        {R"([{"status": 404}])", CX_RC_HTTP_STATUS, "Received unretryable http code"},
        {R"([{"reset": true}])", CX_RC_HTTP_FAILURE, "curl_easy_perform() failed"},
        {R"([{"truncate": 9}])", CX_RC_BAD_JSON, "Unable to parse JSON text response."},
        {R"([{"delay": 0.5, "status": 404}])", CX_RC_HTTP_STATUS, "Received unretryable http code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The reset also drops the user, so it is added again and a fresh connection logs in
        // before the result is registered.
        s_emulator->reset();
        s_emulator->control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "pw-alice"})");
        CX_CONNECTION* fresh = connection();
        ASSERT_EQ(caldrix_connect(fresh), CX_RC_OK);
        int id = registerRows("select failing", 40, 10, 10);
        // Chunk 1 is the second chunk: rows 0 to 9 are inline and chunk 0 holds rows 10 to 19,
        // which gives the 20 rows expected before the failure.
        script("/chunks/" + std::to_string(id) + "/1", c.step);
        Statement s = statement(fresh);
        ASSERT_EQ(caldrix_query(s.get(), "select failing", 0), CX_RC_OK);
        int rows = 0, status;
        while ((status = caldrix_fetch(s.get())) == CX_RC_OK) {
            ++rows;
        }
        // The inline rows and the first chunk, then the failure with the downloader's record.
        EXPECT_EQ(rows, 20);
        EXPECT_EQ(status, CX_RC_ERROR);
        const CX_ERROR_RECORD* error = caldrix_statement_error(s.get());
        EXPECT_EQ(caldrix_error_code(error), c.code);
        EXPECT_EQ(std::string(caldrix_error_message(error)).rfind(c.message, 0), 0u) << caldrix_error_message(error);
        // Each download failure, whatever its code, reports SQLSTATE 08001.
        EXPECT_STREQ(caldrix_sqlstate(s.get()), "08001");
        // The failure stays: the next fetch says so again.
        EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_ERROR);
        EXPECT_EQ(caldrix_error_code(error), c.code);
    }
}

TEST_F(CoreStatementOnEmulator, StopWhileWorkersWaitForRoom)
{
    // 100 rows, 1 inline, chunks of 10: 99 rows make 10 chunks, more than the two-chunk window, so
    // workers are left waiting for room when the statement is dropped.
    registerRows("select many", 100, 1, 10);
    for (int round = 0; round < 3; ++round) {
        Statement s = statement();
        ASSERT_EQ(caldrix_query(s.get(), "select many", 0), CX_RC_OK);
        ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
        // The rounds wait 0, 50 and 100 ms, so the stop lands at different points of the workers'
        // progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
        auto started = std::chrono::steady_clock::now();
        s.reset();   // stops and joins the workers, frees the parked chunks
        // A deadlocked join would exceed this bound instead of hanging the run.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    // Across three rounds only the read of the inline row happens, so each round has at most the
    // window of two chunks requested.
    EXPECT_LE(chunkRequests(), 3 * 2);
}

TEST_F(CoreStatementOnEmulator, BindingsAsTheServiceReceivesThem)
{
    Statement s = statement();
    int64_t seven = 7;
    const char* word = "hello";
    CX_TIMESTAMP ts;
    // The expected binding below is this moment as nanoseconds since the epoch: 2024-01-01
    // 02:03:04 is 1704074584 s, so 1704074584 * 10^9 + 5.
    ASSERT_EQ(caldrix_timestamp_from_parts(&ts, 5, 4, 3, 2, 1, 1, 2024, 0, 9, CX_SERVICE_TIMESTAMP_NTZ), CX_RC_OK);
    CX_BIND_INPUT inputs[4];
    for (CX_BIND_INPUT& input : inputs) {
        caldrix_bind_input(&input);
    }
    // Positional records: the first member is the 1-based index and the name is null; the string
    // record gives its length, 5, next to the pointer.
    inputs[0] = {1, nullptr, CX_C_TYPE_INT64, &seven, 0, 0};
    inputs[1] = {2, nullptr, CX_C_TYPE_STRING, word, 5, 0};
    inputs[2] = {3, nullptr, CX_C_TYPE_NULL, nullptr, 0, 0};
    inputs[3] = {4, nullptr, CX_C_TYPE_TIMESTAMP, &ts, 0, 0};
    ASSERT_EQ(caldrix_prepare(s.get(), "select ?, ?, ?, ?::timestamp_ntz", 0), CX_RC_OK);
    ASSERT_EQ(caldrix_bind_parameters(s.get(), inputs, 4), CX_RC_OK);
    ASSERT_EQ(caldrix_execute(s.get()), CX_RC_OK) << caldrix_error_message(caldrix_statement_error(s.get()));
    // The integer goes as FIXED text, the NULL as type ANY with no value, and the timestamp as its
    // nanosecond count.
    EXPECT_EQ(lastBindings(), R"({"1":{"type":"FIXED","value":"7"},"2":{"type":"TEXT","value":"hello"},)"
                              R"("3":{"type":"ANY"},"4":{"type":"TIMESTAMP_NTZ","value":"1704074584000000005"}})");
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    EXPECT_EQ(text(s.get(), 1), "7");
    EXPECT_EQ(text(s.get(), 2), "hello");
    EXPECT_EQ(text(s.get(), 3), "(null)");
    char* value = nullptr;
    size_t length = 0;
    ASSERT_EQ(caldrix_column_get_text(s.get(), 4, &value, &length, nullptr), CX_RC_OK);
    EXPECT_STREQ(value, "2024-01-01 02:03:04.000000005");
    std::free(value);

    // Executing again reads the records as they are now.
    seven = 8;
    // The record holds a pointer to seven, so this execution sends the new value 8 without binding
    // again.
    ASSERT_EQ(caldrix_execute(s.get()), CX_RC_OK);
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    EXPECT_EQ(text(s.get(), 1), "8");

    // Named, with a duplicate that replaces the first record.
    CX_BIND_INPUT first = {0, "a", CX_C_TYPE_INT64, &seven, 0, 0};
    // Length 2 limits the value to the first two characters, "he".
    CX_BIND_INPUT second = {0, "b", CX_C_TYPE_STRING, word, 2, 0};
    CX_BIND_INPUT again = {0, "a", CX_C_TYPE_STRING, "x", 1, 0};
    ASSERT_EQ(caldrix_prepare(s.get(), "select :a, :b", 0), CX_RC_OK);
    ASSERT_EQ(caldrix_bind_parameter(s.get(), &first), CX_RC_OK);
    ASSERT_EQ(caldrix_bind_parameter(s.get(), &second), CX_RC_OK);
    // Binding "a" a second time replaces the first record, so two parameters remain and "a" goes
    // as TEXT "x".
    ASSERT_EQ(caldrix_bind_parameter(s.get(), &again), CX_RC_OK);
    EXPECT_EQ(caldrix_num_params(s.get()), 2);
    ASSERT_EQ(caldrix_execute(s.get()), CX_RC_OK) << caldrix_error_message(caldrix_statement_error(s.get()));
    EXPECT_EQ(lastBindings(), R"({"a":{"type":"TEXT","value":"x"},"b":{"type":"TEXT","value":"he"}})");
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    EXPECT_EQ(text(s.get(), 1), "x");
    EXPECT_EQ(text(s.get(), 2), "he");

    // A prepare drops them: the next execution sends none.
    ASSERT_EQ(caldrix_prepare(s.get(), "select 1", 0), CX_RC_OK);
    ASSERT_EQ(caldrix_execute(s.get()), CX_RC_OK);
    EXPECT_EQ(lastBindings(), "none");
}

TEST_F(CoreStatementOnEmulator, FailureCarriesTheServiceCodeSqlStateAndQueryId)
{
    Statement s = statement();
    // The emulator answers this table with service code 2003 and SQLSTATE 42S02; the query id is
    // still filled in, and the error record holds the same id.
    EXPECT_EQ(caldrix_query(s.get(), "select * from no_such_table", 0), CX_RC_ERROR);
    const CX_ERROR_RECORD* error = caldrix_statement_error(s.get());
    EXPECT_EQ(caldrix_error_code(error), 2003);
    EXPECT_STREQ(caldrix_sqlstate(s.get()), "42S02");
    EXPECT_NE(std::string(caldrix_error_message(error)).find("does not exist"), std::string::npos);
    EXPECT_STRNE(caldrix_query_id(s.get()), "");
    EXPECT_STREQ(error->query_id, caldrix_query_id(s.get()));
    // A failed query leaves no rows, so fetch reports EOF rather than an error.
    EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_EOF);

    // On the connection: the temporary statement's failure lands in the connection's record.
    EXPECT_EQ(cx_execute_on_connection(m_connection, "select * from no_such_table"), CX_RC_ERROR);
    EXPECT_EQ(m_connection->error.code, 2003);
    EXPECT_NE(std::string(caldrix_error_message(&m_connection->error)).find("does not exist"), std::string::npos);
    // The connection stays usable after the failure: begin, commit and rollback each succeed.
    EXPECT_EQ(caldrix_transaction_begin(m_connection), CX_RC_OK);
    EXPECT_EQ(caldrix_transaction_commit(m_connection), CX_RC_OK);
    EXPECT_EQ(caldrix_transaction_rollback(m_connection), CX_RC_OK);
}

TEST_F(CoreStatementOnEmulator, MalformedRepliesFailWithTheirTexts)
{
    struct Case {
        const char* reply;
        int32_t code;
        const char* message;
        const char* sqlstate;
    };
    // Each reply replaces the query response once. The first four fail to parse as a result with
    // SQLSTATE 08004; success false takes the reply's sqlState and code -1; a chunk entry without
    // rowCount and a non-string chunk header also fail as BAD_JSON with no SQLSTATE.
    const std::vector<Case> cases = {
        {R"({"code": null, "data": {"queryId": "q-1"}})", CX_RC_BAD_JSON, "\"Success code\" missing from JSON response", "08004"},
        {R"({"code": null, "success": null, "data": {}})", CX_RC_BAD_JSON, "\"Success code\" is null", "08004"},
        {R"({"code": null, "success": "yes", "data": {}})", CX_RC_BAD_JSON, "\"Success code\" is wrong type (expected a string)",
         "08004"},
        {R"({"code": null, "success": true, "data": {"rowtype": []}})", CX_RC_BAD_JSON,
         "Missing rowset from response. No results found.", "08004"},
        {R"({"success": false, "code": null, "message": null, "data": {"sqlState": "22000"}})", -1,
         "Query was not successful", "22000"},
        {R"({"code": null, "success": true, "data": {"rowtype": [{"name": "A", "type": "text"}], "rowset": [["1"]],
             "chunks": [{"url": "http://127.0.0.1:1/x"}]}})", CX_RC_BAD_JSON, nullptr, ""},
        {R"({"code": null, "success": true, "data": {"rowtype": [], "rowset": [], "chunks": [{"url": "u", "rowCount": 1}],
             "chunkHeaders": {"x": 5}}})", CX_RC_BAD_JSON, "Could not find critical chunk header item", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The emulator's script is a list of steps; this one sends the case's object as the JSON
        // body.
        script("/queries/v1/query-request", std::string("[{\"json\": ") + c.reply + "}]");
        Statement s = statement();
        EXPECT_EQ(caldrix_query(s.get(), "select 1", 0), CX_RC_ERROR);
        const CX_ERROR_RECORD* error = caldrix_statement_error(s.get());
        EXPECT_EQ(caldrix_error_code(error), c.code);
        // A null message leaves the text unchecked, for the case whose wording is not fixed.
        if (c.message) {
            EXPECT_STREQ(caldrix_error_message(error), c.message);
        }
        EXPECT_STREQ(caldrix_sqlstate(s.get()), c.sqlstate);
    }
}

TEST_F(CoreStatementOnEmulator, RepliesWithoutTotalOrWithAnEmptyChunkList)
{
    // A reply with no total and an empty chunk list: the row count comes from the inline rowset
    // and no downloader is created.
    script("/queries/v1/query-request",
           R"([{"json": {"code": null, "success": true, "data": {"rowtype": [{"name": "A", "type": "text"}],
               "rowset": [["1"], ["2"], ["3"]], "chunks": []}}}])");
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select 1", 0), CX_RC_OK) << caldrix_error_message(caldrix_statement_error(s.get()));
    EXPECT_EQ(caldrix_num_rows(s.get()), 3);
    EXPECT_EQ(s->chunk_downloader, nullptr);
    int rows = 0;
    while (caldrix_fetch(s.get()) == CX_RC_OK) {
        ++rows;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(CoreStatementOnEmulator, ReexecutionDropsThePreviousRows)
{
    Statement s = statement();
    ASSERT_EQ(caldrix_query(s.get(), "select 1 union all select 2", 0), CX_RC_OK);
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    // times 1 makes only the next run of this SQL fail, with code 100000 and SQLSTATE 42000.
    s_emulator->control("POST", "query-error",
                        R"({"sql": "select 1 union all select 2", "code": "100000", "sqlState": "42000", "times": 1})");
    // The failed re-execution discards the earlier result: fetch gives EOF, the row count is -1,
    // and column access reports a bad index because no row is current.
    EXPECT_EQ(caldrix_execute(s.get()), CX_RC_ERROR);
    EXPECT_EQ(caldrix_fetch(s.get()), CX_RC_EOF);
    EXPECT_EQ(caldrix_num_rows(s.get()), -1);
    int64_t value = 0;
    EXPECT_EQ(caldrix_column_get_int64(s.get(), 1, &value), CX_RC_COLUMN_INDEX);
}

TEST_F(CoreStatementOnEmulator, AffectedRowsOnceComputedAndRowsStillFetched)
{
    Statement s = statement();
    // The create runs first so the insert has a table; the insert reply marks the statement as
    // DML.
    ASSERT_EQ(caldrix_query(s.get(), "create table t (id integer)", 0), CX_RC_OK);
    ASSERT_EQ(caldrix_query(s.get(), "insert into t values (1), (2), (3)", 0), CX_RC_OK);
    EXPECT_TRUE(s->is_dml);
    EXPECT_EQ(caldrix_affected_rows(s.get()), 3);
    // A second call returns the same count as the first.
    EXPECT_EQ(caldrix_affected_rows(s.get()), 3);
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    // The DML reply is still a row set: its one row carries the count, 3.
    EXPECT_EQ(text(s.get(), 1), "3");
    ASSERT_EQ(caldrix_query(s.get(), "select id from t", 0), CX_RC_OK);
    EXPECT_FALSE(s->is_dml);
    while (caldrix_fetch(s.get()) == CX_RC_OK) {
    }
    // The select returns the three inserted rows, and its affected-row count is the 3 rows read.
    EXPECT_EQ(caldrix_affected_rows(s.get()), 3);
}

TEST_F(CoreStatementOnEmulator, PutReplyRecordAndJsonAccepted)
{
    // A scripted UPLOAD reply with stage, credential and key material, which the statement keeps
    // as a transfer record instead of rows.
    script("/queries/v1/query-request",
           R"([{"json": {"success": true, "code": null, "message": null, "data": {
               "queryId": "q-put", "command": "UPLOAD", "src_locations": ["/tmp/a.csv"], "parallel": 2,
               "autoCompress": true, "overwrite": true, "sourceCompression": "none",
               "encryptionMaterial": {"queryStageMasterKey": "bWFzdGVy", "queryId": "q-put", "smkId": 9},
               "stageInfo": {"locationType": "S3", "location": "stage/", "path": "p/", "region": "r",
                             "creds": {"AWS_KEY_ID": "k", "AWS_SECRET_KEY": "s", "AWS_TOKEN": "t"}},
               "localLocation": "/tmp"}}}])");
    Statement s = statement();
    // Leading spaces and a comment before PUT still make it a transfer, sent with accept
    // application/json as the recorded request shows.
    ASSERT_EQ(caldrix_query(s.get(), " /* upload */ PUT file:///tmp/a.csv @stage", 0), CX_RC_OK)
        << caldrix_error_message(caldrix_statement_error(s.get()));
    ASSERT_NE(s->put_get_response, nullptr);
    EXPECT_STREQ(s->put_get_response->command, "UPLOAD");
    EXPECT_EQ(s->put_get_response->parallel, 2);
    EXPECT_STREQ(s->put_get_response->stage_info->credentials->AWS_SECRET_KEY, "s");
    EXPECT_STREQ(s->put_get_response->encryption_material->queryStageMasterKey, "bWFzdGVy");
    EXPECT_STREQ(caldrix_query_id(s.get()), "q-put");
    Json recorded = requests("/queries/v1/query-request");
    const cJSON* request = cJSON_GetArrayItem(cJSON_GetObjectItem(recorded.get(), "requests"), 0);
    EXPECT_EQ(pairValue(request, "headers", "accept"), "application/json");
    // A query is no transfer: its reply is read as rows, with the service's own accept type.
    ASSERT_EQ(caldrix_query(s.get(), "select 'put'", 0), CX_RC_OK);
    // A plain query on the same statement drops the previous transfer record and asks for the
    // service's own accept type.
    EXPECT_EQ(s->put_get_response, nullptr);
    recorded = requests("/queries/v1/query-request");
    request = cJSON_GetArrayItem(cJSON_GetObjectItem(recorded.get(), "requests"), 1);
    EXPECT_EQ(pairValue(request, "headers", "accept"), "application/caldrix");
}

TEST_F(CoreStatementOnEmulator, SequenceIdsFromTwoThreadsAreDistinct)
{
    // Two threads, each with its own statement on the shared fixture connection, run ten queries
    // each.
    const int perThread = 10;
    std::vector<int64_t> seen[2];
    auto run = [&](int which) {
        Statement s = statement();
        for (int i = 0; i < perThread; ++i) {
            if (caldrix_query(s.get(), "select 1", 0) == CX_RC_OK) {
                // Only successful queries record their id; a failure would leave fewer than 20 ids
                // and fail the size check.
                seen[which].push_back(s->sequence_id);
            }
            while (caldrix_fetch(s.get()) == CX_RC_OK) {
            }
        }
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    std::set<int64_t> all(seen[0].begin(), seen[0].end());
    all.insert(seen[1].begin(), seen[1].end());
    // Twenty distinct ids from 1 to 20 show that the two statements draw from one sequence on the
    // connection without repeats.
    ASSERT_EQ(all.size(), 2u * perThread);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * perThread);
    for (const auto& ids : seen) {
        for (size_t i = 1; i < ids.size(); ++i) {
            // Within one thread the ids rise with each query.
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
    // The requests carried the same numbers.
    Json recorded = requests("/queries/v1/query-request");
    std::set<int64_t> sent;
    const cJSON* request;
    cJSON_ArrayForEach(request, cJSON_GetObjectItem(recorded.get(), "requests"))
    {
        Json body = parse(member(request, "body"));
        // The set of ids the emulator received must equal the set the statements reported.
        sent.insert(static_cast<int64_t>(cJSON_GetObjectItem(body.get(), "sequenceId")->valuedouble));
    }
    EXPECT_EQ(sent, all);
}

} // namespace

namespace {

// The C program on the public header, against the same emulator.
TEST_F(CoreStatementOnEmulator, ACProgramOnThePublicHeader)
{
    // The client gets the emulator's host, port and a log directory on its command line; 2>&1
    // collects stderr into the output read here.
    cxtest::TempDir logs;
    std::string command = std::string(CX_CORE_C_CLIENT) + " " + s_emulator->host() + " " +
                          std::to_string(s_emulator->port()) + " " + logs.path() + " 2>&1";
    FILE* output = popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string printed;
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        printed += line;
    }
    int status = pclose(output);
    // A non-zero exit status shows everything the program printed.
    EXPECT_EQ(status, 0) << printed;
    // The program prints its row count, sum and failure as one line; the failure part is SQLSTATE
    // 42S02 with code 2003.
    EXPECT_NE(printed.find("rows=3500 sum=6126750 failure=42S02:2003"), std::string::npos) << printed;
    EXPECT_GE(chunkRequests(), 2);
}

} // namespace

namespace {

// Direct mode: the query goes to the configured URL with the direct token, without a login.
TEST_F(CoreStatementOnEmulator, DirectModePostsToTheDirectUrl)
{
    // The direct URL, its parameter and token are set before connect so the connection uses them
    // for queries.
    CX_CONNECTION* direct = connection();
    const std::string url = s_emulator->url("/direct/query");
    caldrix_connection_attribute_set(direct, CX_CON_DIRECT_QUERY_URL, url.c_str());
    caldrix_connection_attribute_set(direct, CX_CON_DIRECT_QUERY_URL_PARAM, "tenant=t1");
    caldrix_connection_attribute_set(direct, CX_CON_DIRECT_QUERY_TOKEN, "direct-token");
    ASSERT_EQ(caldrix_connect(direct), CX_RC_OK);
    script("/direct/query", R"([{"json": {"success": true, "code": null, "data": {"queryId": "q-direct",
        "rowtype": [{"name": "A", "type": "text"}], "rowset": [["d"]], "total": 1}}}])");
    Statement s = statement(direct);
    ASSERT_EQ(caldrix_query(s.get(), "select 'd'", 0), CX_RC_OK) << caldrix_error_message(caldrix_statement_error(s.get()));
    ASSERT_EQ(caldrix_fetch(s.get()), CX_RC_OK);
    EXPECT_EQ(text(s.get(), 1), "d");
    Json recorded = requests("/direct/query");
    const cJSON* request = cJSON_GetArrayItem(cJSON_GetObjectItem(recorded.get(), "requests"), 0);
    ASSERT_NE(request, nullptr);
    // In direct mode the Authorization header is the bare token, and the URL parameter reaches the
    // service as tenant=t1.
    EXPECT_EQ(pairValue(request, "headers", "Authorization"), "direct-token");
    EXPECT_EQ(pairValue(request, "params", "tenant"), "t1");
    Json body = parse(member(request, "body"));
    // The body's requestId matches the one the statement keeps.
    EXPECT_EQ(member(body.get(), "requestId"), std::string(s->request_id));
    // One login in total: the query went to the direct URL without logging in again.
    EXPECT_EQ(count("/session/v1/login-request"), 1);   // the fixture's own login only
}

} // namespace
