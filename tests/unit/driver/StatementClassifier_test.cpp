// The statement type taken from the leading keyword: blanks and comments before it, any case,
// keywords matched as prefixes, and the coarser levels the executor decides by.
#include "DataEngine/StatementClassifier.h"

#include <gtest/gtest.h>

namespace {

using cx::StatementType;

// One row per statement: the text, the expected type id (0 when no type is recognised), and what
// isQueryKind and isFileCommand should report for it.
struct ClassifyCase {
    const char16_t* text;
    int64_t id;
    bool queryKind;
    bool fileCommand;
};

TEST(StatementClassifier, LeadingKeywordDecidesTheType)
{
    // The rows show several rules. Tabs, CR, LF and any run of block and line comments are skipped
    // before the keyword. WITH counts as SELECT. A leading parenthesis, an unclosed block comment
    // or nothing after the comments all give 0. Prefix matching makes "users" DDL through "use",
    // "lsof" LIST and "rmdir" REMOVE. Only SELECT, DML and COPY rows are query kinds, and only
    // LIST, REMOVE, PUT and GET rows are file commands.
    const ClassifyCase cases[] = {
        {u"  SELECT 1", StatementType::SELECT, true, false},
        {u"  sElEcT 1", StatementType::SELECT, true, false},
        {u"with t as (select 1) select * from t", StatementType::SELECT, true, false},
        {u"/* a comment */ INSERT INTO t VALUES (1)", StatementType::DML, true, false},
        {u"-- a line\nupdate t set a = 1", StatementType::DML, true, false},
        {u"\t\r\nmerge into t using s on t.a = s.a", StatementType::DML, true, false},
        {u"copy into t from @s", StatementType::COPY, true, false},
        {u"", 0, false, false},
        {u"-- only a comment", 0, false, false},
        {u"/* never closed select 1", 0, false, false},
        {u"(SELECT 1)", 0, false, false},
        {u"-- comment\rselect 1", 0, false, false},   // only a line feed ends the comment
        {u"describe table t", StatementType::DESCRIBE, false, false},
        {u"users", StatementType::DDL, false, false},
        {u"lsof", StatementType::LIST, false, true},
        {u"list @stage", StatementType::LIST, false, true},
        {u"rmdir", StatementType::REMOVE, false, true},
        {u"put file:///tmp/a @s", StatementType::PUT, false, true},
        {u"GET @s file:///tmp", StatementType::GET, false, true},
        {u"show tables", StatementType::SHOW, false, false},
        {u"explain select 1", StatementType::EXPLAIN, false, false},
        {u"CREATE TABLE t (a int)", StatementType::DDL, false, false},
        {u"use database d", StatementType::DDL, false, false},
        {u"call p()", 0, false, false},
        {u"/* a */ /* b */ -- c\n  Delete from t", StatementType::DML, true, false},
    };
    for (const ClassifyCase& c : cases) {
        const simba_wstring text(c.text);
        const StatementType type = Simba::Caldrix::ClassifyStatement(text);
        // Printing the text in UTF-8 on failure names the row that failed, since all rows share
        // one loop.
        EXPECT_EQ(type.id, c.id) << text.GetAsUTF8();
        EXPECT_EQ(type.isQueryKind(), c.queryKind) << text.GetAsUTF8();
        EXPECT_EQ(type.isFileCommand(), c.fileCommand) << text.GetAsUTF8();
    }
}

TEST(StatementClassifier, CommitAndRollbackEndATransaction)
{
    // A trailing word, a semicolon, any case and leading comments are all accepted after or before
    // the keyword.
    for (const char16_t* sql : {u"commit", u"  COMMIT WORK", u"/* c */ rollback;", u"-- x\nRollback"})
        EXPECT_TRUE(Simba::Caldrix::EndsTransaction(sql)) << simba_wstring(sql).GetAsUTF8();
    // Unlike ClassifyStatement, a longer word such as "committed" or "rollbacks" does not match. A
    // keyword inside a string literal after another keyword does not count either.
    for (const char16_t* sql : {u"committed", u"select 'commit'", u"", u"begin", u"rollbacks"})
        EXPECT_FALSE(Simba::Caldrix::EndsTransaction(sql)) << simba_wstring(sql).GetAsUTF8();
}

TEST(StatementClassifier, SubgroupAndGroupOfACode)
{
    const StatementType copy(StatementType::COPY);
    EXPECT_EQ(copy.subgroup, 0x3600);
    EXPECT_EQ(copy.group, 0x3000);
    // COPY is reported as part of DML, which fits its query-kind rows in the first test.
    EXPECT_TRUE(copy.belongsTo(StatementType::DML));
    const StatementType put(StatementType::PUT);
    EXPECT_EQ(put.subgroup, 0x7100);
    EXPECT_EQ(put.group, 0x7000);
    // Sharing PUT's subgroup digits is not enough for belongsTo(0x7101) to hold.
    EXPECT_FALSE(put.belongsTo(0x7101));
    // A default-constructed type is unknown and belongs to nothing, not even DML.
    const StatementType none;
    EXPECT_FALSE(none.isKnown());
    EXPECT_FALSE(none.belongsTo(StatementType::DML));
}

} // namespace
