// The ODBC layer's escape processing (SQL_ATTR_NOSCAN off): escapes become plain SQL, every
// other character of the statement stays where it was.
#include "SqlEngine/OdbcEscapes.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Simba::SQLEngine::ProcessOdbcEscapes;

// Wraps the UTF-8 input in simba_wstring, runs escape processing and converts the result back to
// UTF-8, so the cases can compare plain std::string values.
std::string Processed(const std::string& sql)
{
    return ProcessOdbcEscapes(simba_wstring(sql)).GetAsUTF8();
}

// Returns the SQLSTATE of the ErrorException thrown by processing, or "no error" when processing
// succeeds. An input that is wrongly accepted therefore also fails the state comparison.
std::string StateOf(const std::string& sql)
{
    try {
        Processed(sql);
    } catch (const Simba::Support::ErrorException& error) {
        return error.GetSqlState();
    }
    return "no error";
}

// Each escape is replaced by its SQL form. {fn ...} keeps only the call, whatever the case of fn,
// and nested escapes are unwrapped from the inside. CONVERT becomes CAST with the SQL_ prefix
// removed from the type. Date and time escapes gain a DATE, TIME or TIMESTAMP keyword. The oj,
// call, escape and interval escapes lose their braces.
TEST(OdbcEscapes, EachEscapeBecomesPlainSql)
{
    struct Case {
        const char* sql;
        const char* processed;
    };
    // A null processed value means the statement must come back unchanged; the loop substitutes
    // the input in that case. The type mappings shown include SQL_BIT to BOOLEAN, sql_wvarchar to
    // VARCHAR and SQL_INTERVAL_DAY_TO_SECOND to INTERVAL DAY TO SECOND. A type already without the
    // prefix, such as VARCHAR, passes through.
    const Case cases[] = {
        {"SELECT {fn UCASE(name)} FROM t", "SELECT UCASE(name) FROM t"},
        {"select {FN ucase( {fn LTRIM(x)} )} from t", "select ucase( LTRIM(x) ) from t"},
        {"select {fn NOW()}, {fn CURDATE()}", "select NOW(), CURDATE()"},
        {"select {fn CONVERT(a, SQL_INTEGER)}", "select CAST(a AS INTEGER)"},
        {"select {fn CONVERT( {fn CONCAT(a, ',')} , sql_wvarchar )}", "select CAST(CONCAT(a, ',') AS VARCHAR)"},
        {"select {fn convert(f(a, b), SQL_INTERVAL_DAY_TO_SECOND)}", "select CAST(f(a, b) AS INTERVAL DAY TO SECOND)"},
        {"select {fn CONVERT(a, SQL_BIGINT)}, {fn CONVERT(a, SQL_DOUBLE)}, {fn CONVERT(a, SQL_BIT)}",
         "select CAST(a AS BIGINT), CAST(a AS DOUBLE), CAST(a AS BOOLEAN)"},
        {"select {fn CONVERT(a, VARCHAR)}", "select CAST(a AS VARCHAR)"},
        {"where d = {d '2024-01-31'} and t < {t '23:59:59'} and s >= {ts '2024-01-31 10:00:00.123'}",
         "where d = DATE '2024-01-31' and t < TIME '23:59:59' and s >= TIMESTAMP '2024-01-31 10:00:00.123'"},
        {"select * from {oj a left outer join b on a.x = b.x}", "select * from a left outer join b on a.x = b.x"},
        {"{call p(?, 1)}", "CALL p(?, 1)"},
        {"select * from t where a like 'x!%' {escape '!'}", "select * from t where a like 'x!%' ESCAPE '!'"},
        {"select {interval '1' day}", "select INTERVAL '1' day"},
        {"update t set d = {d '2024-01-31'}, n = {fn UCASE(n)} where id = ?",
         "update t set d = DATE '2024-01-31', n = UCASE(n) where id = ?"},
        {"insert into t values ({ts '2024-01-31 00:00:00'}, {fn CONVERT(?, SQL_SMALLINT)})",
         "insert into t values (TIMESTAMP '2024-01-31 00:00:00', CAST(? AS SMALLINT))"},
        // Escapes inside literals, quoted names and comments stay; so does everything else.
        {"select '{fn UCASE(a)}', \"{d '2024-01-31'}\", $${oj x}$$ from t", nullptr},
        {"select 1 /* {d 'bad'} */ -- {fn f(\nfrom t", nullptr},
        {"Select  A\tFROM t\r\nWHERE x = 'It''s'", nullptr},
        {"select {'a': 1}, {} , { }", nullptr},
        {"select {?= call p}", nullptr},
        {"select 'a\\'{fn f()}'", nullptr},
        {"select {fn UCASE('\xC3\xA4\xE4\xB8\xAD')} from t\xC3\xB6", "select UCASE('\xC3\xA4\xE4\xB8\xAD') from t\xC3\xB6"},
        {"", ""},
    };
    // Bytes outside ASCII in both the escape and the surrounding text must survive untouched, as
    // the second-to-last case shows.
    for (const Case& c : cases)
        EXPECT_EQ(Processed(c.sql), c.processed ? c.processed : c.sql) << c.sql;
}

// Malformed escapes raise 42000: unclosed braces or parentheses, a missing function name or
// argument, extra tokens, or a quoted or misspelled CONVERT type. Well-formed date and time
// escapes whose literal is not a valid value raise 22007 instead; examples are 30 February, a
// word, a timestamp without a time, and hour 24.
TEST(OdbcEscapes, MalformedEscapesAreErrors)
{
    struct Case {
        const char* sql;
        const char* state;
    };
    const Case cases[] = {
        {"select {fn UCASE(a) from t", "42000"},
        {"select {fn UCASE(a}", "42000"},
        {"select {fn}", "42000"},
        {"select {fn 'x'(a)}", "42000"},
        {"select {fn f(a) extra}", "42000"},
        {"select {fn CONVERT(a)}", "42000"},
        {"select {fn CONVERT(, SQL_INTEGER)}", "42000"},
        {"select {fn CONVERT(a, 'SQL_INTEGER')}", "42000"},
        {"select {fn CONVERT(a, SQL_CHAR extra)}", "42000"},
        {"select {fn CONVERT(a, SQL_3BIGINT)}", "42000"},
        {"select {fn CONVERT(a, SQL_)}", "42000"},
        {"select {d 2024-01-31}", "42000"},
        {"select {d '2024-01-31' '2'}", "42000"},
        {"select {oj }", "42000"},
        {"select {call}", "42000"},
        {"select {d '2024-02-30'}", "22007"},
        {"select {d 'yesterday'}", "22007"},
        {"select {ts '2024-01-31'}", "22007"},
        {"select {t '24:00:00'}", "22007"},
        {"select 'ok', {fn f('}')", "42000"},
    };
    // The last case shows that a closing brace inside a string literal among the arguments does
    // not end the escape, so the escape stays unclosed.
    for (const Case& c : cases)
        EXPECT_EQ(StateOf(c.sql), c.state) << c.sql;
}

// 10000 nested fn escapes exceed a nesting limit and must be reported as 42000 instead of
// exhausting the stack. 50 levels stay within the limit and unwrap completely.
TEST(OdbcEscapes, DeepNestingIsAnErrorNotACrash)
{
    std::string sql;
    for (int i = 0; i < 10000; ++i)
        sql += "{fn f(";
    for (int i = 0; i < 10000; ++i)
        sql += ")}";
    EXPECT_EQ(StateOf(sql), "42000");
    std::string shallow;
    for (int i = 0; i < 50; ++i)
        shallow += "{fn f(";
    shallow += "1";
    for (int i = 0; i < 50; ++i)
        shallow += ")}";
    // The expected text follows from the escape rule: each "{fn f(" becomes "f(" and each ")}"
    // becomes ")", giving f( fifty times, then 1, then fifty closing parentheses.
    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += "f(";
    expected += "1";
    for (int i = 0; i < 50; ++i)
        expected += ")";
    EXPECT_EQ(Processed(shallow), expected);
}

} // namespace
