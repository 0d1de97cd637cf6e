#pragma once
// The parse tree of the SQL engine. The tree keeps every token of the statement in its order,
// so that a generator that writes the nodes in turn gives the statement back; the node types
// mark what a generator may rewrite: table names, ODBC escapes, identifiers.
#include "Support/simba_wstring.h"

#include <memory>
#include <vector>

namespace Simba {
namespace SQLEngine {

enum class PSNodeType {
    Keyword,          // a reserved word; text as written
    Identifier,       // text as written, quotes included when quoted
    Literal,          // a string or number literal, letter for letter
    Parameter,        // ?
    Operator,         // = + || ... ; text as written
    Star,             // * of a select list or COUNT(*)
    Sequence,         // children written one after the other with a blank between
    List,             // children separated by ", "
    Parenthesized,    // ( child )
    QualifiedName,    // children joined by "." (a column reference, t.*)
    TableName,        // children: catalog, schema (each may be null), table
    FunctionCall,     // children: name, argument (List, Sequence or Star; null for none)
    Unary,            // children: the sign (Operator), the operand
    Statement,        // child: the query; text: "" or ";"
    ScalarFnEscape,   // {fn name(arguments)}: children name, argument List (null for none)
    ConvertEscape,    // {fn CONVERT(value, type)}: children value, type name
    DateTimeEscape,   // {d|t|ts 'literal'}: text the escape's keyword as written, child the literal
    OuterJoinEscape,  // {oj joined table}: child the joined table
    LikeEscapeEscape, // {escape 'c'}: child the literal
};

class PSParseNode {
public:
    PSParseNode(PSNodeType type, simba_wstring text = simba_wstring(u"")) : m_type(type), m_text(std::move(text)) {}

    PSNodeType GetType() const { return m_type; }
    const simba_wstring& GetText() const { return m_text; }
    /// An identifier written in double quotes.
    bool IsQuoted() const { return m_type == PSNodeType::Identifier && m_text.GetLength() > 0 && m_text.Str()[0] == u'"'; }

    size_t GetChildCount() const { return m_children.size(); }
    /// The child at `index`; null for an absent optional part (a table name's catalog).
    const PSParseNode* GetChild(size_t index) const
    {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    PSParseNode* AddChild(std::unique_ptr<PSParseNode> child)
    {
        m_children.push_back(std::move(child));
        return m_children.back().get();
    }

private:
    PSNodeType m_type;
    simba_wstring m_text;
    std::vector<std::unique_ptr<PSParseNode>> m_children;
};

} // namespace SQLEngine
} // namespace Simba
