/*
 * Exercises ResultSet, which turns a query reply into rows that a caller steps through with next.
 * Rows come either inline in the reply or in chunks fetched from the test emulator by prefetch
 * threads. The reply's parameters and final object names are handed to a session. FakeSession
 * takes the session's place: it gives settings and records each hook, so tests can check what a
 * result set reports back; one test uses a real Connection instead. ReadAll and
 * ReadRowsAndSegments read cells through the row getters and through bulk column segments, whose
 * layout (pointer and length, or offsets into shared text) depends on where the rows came from.
 */
#include "Platform/result/ResultSet.h"
#include "Platform/session/Connection.h"

#include "Platform/http/IncidentReport.h"
#include "Platform/values/Json.h"
#include "support/SessionFixtures.h"
#include "support/Emulator.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;
// Put in place of a NULL cell so that NULL and the empty string stay distinct in expected rows.
const std::string NUL = "<null>";

// Wraps parsed reply text in the shared JSON value that the ResultSet constructor takes.
cx::SharedJsonValue Reply(const std::string& text)
{
    return cx::SharedJsonValue(cxtest::ParseJson(text));
}

// Every row from the current position on, cells read as text, NULL as "<null>".
Rows ReadAll(cx::IResultSet& result, uint32_t columns)
{
    Rows rows;
    while (result.next()) {
        std::vector<std::string> row;
        // isNull is asked first, so getString is called only for cells that hold a value.
        for (uint32_t c = 0; c < columns; ++c)
            row.push_back(result.isNull(c) ? NUL : result.getString(c));
        rows.push_back(row);
    }
    return rows;
}

// The session as a result set sees it: settings handed out, hooks recorded.
class FakeSession : public cx::IResultSetSession {
public:
    // Settings are returned by value on each call, so a test's changes count only if made before
    // the result set asks for them.
    cx::ResultSessionSettings getResultSessionSettings() override { return settings; }
    void updateCurrentObjects(const std::string& database, const std::string& schema, const std::string& warehouse,
                              const std::string& role) override
    {
        // One entry per call, in database, schema, warehouse, role order, so a test can tell a
        // single update from several.
        currentObjects.push_back({database, schema, warehouse, role});
    }
    void applySessionParameters(const cx::CommonSessionParameters& parameters) override
    {
        applied.push_back(parameters);
    }
    void reportIncident(const cx::CXIncident& incident) override
    {
        // Recorded as key, colon, first parameter, which is the form the incident tests compare
        // against.
        reported.push_back(incident.messageKey() + ": " + incident.GetParameters().at(0).GetAsUTF8());
    }

    cx::ResultSessionSettings settings;
    std::vector<std::vector<std::string>> currentObjects;
    std::vector<cx::CommonSessionParameters> applied;
    std::vector<std::string> reported;
};

// A fragment without braces, spliced into replies: a fixed column N and a text column T.
const char* TWO_COLUMNS = R"("rowtype":[{"name":"N","type":"fixed"},{"name":"T","type":"text"}])";

TEST(ResultSet, InlineRowsOnly)
{
    // There are no chunks, so no downloader is made. The three inline rows cover a value, a JSON
    // null and an empty string.
    cx::ResultSet result(Reply(std::string("{") + TWO_COLUMNS +
                               R"(,"rowset":[["1","a"],["2",null],["3",""]],"returned":3,"queryId":"q1","numberOfBinds":2})"),
                         nullptr, 100, false);
    EXPECT_FALSE(result.hasDownloader());
    EXPECT_EQ(result.getRowCount(), 3u);
    EXPECT_EQ(result.getNumberOfBinds(), 2);
    EXPECT_EQ(result.getQueryId(), "q1");
    ASSERT_EQ(result.columns().size(), 2u);
    EXPECT_EQ(ReadAll(result, 2), (Rows{{"1", "a"}, {"2", NUL}, {"3", ""}}));
    // Once the rows are used up, next keeps returning false.
    EXPECT_FALSE(result.next());
}

TEST(ResultSet, ReplyWithoutRowsetOrChunksHasNoRows)
{
    // With neither a rowset nor chunks, no rows are read whatever returned says. The count
    // 4294967297 is 2^32 + 1, and the expected 1 is its low 32 bits.
    cx::ResultSet result(Reply(R"({"returned":4294967297})"), nullptr, 0, false);
    EXPECT_EQ(result.getRowCount(), 1u);
    EXPECT_FALSE(result.next());
    // EmptyResultSet needs no reply at all and behaves the same way.
    cx::EmptyResultSet empty;
    EXPECT_FALSE(empty.next());
    EXPECT_EQ(empty.getRowCount(), 0u);
}

TEST(ResultSet, RowThatIsNoArrayFailsAfterTheRowsBeforeIt)
{
    cx::ResultSet result(Reply(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["1","a"],"oops"]})"),
                         nullptr, 0, false);
    // Each row is checked only when it is reached, so the good first row reads normally and the
    // error comes from the next call that lands on the bad one.
    ASSERT_TRUE(result.next());
    EXPECT_EQ(result.getString(1), "a");
    try {
        result.next();
        FAIL() << "no error";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXInvalidResultChunkData");
    }
}

TEST(ResultSet, ColumnOutsideTheRowIsAnError)
{
    cx::ResultSet result(Reply(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["1","a"]]})"),
                         nullptr, 0, false);
    ASSERT_TRUE(result.next());
    // An index past the row's cells throws std::out_of_range rather than an incident.
    EXPECT_THROW(result.getString(2), std::out_of_range);
}

TEST(ResultSet, SessionParametersOfTheReply)
{
    // An empty reply gives the defaults: a memory limit of 1610612736 bytes (1536 MiB) and the
    // formats listed.
    cx::ResultSet defaults(Reply("{}"), nullptr, 0, false);
    EXPECT_EQ(defaults.memoryLimit(), 1610612736u);
    EXPECT_EQ(defaults.getTimestampOutputFormat(), "DY, DD MON YYYY HH24:MI:SS TZHTZM");
    EXPECT_EQ(defaults.getDateOutputFormat(), "YYYY-MM-DD");
    EXPECT_EQ(defaults.getBinaryOutputFormat(), "HEX");
    EXPECT_TRUE(defaults.honorClientTimeZoneForNtz());

    cx::ResultSet given(Reply(R"({"parameters":[{"name":"CLIENT_MEMORY_LIMIT","value":4096},
        {"name":"TIMESTAMP_NTZ_OUTPUT_FORMAT","value":"YYYY"},{"name":"BINARY_OUTPUT_FORMAT","value":"BASE64"},
        {"name":"CLIENT_HONOR_CLIENT_TZ_FOR_TIMESTAMP_NTZ","value":false},
        {"name":"ODBC_USE_BULK_FETCHING","value":true},{"name":"ODBC_TREAT_DECIMAL_AS_INT","value":true}],
        "rowtype":[{"type":"fixed","precision":10}]})"),
                        nullptr, 0, false);
    // CLIENT_MEMORY_LIMIT is given in MiB: 4096 << 20 is 4294967296 bytes.
    EXPECT_EQ(given.memoryLimit(), 4096ull << 20);
    EXPECT_EQ(given.getTimestampNtzOutputFormat(), "YYYY");
    // Setting only the NTZ format leaves the LTZ one empty; the NTZ value is not copied into it.
    EXPECT_EQ(given.getTimestampLtzOutputFormat(), "");
    EXPECT_EQ(given.getBinaryOutputFormat(), "BASE64");
    EXPECT_FALSE(given.honorClientTimeZoneForNtz());
    EXPECT_TRUE(given.useBulkFetching());
    // The reply's ODBC_TREAT_DECIMAL_AS_INT takes effect before the columns are derived, so a
    // precision-10 fixed column with no scale becomes BIGINT.
    EXPECT_EQ(given.columns().at(0).typeName, "BIGINT");
}

TEST(ResultSet, DescribeOnlyDownloadsNothing)
{
    // With the last constructor argument true, the chunks are not fetched: there is no downloader,
    // no header lines and one prefetch thread, though the result version is still read.
    cx::ResultSet result(Reply(R"({"chunks":[{"url":"https://127.0.0.1:1/c","rowCount":1,"uncompressedSize":9}],
        "version":3,"chunkHeaders":{"a":"1"}})"),
                         nullptr, 0, true);
    EXPECT_FALSE(result.hasDownloader());
    EXPECT_TRUE(result.chunkHeaderLines().empty());
    EXPECT_EQ(result.prefetchThreads(), 1u);
    EXPECT_EQ(result.resultVersion(), 3);
    EXPECT_FALSE(result.next());
}

struct ThreadCase {
    unsigned hardware;
    const char* parameters;
    uint32_t threads;
};

std::ostream& operator<<(std::ostream& out, const ThreadCase& c)
{
    return out << c.hardware << " hardware threads, parameters " << c.parameters;
}

class PrefetchThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(PrefetchThreads, FollowTheHardwareAndTheReply)
{
    FakeSession session;
    // Only the hardware thread count varies per case; the reply's parameters decide whether it is
    // used and how.
    session.settings.hardwareThreads = GetParam().hardware;
    // The chunk URL is never fetched: the result set is destroyed at once, which ends the download.
    cx::ResultSet result(Reply(std::string(R"({"chunks":[{"url":"https://127.0.0.1:1/c","rowCount":1,"uncompressedSize":9}],
        "chunkHeaders":{"a":"1","b":"2"},"parameters":)") + GetParam().parameters + "}"),
                         &session, 0, false);
    EXPECT_EQ(result.prefetchThreads(), GetParam().threads);
    // Each chunk header becomes one name:value line, with no space, in the order shown.
    EXPECT_EQ(result.chunkHeaderLines(), (cx::HeaderLines{"a:1", "b:2"}));
}

// Turns on the streaming parser, which is needed for the hardware count to matter. PARSER2_THREE
// also asks for three threads.
const char* PARSER2 = R"([{"name":"ODBC_USE_NEW_JSON_PARSER2","value":true}])";
const char* PARSER2_THREE = R"([{"name":"ODBC_USE_NEW_JSON_PARSER2","value":true},{"name":"CLIENT_PREFETCH_THREADS","value":3}])";

// Without the streaming parser one thread is used, even with 16 hardware threads. With it, 0, 2, 5
// and 8 hardware threads give 1, 2, 2 and 4, and an explicit CLIENT_PREFETCH_THREADS of 3 wins
// over 16.
INSTANTIATE_TEST_SUITE_P(Table, PrefetchThreads,
                         ::testing::Values(ThreadCase{0, PARSER2, 1}, ThreadCase{2, PARSER2, 2},
                                           ThreadCase{8, PARSER2, 4}, ThreadCase{16, PARSER2_THREE, 3},
                                           ThreadCase{5, PARSER2, 2}, ThreadCase{16, "[]", 1}));

TEST(ResultSet, BulkSegmentsOverJsonRows)
{
    // Inline rows of one text column: a null, two booleans and a word, then thirty numbered rows.
    std::string rowset = R"([[null],[true],[false],["abc"])";
    for (int i = 0; i < 30; ++i)
        rowset += ",[\"" + std::to_string(i) + "\"]";
    rowset += "]";
    cx::ResultSet result(Reply(R"({"rowtype":[{"type":"text"}],"rowset":)" + rowset + "}"),
                         nullptr, 0, false);
    ASSERT_TRUE(result.next());
    // The bulk count starts at the current row and is capped by the request: 4 of the 34 rows.
    EXPECT_EQ(result.getBulkRowCount(4), 4u);
    cx::ColumnSegmentPtr segment = result.getColumnSegmentForBulk(0, 4);
    ASSERT_EQ(segment->layout, Simba::Support::SEGMENT_LAYOUT_POINTER_LENGTH);
    ASSERT_EQ(segment->rows, 4u);
    const auto* cells = reinterpret_cast<const Simba::Support::PointerLengthSegment*>(segment.get())->values;
    // In pointer-and-length segments a NULL has no data pointer and the CELL_NULL length; JSON
    // booleans come out as 1 and 0.
    EXPECT_EQ(cells[0].data, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(cells[0].length), Simba::Support::CELL_NULL);
    EXPECT_EQ(std::string(static_cast<const char*>(cells[1].data), cells[1].length), "1");
    EXPECT_EQ(std::string(static_cast<const char*>(cells[2].data), cells[2].length), "0");
    EXPECT_EQ(std::string(static_cast<const char*>(cells[3].data), cells[3].length), "abc");
    // skipRows(3) moves from row 0 to row 3, the last row of the four-row bulk, so next lands on
    // the first numbered row.
    result.skipRows(3);
    ASSERT_TRUE(result.next());
    EXPECT_EQ(result.getString(0), "0");
    // From row 4, 30 rows remain including the current one, which is fewer than the 100 asked for.
    EXPECT_EQ(result.getBulkRowCount(100), 30u);
    // Skipping 29 rows lands on the last row, whose value is 29, and leaves nothing for next.
    result.skipRows(29);
    EXPECT_EQ(result.getString(0), "29");
    EXPECT_FALSE(result.next());
}

class ResultSetChunks : public ::testing::Test {
protected:
    // Gives the emulator a result layout and returns the data member of its reply, which carries
    // the chunk URLs the emulator serves.
    cx::SharedJsonValue Register(const std::string& layout)
    {
        return cx::SharedJsonValue(cxtest::ParseJson(m_emulator.control("POST", "results", layout))).member("data");
    }

    // Points the fake session at the emulator's CA bundle and sets 8 hardware threads, which with
    // the streaming parser gives 4 prefetch threads.
    FakeSession* Session()
    {
        m_session.settings.caBundlePath = m_emulator.caFile();
        m_session.settings.httpTimeout = 10;
        m_session.settings.networkTimeout = 10;
        m_session.settings.hardwareThreads = 8;
        return &m_session;
    }

    cxtest::Emulator m_emulator;
    FakeSession m_session;
};

TEST_F(ResultSetChunks, InlineRowsThenChunksInOrderWithEmptyChunksBetween)
{
    const cx::SharedJsonValue data = Register(
        std::string("{") + TWO_COLUMNS +
        R"(,"rowset":[["0","i"]],"chunks":[[["1",null]],[],[["2","b"],["3",""]],[],[]],
        "parameters":[{"name":"ODBC_USE_NEW_JSON_PARSER2","value":true}]})");
    // Empty chunks in the middle and at the end are skipped without ending the result early.
    cx::ResultSet result(data, Session(), 10, false);
    EXPECT_EQ(result.prefetchThreads(), 4u);
    EXPECT_EQ(ReadAll(result, 2), (Rows{{"0", "i"}, {"1", NUL}, {"2", "b"}, {"3", ""}}));
    EXPECT_FALSE(result.next());
}

TEST_F(ResultSetChunks, ManyChunksWithOneThread)
{
    Rows expected;
    picojson::array rows;
    for (int i = 0; i < 250; ++i) {
        expected.push_back({std::to_string(i), "t" + std::to_string(i)});
        rows.emplace_back(picojson::array{picojson::value(expected.back()[0]), picojson::value(expected.back()[1])});
    }
    // 250 rows are split into inline rows and many chunks. Without the parser parameter one thread
    // fetches them all, and they still arrive in order.
    const cx::SharedJsonValue data = Register(std::string("{") + TWO_COLUMNS + R"(,"rows":)" +
                                              picojson::value(rows).serialize() +
                                              R"(,"inline_rows":20,"chunk_rows":13})");
    cx::ResultSet result(data, Session(), 0, false);
    EXPECT_EQ(result.prefetchThreads(), 1u);
    EXPECT_EQ(ReadAll(result, 2), expected);
}

TEST_F(ResultSetChunks, OffsetSegmentsOverADownloadedChunk)
{
    const cx::SharedJsonValue data =
        Register(std::string("{") + TWO_COLUMNS + R"(,"chunks":[[["1","x"],["2",null],["3","zz"]]],
            "parameters":[{"name":"ODBC_USE_NEW_JSON_PARSER2","value":true}]})");
    cx::ResultSet result(data, Session(), 0, false);
    ASSERT_TRUE(result.next());
    // All three rows come from one downloaded chunk, so a bulk of up to 10 holds 3.
    ASSERT_EQ(result.getBulkRowCount(10), 3u);
    cx::ColumnSegmentPtr segment = result.getColumnSegmentForBulk(1, 3);
    // Rows from a chunk read by the streaming parser give an offset segment instead of pointers.
    // Each cell is an offset and length into shared text, and a length of -1 marks NULL.
    ASSERT_EQ(segment->layout, Simba::Support::SEGMENT_LAYOUT_CUSTOM_FIRST);
    ASSERT_EQ(segment->rows, 3u);
    const auto* offsets = reinterpret_cast<const cx::OffsetColumnSegment*>(segment.get());
    EXPECT_EQ(std::string(offsets->text + offsets->cells[0].offset, offsets->cells[0].length), "x");
    EXPECT_EQ(offsets->cells[1].length, -1);
    EXPECT_EQ(std::string(offsets->text + offsets->cells[2].offset, offsets->cells[2].length), "zz");
    // From row 0, skipping 2 rows reaches the last row, whose first column is 3.
    result.skipRows(2);
    EXPECT_EQ(result.getString(0), "3");
    EXPECT_FALSE(result.next());
}

TEST_F(ResultSetChunks, WorkerErrorReachesTheReader)
{
    const cx::SharedJsonValue data =
        Register(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["0","a"]],"chunks":[[["1","x"]]]})");
    const std::string& url = cx::json::get<std::string>(
        cx::json::get(cx::json::get(cx::json::get(*data, "chunks"), size_t(0)), "url"));
    // The fault path is the part of the URL from /chunks/ up to the query string, so every fetch
    // of that chunk answers 404.
    m_emulator.faults(url.substr(url.find("/chunks/"), url.find('?') - url.find("/chunks/")),
                      R"([{"status":404,"times":-1}])");
    cx::ResultSet result(data, Session(), 0, false);
    // The inline row needs no download, so it reads normally. The worker's failure then reaches
    // next as an ErrorException, not a CXIncident.
    ASSERT_TRUE(result.next());
    try {
        result.next();
        FAIL() << "no error";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey(), simba_wstring("CXResultDownloadWorkerError"));
    }
}

// Every cell of a result read row by row and through one-row bulk segments, in one text form:
// the two must agree, and both parse paths must give the same.
Rows ReadRowsAndSegments(cx::ResultSet& result, uint32_t columns)
{
    Rows rows;
    while (result.next()) {
        std::vector<std::string> row;
        for (uint32_t c = 0; c < columns; ++c) {
            const std::string byRow = result.isNull(c) ? NUL : result.getString(c);
            // A one-row segment at the current row, so its single cell must match what the row
            // getters returned.
            cx::ColumnSegmentPtr segment = result.getColumnSegmentForBulk(c, 1);
            std::string bySegment;
            if (segment->layout == Simba::Support::SEGMENT_LAYOUT_POINTER_LENGTH) {
                const auto& cell = reinterpret_cast<const Simba::Support::PointerLengthSegment*>(segment.get())->values[0];
                bySegment = cell.data ? std::string(static_cast<const char*>(cell.data), cell.length) : NUL;
            } else {
                const auto* offsets = reinterpret_cast<const cx::OffsetColumnSegment*>(segment.get());
                // Offset segments mark NULL with a negative length; pointer segments mark it with
                // a null data pointer.
                bySegment = offsets->cells[0].length < 0
                                ? NUL
                                : std::string(offsets->text + offsets->cells[0].offset, offsets->cells[0].length);
            }
            EXPECT_EQ(byRow, bySegment) << "row " << rows.size() << " column " << c;
            row.push_back(byRow);
        }
        rows.push_back(row);
    }
    return rows;
}

TEST_F(ResultSetChunks, StreamedAndWholeBodyChunksGiveTheSameCells)
{
    // Escapes of every kind, a surrogate pair, text beyond ASCII, empty strings beside NULLs,
    // and a chunk of no rows between the others.
    const std::string cells = R"([["a\"b\\c","\u00e9\u4e2d\ud83d\ude00"],["",null],[null,""],)"
                              R"(["tab\tnew\nline\/","\b\f\r"]])";
    // The same chunks are read once with the streaming parser and once with the whole-body parser.
    // The gzip list marks only the last chunk as compressed.
    for (bool streaming : {true, false}) {
        const std::string parameters = std::string(R"([{"name":"ODBC_USE_NEW_JSON_PARSER2","value":)") +
                                       (streaming ? "true" : "false") + "}]";
        const cx::SharedJsonValue data =
            Register(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["0","inline"]],"chunks":[)" + cells +
                     R"(,[],[["9",null],["10","x y"]]],"gzip":[false,false,true],"parameters":)" + parameters + "}");
        cx::ResultSet result(data, Session(), 0, false);
        // usesParser2 follows the reply parameter, so each pass really uses the parser it names.
        EXPECT_EQ(result.usesParser2(), streaming);
        EXPECT_EQ(ReadRowsAndSegments(result, 2),
                  (Rows{{"0", "inline"},
                        {"a\"b\\c", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
                        {"", NUL},
                        {NUL, ""},
                        {"tab\tnew\nline/", "\b\f\r"},
                        {"9", NUL},
                        {"10", "x y"}}))
            << (streaming ? "streamed" : "parsed whole");
    }
}

TEST(ResultSetSession, CurrentObjectsAndParametersReachTheSession)
{
    FakeSession session;
    // The incident throttle is process-wide, so it is enabled here and again at the end to leave
    // other tests unaffected.
    cx::IncidentThrottle::getInstance().setDisabled(false);
    cx::ResultSet result(Reply(R"({"finalDatabaseName":"D","finalSchemaName":"S","finalWarehouseName":"W",
        "finalRoleName":"R","parameters":[{"name":"AUTOCOMMIT","value":false},
        {"name":"CLIENT_DISABLE_INCIDENTS","value":true},{"name":"DATE_OUTPUT_FORMAT","value":"DD/MM/YYYY"}]})"),
                         &session, 0, false);
    // There is one update with all four final names, and the reply's parameters are handed over
    // once, split into booleans and texts.
    EXPECT_EQ(session.currentObjects, (std::vector<std::vector<std::string>>{{"D", "S", "W", "R"}}));
    ASSERT_EQ(session.applied.size(), 1u);
    EXPECT_EQ(session.applied[0].booleans.at("AUTOCOMMIT"), false);
    EXPECT_EQ(session.applied[0].texts.at("DATE_OUTPUT_FORMAT"), "DD/MM/YYYY");
    // DATE_OUTPUT_FORMAT is also read by the result set itself, not only passed on to the session.
    EXPECT_EQ(result.getDateOutputFormat(), "DD/MM/YYYY");
    EXPECT_TRUE(cx::IncidentThrottle::getInstance().isDisabled());

    // A reply without names clears them; one without the incident switch leaves it alone.
    FakeSession second;
    cx::ResultSet bare(Reply("{}"), &second, 0, false);
    // Absent names arrive as four empty strings, so the session's current objects are cleared.
    EXPECT_EQ(second.currentObjects, (std::vector<std::vector<std::string>>{{"", "", "", ""}}));
    EXPECT_TRUE(cx::IncidentThrottle::getInstance().isDisabled());
    cx::IncidentThrottle::getInstance().setDisabled(false);
}

TEST(ResultSetSession, IncidentsAreReportedWithTheSessionAndThrownOn)
{
    FakeSession session;
    // While the result is made: a customer key that is no text.
    EXPECT_THROW(cx::ResultSet(Reply(R"({"qrmk":5})"), &session, 0, false), cx::CXIncident);
    ASSERT_EQ(session.reported.size(), 1u);
    EXPECT_EQ(session.reported[0], "CXAssertionFailure: json_type_mismatch");

    // While it is read: a row that is no array, after the row before it.
    cx::ResultSet result(Reply(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["1","a"],"oops"]})"), &session, 0,
                         false);
    ASSERT_TRUE(result.next());
    // The check made when a row is reached also reports through the session before throwing, with
    // its own message parameter.
    EXPECT_THROW(result.next(), cx::CXIncident);
    ASSERT_EQ(session.reported.size(), 2u);
    EXPECT_EQ(session.reported[1], "CXInvalidResultChunkData: row not an array");

    // An index outside the row is the caller's fault, not an incident.
    cx::ResultSet other(Reply(std::string("{") + TWO_COLUMNS + R"(,"rowset":[["1","a"]]})"), &session, 0, false);
    ASSERT_TRUE(other.next());
    EXPECT_THROW(other.getString(2), std::out_of_range);
    // The count stays at 2, so the out-of-range index was not reported.
    EXPECT_EQ(session.reported.size(), 2u);
}

} // namespace

namespace {

TEST(ConnectionQueryReply, AResultSetHandsTheReplysParametersAndFinalObjectsToTheSession)
{
    // A real Connection built from password settings; connect is never called in this test.
    cx::Connection session(cxtest::PasswordSettings());
    session.updateCurrentObjects("DB", "S", "WH", "R");
    cx::ResultSet first(cx::SharedJsonValue(cxtest::ParseJson(R"({"parameters": [{"name": "AUTOCOMMIT", "value": false}],
        "finalDatabaseName": "D2", "finalSchemaName": "S2", "finalWarehouseName": "W2", "finalRoleName": "R2"})")),
                        &session, 0, false);
    // The reply's AUTOCOMMIT parameter reaches the connection's own setting.
    EXPECT_FALSE(session.autocommit());
    const auto objects = session.getCurrentObjects();
    EXPECT_EQ(objects.database + objects.schema + objects.warehouse + objects.role, "D2S2W2R2");
    // A reply with only a database name changes the database, and the autocommit parameter it
    // leaves out keeps its last value.
    cx::ResultSet second(cx::SharedJsonValue(cxtest::ParseJson(R"({"finalDatabaseName": "D3"})")), &session, 0, false);
    EXPECT_FALSE(session.autocommit()) << "a reply without the parameter leaves it";
    EXPECT_EQ(session.getCurrentObjects().database, "D3");
}

} // namespace
