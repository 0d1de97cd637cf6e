// The test driver's command language: what each command parses into, and what is refused.
#include "TDCommand.h"

#include "Support/ErrorException.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

using namespace Simba::TestDriver;

// One expected parse. The table name is expected in lower case ("Types" parses to "types"), and a
// wait is expected in milliseconds.
struct Parsed {
    const char* text;
    CommandKind kind;
    const char* table;
    uint16_t parameters;
    uint64_t generatedRows;
    int64_t waitMilliseconds;
};

// Value-parameterized: IntoItsParts runs once for each entry of the instantiation below.
class CommandParses : public ::testing::TestWithParam<Parsed> {};

TEST_P(CommandParses, IntoItsParts)
{
    const Parsed& expected = GetParam();
    // ParseCommand throws ErrorException on text it refuses (see
    // MalformedCommandsAreSyntaxErrorsNamingTheSpot). Every text here is accepted.
    const Command command = ParseCommand(expected.text);
    EXPECT_EQ(command.kind, expected.kind);
    EXPECT_EQ(command.table, expected.table);
    EXPECT_EQ(command.parameterCount, expected.parameters);
    EXPECT_EQ(command.generatedRows, expected.generatedRows);
    EXPECT_EQ(command.waitMilliseconds, expected.waitMilliseconds);
}

// Spaces, newlines, keyword case and one trailing semicolon are accepted. "million" without a size
// means 1000000 rows, while an explicit 0 means none. Each ? counts as a parameter however it is
// spaced, so "(?,?, ? )" gives 3. "wait 0.25" is 250 milliseconds.
INSTANTIATE_TEST_SUITE_P(
    TDCommand, CommandParses,
    ::testing::Values(Parsed{"SELECT * FROM types", CommandKind::Select, "types", 0, 0, 0},
                      Parsed{"  select *\n from Types ; ", CommandKind::Select, "types", 0, 0, 0},
                      Parsed{"SELECT * FROM million", CommandKind::Select, "million", 0, 1000000, 0},
                      Parsed{"SELECT * FROM million 25", CommandKind::Select, "million", 0, 25, 0},
                      Parsed{"SELECT * FROM million 0", CommandKind::Select, "million", 0, 0, 0},
                      Parsed{"INSERT INTO t VALUES (?)", CommandKind::Insert, "t", 1, 0, 0},
                      Parsed{"insert into T2 values (?,?, ? )", CommandKind::Insert, "t2", 3, 0, 0},
                      Parsed{"DELETE FROM t", CommandKind::Delete, "t", 0, 0, 0},
                      Parsed{"WAIT 3", CommandKind::Wait, "", 0, 0, 3000},
                      Parsed{"wait 0.25", CommandKind::Wait, "", 0, 0, 250},
                      Parsed{"MULTI", CommandKind::Multi, "", 0, 0, 0}));

TEST(TDCommand, CreateTableTakesEachTypeWithItsSizesOrDefaults)
{
    // Mixes types with explicit sizes, with defaults, and with none, in a single statement.
    const Command command = ParseCommand(
        "CREATE TABLE t (a INTEGER, b VARCHAR(20), c VARCHAR, d NUMERIC(10, 3), e NUMERIC(7), f TIMESTAMP(3), "
        "g TIME, h WVARCHAR(5), i GUID, j VARBINARY(8), k LONGVARCHAR)");
    ASSERT_EQ(command.kind, CommandKind::CreateTable);
    struct Expected {
        const char* name;
        int16_t sqlType;
        uint32_t length;
        int16_t precision;
        int16_t scale;
    };
    // Defaults traced: VARCHAR without a length gets 255, NUMERIC(7) gets scale 0, LONGVARCHAR
    // gets 1u << 20 = 1048576, and TIMESTAMP(3) puts 3 in precision. Length stays 0 for types that
    // take none.
    const Expected expected[] = {
        {"a", SQL_INTEGER, 0, 0, 0},         {"b", SQL_VARCHAR, 20, 0, 0},   {"c", SQL_VARCHAR, 255, 0, 0},
        {"d", SQL_NUMERIC, 0, 10, 3},        {"e", SQL_NUMERIC, 0, 7, 0},    {"f", SQL_TYPE_TIMESTAMP, 0, 3, 0},
        {"g", SQL_TYPE_TIME, 0, 0, 0},       {"h", SQL_WVARCHAR, 5, 0, 0},   {"i", SQL_GUID, 0, 0, 0},
        {"j", SQL_VARBINARY, 8, 0, 0},       {"k", SQL_LONGVARCHAR, 1u << 20, 0, 0},
    };
    // ASSERT rather than EXPECT, so the loop below never indexes past the parsed columns.
    ASSERT_EQ(command.columns.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // Labels any failure inside this iteration with the column name.
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(command.columns[i].name, expected[i].name);
        EXPECT_EQ(command.columns[i].sqlType, expected[i].sqlType);
        EXPECT_EQ(command.columns[i].length, expected[i].length);
        EXPECT_EQ(command.columns[i].precision, expected[i].precision);
        EXPECT_EQ(command.columns[i].scale, expected[i].scale);
    }
}

TEST(TDCommand, MalformedCommandsAreSyntaxErrorsNamingTheSpot)
{
    // Each case is text and the spot the error must name. A keyword spot is reported in lower case
    // ("UPDATE" as "update"). Text that stops early names "end of text". NUMERIC(5, 6) names the
    // scale 6. VARCHAR(0) names the type, not the 0. A second statement after a semicolon names
    // its keyword.
    const std::pair<const char*, const char*> cases[] = {
        {"", "end of text"},
        {"UPDATE t", "update"},
        {"SELECT a FROM t", "a"},
        {"SELECT * FROM", "end of text"},
        {"SELECT * FROM types 5", "5"},               // only the generated table takes a size
        {"SELECT * FROM million 99999999999999999999", "99999999999999999999"},
        {"SELECT * FROM t extra", "extra"},
        {"INSERT INTO t VALUES ()", ")"},
        {"INSERT INTO t VALUES (?, 1)", "1"},
        {"CREATE TABLE t ()", ")"},
        {"CREATE TABLE t (a BLOB)", "blob"},
        {"CREATE TABLE t (a NUMERIC(40))", "40"},
        {"CREATE TABLE t (a NUMERIC(5, 6))", "6"},
        {"CREATE TABLE t (a VARCHAR(0))", "varchar"},
        {"CREATE TABLE t (a TIMESTAMP(10))", "10"},
        {"WAIT", "end of text"},
        {"WAIT forever", "forever"},
        {"WAIT 100000", "100000"},
        {"MULTI MULTI", "multi"},
        {"SELECT * FROM t; DELETE FROM t", "delete"},
    };
    for (const auto& [text, spot] : cases) {
        try {
            ParseCommand(text);
            ADD_FAILURE() << "parsed: " << text;
        } catch (const Simba::Support::ErrorException& error) {
            // Every refusal is SQL state 42000, with the spot as the first parameter and the whole
            // text as the second.
            EXPECT_EQ(error.GetSqlState(), "42000") << text;
            ASSERT_EQ(error.GetParameters().size(), 2u) << text;
            EXPECT_EQ(error.GetParameters()[0].GetAsUTF8(), spot) << text;
            EXPECT_EQ(error.GetParameters()[1].GetAsUTF8(), text);
        }
    }
}

} // namespace
