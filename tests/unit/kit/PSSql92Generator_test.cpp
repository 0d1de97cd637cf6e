// The SQL engine's parser and its SQL-92 generator: what parses comes back token for token,
// with the escapes SQL-92 can express written in it; what does not parse is refused.
#include "SqlEngine/PSParser.h"
#include "SqlEngine/PSSql92Generator.h"
#include "Support/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Simba::SQLEngine::PSNodeType;
using Simba::SQLEngine::PSParseNode;
using Simba::SQLEngine::PSParser;
using Simba::SQLEngine::PSSql92Generator;
using Simba::SQLEngine::SESyntaxErrorException;

// Parses the text into a tree and writes it back with PSSql92Generator. upperCase and
// escapesAsSql92 are the generator's two switches and both default to true. Text the parser
// refuses throws SESyntaxErrorException from Parse, before any generation.
std::string Generated(const std::string& sql, bool upperCase = true, bool escapesAsSql92 = true)
{
    const auto tree = PSParser::Parse(simba_wstring(sql));
    PSSql92Generator generator(upperCase, escapesAsSql92);
    return generator.GenerateSqlFragment(*tree).GetAsUTF8();
}

// Input SQL and the exact text generated with both switches on.
struct Case {
    const char* sql;
    const char* generated;
};

// Keywords are upper-cased, while identifiers, function and type names, literals and fn escapes
// keep their case. Runs of whitespace shrink to one space, a comma in an argument list is followed
// by one space, and the final semicolon stays. In "- -1" the space must survive, because "--"
// would start a comment.
TEST(PSSql92Generator, QueriesComeBackTokenForToken)
{
    const Case cases[] = {
        {"select a, b from t where x = 1", "SELECT a, b FROM t WHERE x = 1"},
        {"select   *\n\tfrom t;", "SELECT * FROM t;"},
        {"SELECT DISTINCT t.a AS x, u.* FROM s.t t, db.s.u", "SELECT DISTINCT t.a AS x, u.* FROM s.t t, db.s.u"},
        {"select * from db..t", "SELECT * FROM db..t"},
        {"select \"My Col\" \"a\"\"b\" from \"My Table\"", "SELECT \"My Col\" \"a\"\"b\" FROM \"My Table\""},
        {"select count(*), count(distinct a), f() from t group by b having count(*) > 1 order by 1 desc nulls last",
         "SELECT count(*), count(DISTINCT a), f() FROM t GROUP BY b HAVING count(*) > 1 ORDER BY 1 DESC NULLS LAST"},
        {"select a from t where a between 1 and 2 and b not in (1, 2) or c is not null and d like 'x%' escape '!'",
         "SELECT a FROM t WHERE a BETWEEN 1 AND 2 AND b NOT IN (1, 2) OR c IS NOT NULL AND d LIKE 'x%' ESCAPE '!'"},
        {"select a from t where exists (select 1 from u where u.id = t.id) and a in (select b from v) and "
         "a > any (select c from w)",
         "SELECT a FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.id = t.id) AND a IN (SELECT b FROM v) AND "
         "a > ANY (SELECT c FROM w)"},
        {"select case when a = 1 then 'one' else 'other' end, case a when 2 then 'two' end, cast(a as decimal(10,2)), "
         "cast(b as double precision) from t",
         "SELECT CASE WHEN a = 1 THEN 'one' ELSE 'other' END, CASE a WHEN 2 THEN 'two' END, CAST(a AS decimal(10, 2)), "
         "CAST(b AS double precision) FROM t"},
        {"select a from t left outer join u on t.id = u.id inner join v using (id) cross join w natural join x",
         "SELECT a FROM t LEFT OUTER JOIN u ON t.id = u.id INNER JOIN v USING (id) CROSS JOIN w NATURAL JOIN x"},
        {"select x.a from (select a from t) as x (a) join (u join v on u.k = v.k) on x.a = u.a",
         "SELECT x.a FROM (SELECT a FROM t) AS x (a) JOIN (u JOIN v ON u.k = v.k) ON x.a = u.a"},
        {"(select a from t) union all select b from u except select c from v order by 1 limit 10 offset ?",
         "(SELECT a FROM t) UNION ALL SELECT b FROM u EXCEPT SELECT c FROM v ORDER BY 1 LIMIT 10 OFFSET ?"},
        {"select - -1, -a, +2, 3 - -x, a || b, (a + b) * c / d % e, (1, 2) from t",
         "SELECT - -1, -a, +2, 3 - -x, a || b, (a + b) * c / d % e, (1, 2) FROM t"},
        {"select date '2024-01-31', timestamp '2024-01-31 10:00:00', left(a, 2), right(a, 1), s.f(a) from t",
         "SELECT DATE '2024-01-31', TIMESTAMP '2024-01-31 10:00:00', left(a, 2), right(a, 1), s.f(a) FROM t"},
        // Literals keep every letter: doubled quotes, backslash escapes, prefixes, escapes inside.
        {"select 'It''s {fn UCASE(a)}', 'a\\'b', N'Ab', X'0F', $$ {d 'x'} $$, 1.50e3, .5 from t",
         "SELECT 'It''s {fn UCASE(a)}', 'a\\'b', N'Ab', X'0F', $$ {d 'x'} $$, 1.50e3, .5 FROM t"},
        {"select \xC3\xBC, '\xC3\xA4\xE4\xB8\xAD' from t\xC3\xB6 where \"\xE4\xB8\xAD\" = 1",
         "SELECT \xC3\xBC, '\xC3\xA4\xE4\xB8\xAD' FROM t\xC3\xB6 WHERE \"\xE4\xB8\xAD\" = 1"},
        {"select a from t where b = ? and c = {fn ucase(?)}", "SELECT a FROM t WHERE b = ? AND c = {fn ucase(?)}"},
    };
    // The input is streamed so a failure names its case.
    for (const Case& c : cases)
        EXPECT_EQ(Generated(c.sql), c.generated) << c.sql;
}

// With escapesAsSql92 on, date, time, timestamp, oj and escape-clause escapes are written as
// SQL-92. With it off, they come back in braces with the escape letter's case kept, as in {TS. fn
// escapes and CONVERT stay escaped under both settings.
TEST(PSSql92Generator, EscapesAreWrittenInSql92OnlyWithTheSwitch)
{
    struct EscapeCase {
        const char* sql;
        const char* asSql92;
        const char* asEscapes;
    };
    const EscapeCase cases[] = {
        {"select {d '2024-01-31'}, {t '10:00:00'}, {TS '2024-01-31 10:00:00'} from t",
         "SELECT DATE '2024-01-31', TIME '10:00:00', TIMESTAMP '2024-01-31 10:00:00' FROM t",
         "SELECT {d '2024-01-31'}, {t '10:00:00'}, {TS '2024-01-31 10:00:00'} FROM t"},
        {"select * from {oj t left outer join u on t.a = u.a}", "SELECT * FROM t LEFT OUTER JOIN u ON t.a = u.a",
         "SELECT * FROM {oj t LEFT OUTER JOIN u ON t.a = u.a}"},
        {"select a from t where a like 'x!%' {escape '!'}", "SELECT a FROM t WHERE a LIKE 'x!%' ESCAPE '!'",
         "SELECT a FROM t WHERE a LIKE 'x!%' {escape '!'}"},
        // Scalar functions and CONVERT need the target's dialect: the base keeps them escaped.
        {"select {fn UCASE({fn LTRIM(a)})}, {fn CONVERT(b, SQL_BIGINT)}, {fn NOW()} from t",
         "SELECT {fn UCASE({fn LTRIM(a)})}, {fn CONVERT(b, SQL_BIGINT)}, {fn NOW()} FROM t",
         "SELECT {fn UCASE({fn LTRIM(a)})}, {fn CONVERT(b, SQL_BIGINT)}, {fn NOW()} FROM t"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(Generated(c.sql, true, true), c.asSql92) << c.sql;
        EXPECT_EQ(Generated(c.sql, true, false), c.asEscapes) << c.sql;
    }
    // With upperCase off, keywords keep their input case, so "Select" and "From" come back exactly
    // as typed.
    EXPECT_EQ(Generated("Select a From t", false, true), "Select a From t");
}

// Each text must throw SESyntaxErrorException. The list covers empty input, statements other than
// a single query, and comments the generated text could not carry. It also covers unterminated
// literals, unfinished clauses, four-part names, and malformed, unknown or invalid-date escapes.
// Reserved words used as fn names are refused, as are forms such as ::, window functions, sample
// and @stage.
TEST(PSParser, RefusesWhatItCannotGiveBackFaithfully)
{
    const char* const refused[] = {
        "",
        "update t set a = 1",
        "insert into t values (1)",
        "with x as (select 1) select * from x",
        "select a from t -- a comment would be lost",
        "select /* hint */ a from t",
        "select 'unterminated",
        "select \"unterminated",
        "select a from",
        "select a from t where",
        "select a from t.u.v.w",
        "select a from t where a in (select b from u",
        "select a from t; select b from u",
        "select {fn} from t",
        "select {fn f(a} from t",
        "select {fn CASE(a)} from t",
        "select {fn SELECT(a)} from t",
        "select {fn CONVERT(a)} from t",
        "select {fn CONVERT(a, 'SQL_INTEGER')} from t",
        "select {fn CONVERT(a, SQL_3BIGINT)} from t",
        "select {d 2024} from t",
        "select {d '2024-02-30'} from t",
        "select {ts '2024-01-31'} from t",
        "select {x 'a'} from t",
        "select {'a': 1} from t",
        "select * from {oj t",
        "select a::int from t",
        "select row_number() over (order by a) from t",
        "select a from t left u",
        "select a from t sample (10)",
        "select a from @stage",
        "(a, b) select 1",
    };
    for (const char* sql : refused)
        EXPECT_THROW(PSParser::Parse(simba_wstring(sql)), SESyntaxErrorException) << sql;
}

// For each opening form, 5000 repetitions must be refused with a syntax error instead of being
// recursed into. The unary minus and NOT forms need no closing token, so for them the refusal can
// only come from depth.
TEST(PSParser, DeepNestingIsRefusedNotRecursedInto)
{
    for (const std::string& open : {std::string("("), std::string("{fn f("), std::string("- "), std::string("not ")}) {
        std::string sql = "select ";
        for (int i = 0; i < 5000; ++i)
            sql += open;
        sql += "1";
        EXPECT_THROW(PSParser::Parse(simba_wstring(sql)), SESyntaxErrorException) << open;
    }
    // Nesting within the limit parses.
    std::string sql = "select ";
    for (int i = 0; i < 20; ++i)
        sql += "(";
    sql += "1";
    for (int i = 0; i < 20; ++i)
        sql += ")";
    // 20 balanced levels of parentheses are within the limit and must parse.
    EXPECT_NO_THROW(PSParser::Parse(simba_wstring(sql)));
}

// The generator checks the tree it is handed and does not trust the parser to have built it. A
// TableName whose last part is a Literal, after two null parts, and a TableName with no parts at
// all must both throw SEInvalidArgumentException.
TEST(PSSql92Generator, TableNamePartsMustBeIdentifiers)
{
    // A tree whose table part is not an identifier is refused, not written.
    PSParseNode name(PSNodeType::TableName);
    name.AddChild(nullptr);
    name.AddChild(nullptr);
    name.AddChild(std::make_unique<PSParseNode>(PSNodeType::Literal, simba_wstring(u"'t'")));
    PSSql92Generator generator(true, true);
    EXPECT_THROW(generator.GenerateSqlFragment(name), Simba::Support::SEInvalidArgumentException);
    PSParseNode empty(PSNodeType::TableName);
    EXPECT_THROW(generator.GenerateSqlFragment(empty), Simba::Support::SEInvalidArgumentException);
}

} // namespace
