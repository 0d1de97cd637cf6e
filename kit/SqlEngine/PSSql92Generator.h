#pragma once
// Writes a parse tree back as SQL-92 text: tokens in their order, one blank between words,
// literals and identifiers letter for letter. What SQL-92 has a form for is written in it (with
// the escape switch on: date and time literals, outer joins, LIKE escapes); what needs the
// target's dialect (scalar functions, CONVERT) stays an ODBC escape unless a derived generator
// overrides its operation.
#include "SqlEngine/PSParseNode.h"
#include "Support/simba_wstring.h"

#include <functional>

namespace Simba {
namespace SQLEngine {

class PSSql92Generator {
public:
    /// `keywordsInUpperCase`: reserved words in upper case, else as written.
    /// `escapesAsSql92`: {d|t|ts '...'}, {oj ...} and {escape '...'} as DATE '...', the join and
    /// ESCAPE '...'; else written as the escapes they are.
    PSSql92Generator(bool keywordsInUpperCase, bool escapesAsSql92);
    virtual ~PSSql92Generator() = default;
    PSSql92Generator(const PSSql92Generator&) = delete;
    PSSql92Generator& operator=(const PSSql92Generator&) = delete;

    /// The text of the tree under `root`.
    simba_wstring GenerateSqlFragment(const PSParseNode& root);

protected:
    /// A table name: its parts joined by ".", as written.
    virtual simba_wstring GenerateTableName(const PSParseNode& tableName);
    /// {fn name(arguments)}
    virtual simba_wstring GenerateScalarFn(const PSParseNode& scalarFn);
    /// {fn CONVERT(value, type)}
    virtual simba_wstring GenerateConvertScalarFn(const PSParseNode& convert);

    /// Any node's text (for the parts an override writes).
    simba_wstring Generate(const PSParseNode& node);
    /// An identifier as written; SEInvalidArgumentException for a node that is not one.
    simba_wstring GenerateIdentifier(const PSParseNode& identifier);
    /// The arguments of a call, separated by ", ".
    simba_wstring GenerateParameterList(const PSParseNode& arguments);
    /// name(arguments): a scalar function escape's call without its braces.
    simba_wstring GenerateCall(const PSParseNode& scalarFn);
    /// CATALOG.SCHEMA.TABLE or CATALOG..TABLE, each part written by `writePart`.
    static simba_wstring JoinTableName(const PSParseNode& tableName,
                                       const std::function<simba_wstring(const PSParseNode&)>& writePart);

    /// A part the node type always has; SEInvalidArgumentException for a tree without it.
    static const PSParseNode& RequiredChild(const PSParseNode& node, size_t index);

    /// Appends `word`; an empty word throws SEInvalidArgumentException.
    static void AddWord(simba_wstring& target, const simba_wstring& word);
    /// Appends `word` and one blank.
    static void AddWordWithSpace(simba_wstring& target, const simba_wstring& word);
    /// Appends `word` and ".".
    static void AddWordWithPeriod(simba_wstring& target, const simba_wstring& word);

private:
    simba_wstring Joined(const PSParseNode& node, const char16_t* separator);
    simba_wstring Keyword(const simba_wstring& word) const;

    bool m_keywordsInUpperCase;
    bool m_escapesAsSql92;
};

} // namespace SQLEngine
} // namespace Simba
