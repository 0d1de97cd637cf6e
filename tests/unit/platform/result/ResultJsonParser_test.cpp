/*
 * Checks the incremental chunk-text parser, which turns the rows of a chunk without its outer
 * brackets into per-column cell references over one byte buffer. Each parse runs startParsing,
 * then continueParsing for any number of pieces, then endParsing, after which moveColumnRef and
 * moveColumnData hand over the result. The tests cut texts at every byte position and compare
 * against whole parses and against picojson. They also check that the lenient mode reads bare and
 * empty cells, while the strict mode accepts only what a JSON reader reads as strings or nulls.
 * Malformed text, text beyond the declared size, and calls in the wrong order each raise a
 * distinct error.
 */
#include "Platform/result/ResultJsonParser.h"

#include "Platform/support/CXIncident.h"

#include <gtest/gtest.h>
#include <picojson.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Cell = std::optional<std::string>;
using Table = std::vector<std::vector<Cell>>; // [column][row]

// The message key of the error raised and its only parameter, as text.
struct Failure {
    std::string key;
    std::string message;
};

// Can only run after endParsing, since the moves assert while parsing is active. A negative length
// becomes an empty Cell, which is how nulls are told apart from empty strings.
Table takeTable(cx::ResultJsonParser2& parser)
{
    const std::vector<cx::ColumnCells> columns = parser.moveColumnRef();
    const std::unique_ptr<char[]> text = parser.moveColumnData();
    Table table;
    for (const cx::ColumnCells& column : columns) {
        std::vector<Cell> cells;
        for (const cx::CellRef& ref : column)
            cells.push_back(ref.length < 0 ? Cell() : Cell(std::string(text.get() + ref.offset, ref.length)));
        table.push_back(cells);
    }
    return table;
}

/// Parses `text` fed in pieces that end at the given cut positions.
Table parseCut(const std::string& text, uint32_t rows, int32_t columns, const std::vector<size_t>& cuts,
               bool strict = false)
{
    cx::ResultJsonParser2 parser;
    // The declared size is the full text length, so the buffer is sized exactly for this text.
    parser.startParsing(rows, columns, static_cast<int32_t>(text.size()), strict);
    size_t from = 0;
    // Cuts are absolute, ascending positions. {3,7} on a 10-byte text feeds pieces of 3, 4 and 3
    // bytes, and a cut equal to the previous one feeds an empty piece.
    for (size_t cut : cuts) {
        parser.continueParsing(cx::StringView(text.data() + from, static_cast<uint32_t>(cut - from)));
        from = cut;
    }
    // The remainder is always fed, even when it is empty.
    parser.continueParsing(cx::StringView(text.data() + from, static_cast<uint32_t>(text.size() - from)));
    parser.endParsing();
    return takeTable(parser);
}

Table parseWhole(const std::string& text, uint32_t rows, int32_t columns) { return parseCut(text, rows, columns, {}); }

// A negative size means the text's own length. A smaller size lets a test declare less than it
// feeds. Returns nullopt when the parse succeeds.
std::optional<Failure> parseFailure(const std::string& text, uint32_t rows, int32_t columns, int32_t size = -1,
                                    bool strict = false)
{
    cx::ResultJsonParser2 parser;
    try {
        parser.startParsing(rows, columns, size < 0 ? static_cast<int32_t>(text.size()) : size, strict);
        parser.continueParsing(cx::StringView(text));
        parser.endParsing();
    } catch (const Simba::Support::ErrorException& e) {
        EXPECT_EQ(e.GetParameters().size(), 1u);
        return Failure{e.GetMessageKey().GetAsUTF8(), e.GetParameters().at(0).GetAsUTF8()};
    }
    return std::nullopt;
}

struct Chunk {
    std::string text;
    uint32_t rows;
    int32_t columns;
};

// Each entry is chunk text, rows and columns. The texts mix escapes, CR LF, spaces around cells,
// and bare nul and nulls.
const Chunk kChunks[] = {
    {"[null],[\"\"]", 2, 1},
    {"[\"a\",\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"]", 1, 2},
    {"[\"\\u00e9\\ud83d\\ude00\\u0041\"]", 1, 1},
    {"[\"x\\ud83d\\ude00\\u00e9y\\n\\u4e2d\",\"q\",null],\r\n [ \"\" , null ,\t\"null\" ]", 2, 3},
    {" [\"1\",\"2\"] ,\n[\"3\",\"4\"]\n", 2, 2},
    {"[\"\\u0000\",nul,nulls,\"\\uD834\\uDD1E\"]", 1, 4},
};

} // namespace

TEST(ResultJsonParser, NullEmptyAndQuotedNullAreDistinct)
{
    // Six columns: a trailing comma leaves a null last cell, and the bare words nul and nulls read
    // as text in lenient mode.
    const Table t = parseWhole("[null,\"\",\"null\",nul,nulls,]", 1, 6);
    const std::vector<Cell> expected = {Cell(), Cell(""), Cell("null"), Cell("nul"), Cell("nulls"), Cell()};
    for (size_t c = 0; c < expected.size(); ++c)
        EXPECT_EQ(t[c][0], expected[c]) << "column " << c;

    const Table firstEmpty = parseWhole("[,\"b\"]", 1, 2);
    EXPECT_EQ(firstEmpty[0][0], Cell());
    EXPECT_EQ(firstEmpty[1][0], Cell("b"));
    // An empty row in a one-column chunk gives a single null cell.
    EXPECT_EQ(parseWhole("[]", 1, 1)[0][0], Cell());
}

TEST(ResultJsonParser, DecodesEscapesToBytes)
{
    const Table t = parseWhole(kChunks[1].text, 1, 2);
    EXPECT_EQ(t[1][0], Cell(std::string("\"/\\\b\f\n\r\t")));
    const Table u = parseWhole(kChunks[2].text, 1, 1);
    // Escaped code points come out as UTF-8, and a surrogate pair joins into one four-byte
    // sequence.
    EXPECT_EQ(u[0][0], Cell(std::string("\xC3\xA9\xF0\x9F\x98\x80" "A")));
    const Table z = parseWhole(kChunks[5].text, 1, 4);
    EXPECT_EQ(z[0][0], Cell(std::string(1, '\0')));
    EXPECT_EQ(z[3][0], Cell(std::string("\xF0\x9D\x84\x9E")));
}

TEST(ResultJsonParser, EveryWayOfCuttingAChunkGivesTheSameCells)
{
    for (const Chunk& chunk : kChunks) {
        const Table whole = parseWhole(chunk.text, chunk.rows, chunk.columns);
        for (size_t cut = 0; cut <= chunk.text.size(); ++cut)
            EXPECT_EQ(parseCut(chunk.text, chunk.rows, chunk.columns, {cut}), whole) << chunk.text << " cut " << cut;
        // Every pair of cut positions is tried, which means quadratic work per chunk. ASSERT stops
        // at the first mismatch instead of reporting hundreds of them.
        for (size_t first = 0; first <= chunk.text.size(); ++first)
            for (size_t second = first; second <= chunk.text.size(); ++second)
                ASSERT_EQ(parseCut(chunk.text, chunk.rows, chunk.columns, {first, second}), whole)
                    << chunk.text << " cuts " << first << "," << second;
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < chunk.text.size(); ++i)
            everyByte.push_back(i);
        EXPECT_EQ(parseCut(chunk.text, chunk.rows, chunk.columns, everyByte), whole) << chunk.text;
    }
}

TEST(ResultJsonParser, AgreesWithAGeneralJsonParserOnGeneratedChunks)
{
    // A fixed seed makes every run generate the same chunks.
    std::mt19937 random(20261215);
    // The pieces include a raw control byte, multi-byte UTF-8, and JSON syntax characters inside
    // strings, which serialize has to escape.
    const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\x01", "\xC3\xA9",
                                             "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "null", ",", "]", "["};
    for (int round = 0; round < 200; ++round) {
        const int columns = 1 + static_cast<int>(random() % 4);
        const int rows = static_cast<int>(random() % 5);
        picojson::array all;
        for (int r = 0; r < rows; ++r) {
            picojson::array row;
            for (int c = 0; c < columns; ++c) {
                if (random() % 5 == 0) {
                    row.emplace_back();
                    continue;
                }
                std::string s;
                for (int n = static_cast<int>(random() % 6); n > 0; --n)
                    s += pieces[random() % pieces.size()];
                row.emplace_back(s);
            }
            all.emplace_back(row);
        }
        std::string text = picojson::value(all).serialize();
        // With zero rows, "[]" becomes the empty text, which is how a chunk without rows looks.
        text = text.substr(1, text.size() - 2); // a chunk has no enclosing brackets
        // About one position in three becomes a cut.
        std::vector<size_t> cuts;
        for (size_t i = 1; i < text.size(); ++i)
            if (random() % 3 == 0)
                cuts.push_back(i);
        const Table t = parseCut(text, static_cast<uint32_t>(rows), columns, cuts);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const picojson::value& v = all[r].get<picojson::array>()[c];
                const Cell expected = v.is<picojson::null>() ? Cell() : Cell(v.get<std::string>());
                ASSERT_EQ(t[c][r], expected) << text;
            }
    }
}

TEST(ResultJsonParser, MalformedTextGivesTheFormatError)
{
    struct Case {
        std::string text;
        uint32_t rows;
        int32_t columns;
        std::string message;
    };
    const Case cases[] = {
        {"x", 1, 1, "encountered unexpected character 0x78 between rows"},
        {"[\"a\"]x", 1, 1, "encountered unexpected character 0x78 after array"},
        {"[\"a\"\"b\"]", 1, 2, "encountered unexpected character 0x22 between columns"},
        {"[\"a\"]\xC3", 1, 1, "encountered unexpected character 0xffffffc3 after array"},
        {"[\"\\x\"]", 1, 1, "encountered unexpected escape character 0x78"},
        {"[\"\\ud83dabcdefgh\"]", 1, 1, "invalid escaped unicode character"},
        {"[\"\\ude00abcdefgh\"]", 1, 1, "invalid escaped unicode character"},
        {"[\"\\u12g4abcdefgh\"]", 1, 1, "invalid escaped unicode character"},
        {"[\"\\ud83d\"]", 1, 1, "invalid escaped unicode character"},
        {"[\"\\u12\"]", 1, 1, "invalid escaped unicode character"},
        {"[\"\\u12", 1, 1, "Chunk is truncated!"},
        {"[\"a\",\"b\",\"c\",\"d\"]", 1, 3, "Too many columns!"},
        {"[\"a\"],", 1, 1, "Chunk is truncated!"},
        {"[\"a\"],[\"b", 1, 1, "Missing rows"},
        {"[\"a\"],[\"b\"]", 1, 1, "Missing rows"},
        {"[\"a", 1, 1, "Chunk is truncated!"},
        {"[]", 1, 2, "Missing rows"},
        // A short row would shift every later cell into the wrong row of its column.
        {"[\"a\"],[\"b\",\"c\"],[\"d\",\"e\"]", 2, 2, "Missing rows"},
        {"[\"a\"", 1, 1, "Chunk is truncated!"},
        {"[\"a\",", 1, 1, "Too many columns!"},
    };
    for (const Case& c : cases) {
        const std::optional<Failure> failure = parseFailure(c.text, c.rows, c.columns);
        ASSERT_TRUE(failure.has_value()) << c.text;
        EXPECT_EQ(failure->key, "CXResultJsonParser2Failed") << c.text;
        EXPECT_EQ(failure->message, c.message) << c.text;
    }
}

// What the lenient parse reads as text or NULL, a JSON reader refuses or reads as other values:
// the strict parse refuses it, and cuts change nothing.
TEST(ResultJsonParser, StrictParsingRefusesWhatAJsonReaderReadsOtherwise)
{
    // Each entry parses leniently without error, and strict parsing must refuse it at every cut
    // position.
    const Chunk lenientOnly[] = {
        {"[,\"b\"]", 1, 2},         {"[\"a\",]", 1, 2},     {"[]", 1, 1},
        {"[nul]", 1, 1},            {"[nulls]", 1, 1},      {"[true]", 1, 1},
        {"[12.5]", 1, 1},           {"[\"a\tb\"]", 1, 1},   {"[\"a\nb\"]", 1, 1},
        {"[\"\x01\"]", 1, 1},        {"[\"\x1f\"]", 1, 1},    {"[\"0123456789abcdef\x02\"]", 1, 1},
    };
    for (const Chunk& chunk : lenientOnly) {
        EXPECT_FALSE(parseFailure(chunk.text, chunk.rows, chunk.columns).has_value()) << chunk.text;
        for (size_t cut = 0; cut <= chunk.text.size(); ++cut) {
            bool refused = false;
            try {
                parseCut(chunk.text, chunk.rows, chunk.columns, {cut}, true);
            } catch (const Simba::Support::ErrorException& e) {
                refused = e.GetMessageKey() == simba_wstring("CXResultJsonParser2Failed");
            }
            EXPECT_TRUE(refused) << chunk.text << " cut " << cut;
        }
    }
    // Bytes from 0x80 up are text, not control characters; escaped controls are fine.
    for (const Chunk& chunk : kChunks) {
        // Chunk 5 holds the bare words nul and nulls, which strict parsing refuses.
        if (chunk.text.find("nul,") != std::string::npos)
            continue; // bare values other than null
        EXPECT_EQ(parseCut(chunk.text, chunk.rows, chunk.columns, {}, true), parseWhole(chunk.text, chunk.rows, chunk.columns))
            << chunk.text;
    }
    // 0x7f and 0xff are taken as text in strict mode.
    EXPECT_EQ(parseCut("[\"\xC3\xA9\x7f\xff\",null]", 1, 2, {}, true)[0][0], Cell("\xC3\xA9\x7f\xff"));
}

// Whatever the text, the strict parse either gives exactly the cells of a JSON reader's rows
// (each of the declared width, every cell a string or null) or refuses it.
TEST(ResultJsonParser, StrictParsingAgreesWithAJsonReaderOrRefuses)
{
    std::mt19937 random(20261216);
    const std::vector<std::string> pieces = {"a", " ", "\\\"", "\\\\", "\\n", "\\u00e9", "\\ud83d\\ude00",
                                             "\xC3\xA9", "\x01", "\t", "\n", "0123456789abcdefXYZ"};
    // The empty entry yields an empty cell, and " null " puts spaces around a bare null.
    const std::vector<std::string> bare = {"null", "true", "12", "nul", "", " null "};
    for (int round = 0; round < 2000; ++round) {
        const int columns = 1 + static_cast<int>(random() % 3);
        const int rows = static_cast<int>(random() % 4);
        std::string text;
        for (int r = 0; r < rows; ++r) {
            if (r > 0)
                text += random() % 8 == 0 ? " ,\n" : ",";
            text += "[";
            // Mostly rows of the declared width, now and then one cell fewer or more.
            const int width = columns + (random() % 10 == 0 ? static_cast<int>(random() % 3) - 1 : 0);
            for (int c = 0; c < width; ++c) {
                if (c > 0)
                    text += ",";
                if (random() % 6 == 0) {
                    text += bare[random() % bare.size()];
                    continue;
                }
                text += "\"";
                for (int n = static_cast<int>(random() % 4); n > 0; --n)
                    text += pieces[random() % pieces.size()];
                text += "\"";
            }
            text += "]";
        }
        // One text in twenty ends with a stray comma or bracket.
        if (random() % 20 == 0)
            text += random() % 2 ? "," : "]";

        // Read whole: the reader itself would stop after the first complete value.
        const std::string enclosed = "[" + text + "]";
        picojson::value read;
        std::string error;
        // picojson returns where it stopped, so the text is readable only if it stopped at the
        // very end.
        const auto stop = picojson::parse(read, enclosed.begin(), enclosed.end(), &error);
        // Readable means: an array of exactly the declared rows, each row of the declared width,
        // and every cell a string or null.
        bool readable = error.empty() && stop == enclosed.end() && read.is<picojson::array>() &&
                        read.get<picojson::array>().size() == static_cast<size_t>(rows);
        for (size_t r = 0; readable && r < static_cast<size_t>(rows); ++r) {
            const picojson::value& rowValue = read.get<picojson::array>()[r];
            readable = rowValue.is<picojson::array>() && rowValue.get<picojson::array>().size() == static_cast<size_t>(columns);
            if (!readable)
                break;
            const picojson::array& row = rowValue.get<picojson::array>();
            for (const picojson::value& cell : row)
                readable = readable && (cell.is<picojson::null>() || cell.is<std::string>());
        }
        std::optional<Table> strict;
        try {
            strict = parseCut(text, static_cast<uint32_t>(rows), columns, {}, true);
        } catch (const Simba::Support::ErrorException&) {
        }
        // Strict parsing must succeed exactly when the reader found the text readable, and then
        // give the same cells.
        ASSERT_EQ(strict.has_value(), readable) << text;
        for (int r = 0; readable && r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const picojson::value& v = read.get<picojson::array>()[r].get<picojson::array>()[c];
                ASSERT_EQ((*strict)[c][r], v.is<picojson::null>() ? Cell() : Cell(v.get<std::string>())) << text;
            }
    }
}

TEST(ResultJsonParser, ChunksTheDeclaredSizesBarelyHoldAreAccepted)
{
    // One bare null is written before it is recognised; the buffer must have room for it.
    EXPECT_EQ(parseWhole("[null]", 1, 1)[0][0], Cell());
    EXPECT_EQ(parseWhole("[\"ab\"]", 1, 1)[0][0], Cell("ab"));
    // A chunk without rows is empty text, not a truncated one.
    EXPECT_TRUE(parseWhole("", 0, 3)[0].empty());
    EXPECT_TRUE(parseWhole(" \n", 0, 1)[0].empty());
}

TEST(ResultJsonParser, TextBeyondTheDeclaredSizeIsRefusedNotWritten)
{
    // The declared size of 20 is far below the 204 bytes fed. The refusal is an assertion failure,
    // not the format error.
    const std::optional<Failure> failure = parseFailure("[\"" + std::string(200, 'a') + "\"]", 1, 1, 20);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->key, "CXAssertionFailure");
    EXPECT_EQ(failure->message, "column chunk longer than expected");
}

TEST(ResultJsonParser, MisuseRaisesTheAssertion)
{
    // Returns the first parameter of the CXIncident raised, or "no assertion" when the action
    // completes.
    auto assertionOf = [](auto&& action) -> std::string {
        try {
            action();
        } catch (const cx::CXIncident& e) {
            return e.GetParameters().at(0).GetAsUTF8();
        }
        return "no assertion";
    };
    cx::ResultJsonParser2 parser;
    EXPECT_EQ(assertionOf([&] { parser.continueParsing(cx::StringView("[]")); }), "Json parser hasn't been initialized!");
    EXPECT_EQ(assertionOf([&] { parser.restartParsing(); }), "Json parser hasn't been initialized!");
    // Once parsing has started, a second start and both moves must assert.
    parser.startParsing(1, 1, 10);
    EXPECT_EQ(assertionOf([&] { parser.startParsing(1, 1, 10); }), "Json parser is already used!");
    EXPECT_EQ(assertionOf([&] { parser.moveColumnRef(); }), "Result Json parsing is active!");
    EXPECT_EQ(assertionOf([&] { parser.moveColumnData(); }), "Result Json parsing is active!");
}

TEST(ResultJsonParser, RestartForgetsWhatWasFedSoFar)
{
    cx::ResultJsonParser2 parser;
    const std::string text = "[\"abc\",null],[\"\\u00e9\",\"d\"]";
    parser.startParsing(2, 2, static_cast<int32_t>(text.size()));
    parser.continueParsing(cx::StringView(text.data(), 20)); // stops inside the escape
    // Restart keeps the rows, columns and size given to startParsing, and the whole text is then
    // fed again from its first byte.
    parser.restartParsing();
    parser.continueParsing(cx::StringView(text));
    parser.endParsing();
    const Table t = takeTable(parser);
    EXPECT_EQ(t, parseWhole(text, 2, 2));
    EXPECT_EQ(t[0][1], Cell("\xC3\xA9"));
}
