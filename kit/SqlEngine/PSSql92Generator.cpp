/*
 * Turns a parse tree back into SQL text by a recursive walk. Generate dispatches on each node's
 * type, and list-like nodes go through Joined, which generates each non-null child and puts the
 * given separator between them. Table names, scalar function escapes and CONVERT escapes go
 * through virtual methods, so a derived generator can rewrite just those while the rest of the
 * walk stays the same. The two flags fixed at construction decide whether Keyword nodes are
 * upper-cased and whether date/time, outer join and LIKE escapes are written in SQL-92 form or
 * kept in braces. A missing required child or an unknown node type ends the walk with
 * SEInvalidArgumentException.
 */
#include "SqlEngine/PSSql92Generator.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace SQLEngine {

namespace {

// An escape kind that matches neither d nor t, ts included, gives TIMESTAMP.
const char16_t* DateTimeKeyword(const simba_wstring& escapeKind)
{
    if (escapeKind.IsEqual(simba_wstring(u"d"), false))
        return u"DATE";
    if (escapeKind.IsEqual(simba_wstring(u"t"), false))
        return u"TIME";
    return u"TIMESTAMP";
}

// Marked noreturn, so RequiredChild and the end of Generate need no return statement after calling
// it.
[[noreturn]] void InvalidNode(const char16_t* what)
{
    throw Support::SEInvalidArgumentException({simba_wstring(what)});
}


} // namespace

PSSql92Generator::PSSql92Generator(bool keywordsInUpperCase, bool escapesAsSql92)
    : m_keywordsInUpperCase(keywordsInUpperCase), m_escapesAsSql92(escapesAsSql92)
{
}

// GetChild can yield null for an absent part; this turns that into an exception, so callers can
// hold a reference.
const PSParseNode& PSSql92Generator::RequiredChild(const PSParseNode& node, size_t index)
{
    const PSParseNode* child = node.GetChild(index);
    if (!child)
        InvalidNode(u"a node without a required part");
    return *child;
}

simba_wstring PSSql92Generator::GenerateSqlFragment(const PSParseNode& root)
{
    return Generate(root);
}

// Refusing an empty word keeps a required part from vanishing silently; for example, a blank table
// part would otherwise leave "c.s." with a dangling period.
void PSSql92Generator::AddWord(simba_wstring& target, const simba_wstring& word)
{
    if (word.IsEmpty())
        throw Support::SEInvalidArgumentException({simba_wstring(u"empty word")});
    target += word;
}

void PSSql92Generator::AddWordWithSpace(simba_wstring& target, const simba_wstring& word)
{
    AddWord(target, word);
    target += simba_wstring(u" ");
}

void PSSql92Generator::AddWordWithPeriod(simba_wstring& target, const simba_wstring& word)
{
    AddWord(target, word);
    target += simba_wstring(u".");
}

// Only ASCII a to z are raised, so "select" becomes "SELECT" while non-ASCII letters stay as
// written; with the flag off the word comes back unchanged.
simba_wstring PSSql92Generator::Keyword(const simba_wstring& word) const
{
    if (!m_keywordsInUpperCase)
        return word;
    std::u16string upper = word.Str();
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return simba_wstring(std::move(upper));
}

// Null children are skipped along with their separator, so children a, null, b joined with ", "
// give "a, b"; a node with no children gives empty text.
simba_wstring PSSql92Generator::Joined(const PSParseNode& node, const char16_t* separator)
{
    simba_wstring text(u"");
    bool first = true;
    for (size_t i = 0; i < node.GetChildCount(); ++i) {
        const PSParseNode* child = node.GetChild(i);
        if (!child)
            continue;
        if (!first)
            text += simba_wstring(separator);
        text += Generate(*child);
        first = false;
    }
    return text;
}

simba_wstring PSSql92Generator::GenerateIdentifier(const PSParseNode& identifier)
{
    if (identifier.GetType() != PSNodeType::Identifier)
        InvalidNode(u"not an identifier");
    return identifier.GetText();
}

// A single argument node that is not a List is generated as it is, so a one-argument call needs no
// list wrapper.
simba_wstring PSSql92Generator::GenerateParameterList(const PSParseNode& arguments)
{
    if (arguments.GetType() != PSNodeType::List)
        return Generate(arguments);
    return Joined(arguments, u", ");
}

// Children 0 and 1 are the optional catalog and schema, and child 2 is the required table. Catalog
// c with no schema and table t gives "c..t", where the extra period keeps the empty schema slot;
// schema s alone gives "s.t".
simba_wstring PSSql92Generator::JoinTableName(const PSParseNode& tableName,
                                              const std::function<simba_wstring(const PSParseNode&)>& writePart)
{
    const PSParseNode* catalog = tableName.GetChild(0);
    const PSParseNode* schema = tableName.GetChild(1);
    simba_wstring text(u"");
    if (catalog)
        AddWordWithPeriod(text, writePart(*catalog));
    if (schema)
        AddWordWithPeriod(text, writePart(*schema));
    else if (catalog)
        text += simba_wstring(u".");
    AddWord(text, writePart(RequiredChild(tableName, 2)));
    return text;
}

simba_wstring PSSql92Generator::GenerateTableName(const PSParseNode& tableName)
{
    return JoinTableName(tableName, [this](const PSParseNode& part) { return GenerateIdentifier(part); });
}

// Child 0 must be an Identifier naming the function, and child 1, the arguments, is optional, so a
// call without it writes "name()".
simba_wstring PSSql92Generator::GenerateCall(const PSParseNode& scalarFn)
{
    simba_wstring text(u"");
    AddWord(text, GenerateIdentifier(RequiredChild(scalarFn, 0)));
    text += simba_wstring(u"(");
    if (const PSParseNode* arguments = scalarFn.GetChild(1))
        text += GenerateParameterList(*arguments);
    text += simba_wstring(u")");
    return text;
}

simba_wstring PSSql92Generator::GenerateScalarFn(const PSParseNode& scalarFn)
{
    return simba_wstring(u"{fn ") + GenerateCall(scalarFn) + simba_wstring(u"}");
}

// Both parts are required and must generate non-empty text; CONVERT is written in upper case
// whatever the keyword flag says.
simba_wstring PSSql92Generator::GenerateConvertScalarFn(const PSParseNode& convert)
{
    simba_wstring text(u"{fn CONVERT(");
    AddWord(text, Generate(RequiredChild(convert, 0)));
    text += simba_wstring(u", ");
    AddWord(text, Generate(RequiredChild(convert, 1)));
    text += simba_wstring(u")}");
    return text;
}

// Parenthesized children are joined with no separator, so any blanks inside the parentheses must
// come from the children themselves.
simba_wstring PSSql92Generator::Generate(const PSParseNode& node)
{
    switch (node.GetType()) {
    case PSNodeType::Keyword: return Keyword(node.GetText());
    case PSNodeType::Identifier:
    case PSNodeType::Literal:
    case PSNodeType::Parameter:
    case PSNodeType::Operator: return node.GetText();
    case PSNodeType::Star: return simba_wstring(u"*");
    case PSNodeType::Sequence: return Joined(node, u" ");
    case PSNodeType::List: return Joined(node, u", ");
    case PSNodeType::QualifiedName: return Joined(node, u".");
    case PSNodeType::Parenthesized: return simba_wstring(u"(") + Joined(node, u"") + simba_wstring(u")");
    case PSNodeType::TableName: return GenerateTableName(node);
    case PSNodeType::FunctionCall: {
        simba_wstring text = Generate(RequiredChild(node, 0)) + simba_wstring(u"(");
        if (const PSParseNode* arguments = node.GetChild(1))
            text += GenerateParameterList(*arguments);
        return text + simba_wstring(u")");
    }
    // Child 0 is the sign and child 1 the operand; a blank goes between them only when the operand
    // starts with + or -, so "-" and "-1" give "- -1" while "-" and "x" give "-x".
    case PSNodeType::Unary: {
        const simba_wstring sign = Generate(RequiredChild(node, 0));
        const simba_wstring operand = Generate(RequiredChild(node, 1));
        // "- -1" must not become "--1", the start of a comment.
        const bool separate = !operand.IsEmpty() && (operand.Str()[0] == u'-' || operand.Str()[0] == u'+');
        return sign + simba_wstring(separate ? u" " : u"") + operand;
    }
    // Children are concatenated with no separator, and the node's own text follows them.
    case PSNodeType::Statement: return Joined(node, u"") + node.GetText();
    case PSNodeType::ScalarFnEscape: return GenerateScalarFn(node);
    case PSNodeType::ConvertEscape: return GenerateConvertScalarFn(node);
    // With the switch on, {t '...'} becomes TIME '...' with the keyword cased by Keyword;
    // otherwise the escape is rebuilt from the node's text as its kind and child 0 as its literal.
    case PSNodeType::DateTimeEscape:
        if (m_escapesAsSql92)
            return Keyword(simba_wstring(DateTimeKeyword(node.GetText()))) + simba_wstring(u" ") +
                   Generate(RequiredChild(node, 0));
        return simba_wstring(u"{") + node.GetText() + simba_wstring(u" ") + Generate(RequiredChild(node, 0)) +
               simba_wstring(u"}");
    // In SQL-92 form the braces are dropped and only the join inside, child 0, is written.
    case PSNodeType::OuterJoinEscape:
        if (m_escapesAsSql92)
            return Generate(RequiredChild(node, 0));
        return simba_wstring(u"{oj ") + Generate(RequiredChild(node, 0)) + simba_wstring(u"}");
    case PSNodeType::LikeEscapeEscape:
        if (m_escapesAsSql92)
            return Keyword(simba_wstring(u"ESCAPE")) + simba_wstring(u" ") + Generate(RequiredChild(node, 0));
        return simba_wstring(u"{escape ") + Generate(RequiredChild(node, 0)) + simba_wstring(u"}");
    }
    // Reached only for a type value outside every case above.
    InvalidNode(u"an unknown node");
}

} // namespace SQLEngine
} // namespace Simba
