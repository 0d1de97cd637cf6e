/*
 * Parses a SELECT statement into a PSParseNode tree by recursive descent over the non-blank tokens
 * from TokenizeSql, keeping each token's text so that the tree can be written back as SQL. Parser
 * holds the token vector and a cursor, m_pos: the Peek helpers inspect the cursor, while Take,
 * Keyword, AcceptSymbol and the Expect helpers advance it. Each grammar rule consumes its tokens
 * and returns the node it built; any mismatch throws SESyntaxErrorException through Fail, with the
 * offset of the offending token. The rules call one another in precedence order, from Query
 * through OR, AND, NOT, predicates and arithmetic down to Primary, and DepthGuard counts that
 * recursion against PSParser::kMaxDepth. ODBC escapes become escape nodes: {oj} only where a table
 * is expected, {escape} only after LIKE, and {fn}, {d}, {t} and {ts} as values.
 */
#include "SqlEngine/PSParser.h"

#include "SqlEngine/OdbcEscapes.h"
#include "SqlEngine/SqlLexer.h"

#include <cstring>
#include <string>

namespace Simba {
namespace SQLEngine {

namespace {

using NodePtr = std::unique_ptr<PSParseNode>;

/// Words that are never an identifier or an alias in the grammar.
const char* const kReservedWords[] = {
    "ALL",   "AND",    "ANY",    "AS",      "ASC",     "BETWEEN", "BY",      "CASE",      "CAST",  "CONNECT",
    "CROSS", "DESC",   "DISTINCT", "ELSE",  "END",     "ESCAPE",  "EXCEPT",  "EXISTS",    "FALSE", "FETCH",
    "FROM",  "FULL",   "GROUP",  "HAVING",  "ILIKE",   "IN",      "INNER",   "INTERSECT", "INTO",  "IS",
    "JOIN",  "LATERAL", "LEFT",  "LIKE",    "LIMIT",   "MATCH_RECOGNIZE", "MINUS", "NATURAL", "NOT", "NULL",
    "NULLS", "OFFSET", "ON",     "OR",      "ORDER",   "OUTER",   "OVER",    "PIVOT",     "QUALIFY", "REGEXP",
    "RIGHT", "RLIKE",  "ROWS",   "SAMPLE",  "SELECT",  "SOME",    "START",   "TABLESAMPLE", "THEN", "TOP",
    "TRUE",  "UNION",  "UNPIVOT", "USING",  "VALUES",  "WHEN",    "WHERE",   "WINDOW",    "WITH",
};

/// Reserved words that also name functions: LEFT(text, n), RIGHT(text, n).
const char* const kFunctionKeywords[] = {"LEFT", "RIGHT"};

class Parser {
public:
    // Spaces are dropped here, so every later lookahead counts only significant tokens; the tree's
    // Sequence and List nodes supply blanks and commas when it is written back. Comments and
    // unterminated tokens fail at once, at their own offset.
    explicit Parser(const std::u16string& text) : m_text(text)
    {
        for (const SqlToken& token : TokenizeSql(text)) {
            // A comment would be lost in the regenerated text, an unterminated token is not SQL.
            if (!token.terminated || token.kind == SqlTokenKind::Comment)
                FailAt(token);
            if (token.kind != SqlTokenKind::Space)
                m_tokens.push_back(token);
        }
    }

    // A whole statement is one query, an optional trailing semicolon kept as the Statement node's
    // text, and nothing else: SELECT 1; SELECT 2 fails at the second SELECT.
    NodePtr Statement()
    {
        NodePtr query = Query();
        const bool semicolon = AcceptSymbol(u";");
        if (!AtEnd())
            Fail();
        auto statement = std::make_unique<PSParseNode>(PSNodeType::Statement, simba_wstring(semicolon ? u";" : u""));
        statement->AddChild(std::move(query));
        return statement;
    }

private:
    /// Counts the nesting of the recursive rules, so deep text is refused before the stack ends.
    class DepthGuard {
    public:
        // The depth is incremented before the check, so a depth of exactly kMaxDepth is still
        // allowed and one level more fails.
        explicit DepthGuard(Parser& parser) : m_parser(parser)
        {
            if (++m_parser.m_depth > PSParser::kMaxDepth)
                m_parser.Fail();
        }
        // Runs both on return and while an exception unwinds, so the depth counts only the rules
        // still active.
        ~DepthGuard() { --m_parser.m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        Parser& m_parser;
    };

    // ---- Tokens -------------------------------------------------------------------------

    bool AtEnd() const { return m_pos >= m_tokens.size(); }
    // Returns null past the last token; callers test for that, or use PeekKind, PeekWord or
    // PeekSymbol, which report false there.
    const SqlToken* Peek(size_t ahead = 0) const
    {
        return m_pos + ahead < m_tokens.size() ? &m_tokens[m_pos + ahead] : nullptr;
    }
    bool PeekKind(SqlTokenKind kind, size_t ahead = 0) const
    {
        const SqlToken* token = Peek(ahead);
        return token && token->kind == kind;
    }
    bool PeekWord(const char* word, size_t ahead = 0) const
    {
        const SqlToken* token = Peek(ahead);
        return token && IsWord(m_text, *token, word);
    }
    bool PeekSymbol(const char16_t* symbol, size_t ahead = 0) const
    {
        const SqlToken* token = Peek(ahead);
        return token && token->kind == SqlTokenKind::Symbol && TokenText(m_text, *token) == symbol;
    }
    bool AcceptSymbol(const char16_t* symbol)
    {
        if (!PeekSymbol(symbol))
            return false;
        ++m_pos;
        return true;
    }
    void ExpectSymbol(const char16_t* symbol)
    {
        if (!AcceptSymbol(symbol))
            Fail();
    }
    void ExpectKind(SqlTokenKind kind)
    {
        if (!PeekKind(kind))
            Fail();
        ++m_pos;
    }
    // Advances without checking, so it is only called after a Peek test has shown a token at
    // m_pos.
    std::u16string Take() { return TokenText(m_text, m_tokens[m_pos++]); }

    // Scans kReservedWords in order, using IsWord on the token ahead; returns false past the end.
    bool IsReserved(size_t ahead = 0) const
    {
        for (const char* word : kReservedWords)
            if (PeekWord(word, ahead))
                return true;
        return false;
    }
    bool PeekFunctionKeyword() const
    {
        for (const char* word : kFunctionKeywords)
            if (PeekWord(word))
                return true;
        return false;
    }
    /// A plain identifier (a word that is not reserved) or a quoted one.
    bool PeekIdentifier(size_t ahead = 0) const
    {
        // Reserved words never qualify, which stops an alias test from swallowing FROM, WHERE or
        // JOIN after a select item or a table.
        return PeekKind(SqlTokenKind::QuotedIdentifier, ahead) || (PeekKind(SqlTokenKind::Word, ahead) && !IsReserved(ahead));
    }

    [[noreturn]] void FailAt(const SqlToken& token) const
    {
        // The message is the token's offset in the text followed by up to 40 code units of the
        // token, for example 12 near FROM.
        const std::u16string near = TokenText(m_text, token).substr(0, 40);
        throw SESyntaxErrorException(simba_wstring(std::to_string(token.begin)) + simba_wstring(u" near ") +
                                     simba_wstring(near));
    }
    [[noreturn]] void Fail() const
    {
        // Running out of tokens leaves no offset to show, so the message names the end of the text
        // instead.
        if (AtEnd())
            throw SESyntaxErrorException(simba_wstring(u"the end of the text"));
        FailAt(m_tokens[m_pos]);
    }

    // ---- Nodes --------------------------------------------------------------------------

    static NodePtr Node(PSNodeType type, const std::u16string& text = std::u16string())
    {
        return std::make_unique<PSParseNode>(type, simba_wstring(text));
    }
    static NodePtr Wrap(PSNodeType type, NodePtr child)
    {
        NodePtr node = Node(type);
        node->AddChild(std::move(child));
        return node;
    }
    // Takes the current token as a keyword node whatever it is; callers check the word first with
    // PeekWord or AcceptKeyword.
    NodePtr Keyword() { return Node(PSNodeType::Keyword, Take()); }
    NodePtr ExpectKeyword(const char* word)
    {
        if (!PeekWord(word))
            Fail();
        return Keyword();
    }
    NodePtr Identifier()
    {
        if (!PeekIdentifier())
            Fail();
        return Node(PSNodeType::Identifier, Take());
    }
    /// Appends a keyword when the next token is one of `words`; true when it did.
    bool AcceptKeyword(PSParseNode& sequence, std::initializer_list<const char*> words)
    {
        // The first listed word that matches is taken, and at most one token is consumed.
        for (const char* word : words)
            if (PeekWord(word)) {
                sequence.AddChild(Keyword());
                return true;
            }
        return false;
    }

    /// The first token after the opening parentheses at the current position is SELECT.
    bool ParenthesesOpenAQuery() const
    {
        // Skips any run of opening parentheses and looks for SELECT after them: ((SELECT gives
        // ahead 2 and true, (a gives false, and no parenthesis at all gives false.
        size_t ahead = 0;
        while (PeekSymbol(u"(", ahead))
            ++ahead;
        return ahead > 0 && PeekWord("SELECT", ahead);
    }

    // ---- Queries ------------------------------------------------------------------------

    NodePtr Query()
    {
        DepthGuard guard(*this);
        NodePtr query = Node(PSNodeType::Sequence);
        query->AddChild(QueryTerm());
        // Set operators chain left to right in the same Sequence: a UNION ALL b EXCEPT c gives the
        // children term, UNION, ALL, term, EXCEPT, term.
        while (AcceptKeyword(*query, {"UNION", "EXCEPT", "MINUS", "INTERSECT"})) {
            AcceptKeyword(*query, {"ALL", "DISTINCT"});
            query->AddChild(QueryTerm());
        }
        // ORDER BY, LIMIT and OFFSET apply to the whole chain and come after its last term.
        if (PeekWord("ORDER")) {
            query->AddChild(Keyword());
            query->AddChild(ExpectKeyword("BY"));
            NodePtr items = Node(PSNodeType::List);
            do
                items->AddChild(OrderItem());
            while (AcceptSymbol(u","));
            query->AddChild(std::move(items));
        }
        if (AcceptKeyword(*query, {"LIMIT"})) {
            query->AddChild(Expression());
            if (AcceptKeyword(*query, {"OFFSET"}))
                query->AddChild(Expression());
        }
        return query;
    }

    NodePtr QueryTerm()
    {
        // A parenthesis here always opens a query; it is not tested with ParenthesesOpenAQuery.
        if (AcceptSymbol(u"(")) {
            NodePtr inner = Wrap(PSNodeType::Parenthesized, Query());
            ExpectSymbol(u")");
            return inner;
        }
        return QuerySpecification();
    }

    NodePtr QuerySpecification()
    {
        NodePtr spec = Node(PSNodeType::Sequence);
        spec->AddChild(ExpectKeyword("SELECT"));
        // Children follow the clause order SELECT, quantifier and select list, then FROM, WHERE,
        // GROUP BY and HAVING, each added only when its keyword is present.
        AcceptKeyword(*spec, {"DISTINCT", "ALL"});
        NodePtr items = Node(PSNodeType::List);
        do
            items->AddChild(SelectItem());
        while (AcceptSymbol(u","));
        spec->AddChild(std::move(items));
        if (AcceptKeyword(*spec, {"FROM"})) {
            NodePtr tables = Node(PSNodeType::List);
            do
                tables->AddChild(TableReference());
            while (AcceptSymbol(u","));
            spec->AddChild(std::move(tables));
        }
        if (AcceptKeyword(*spec, {"WHERE"}))
            spec->AddChild(Expression());
        if (PeekWord("GROUP")) {
            spec->AddChild(Keyword());
            spec->AddChild(ExpectKeyword("BY"));
            spec->AddChild(ExpressionList());
        }
        if (AcceptKeyword(*spec, {"HAVING"}))
            spec->AddChild(Expression());
        return spec;
    }

    NodePtr SelectItem()
    {
        if (AcceptSymbol(u"*"))
            return Node(PSNodeType::Star);
        // name.* and name.name.*
        size_t ahead = 0;
        // Looks ahead without consuming: each identifier followed by a dot adds two, so t.* stops
        // with ahead 2 and s.t.* with ahead 4, just before the star.
        while (PeekIdentifier(ahead) && PeekSymbol(u".", ahead + 1))
            ahead += 2;
        // Only a star after the dotted run makes this a qualified star; t.c leaves the cursor
        // where it was and is parsed below as an expression.
        if (ahead > 0 && PeekSymbol(u"*", ahead)) {
            NodePtr name = Node(PSNodeType::QualifiedName);
            // Consumes the ahead / 2 identifier-and-dot pairs counted above, then the star.
            for (size_t i = 0; i < ahead; i += 2) {
                name->AddChild(Identifier());
                ExpectSymbol(u".");
            }
            ExpectSymbol(u"*");
            name->AddChild(Node(PSNodeType::Star));
            return name;
        }
        return WithAlias(Expression(), false);
    }

    /// `item [AS] alias`, and with `columns` an optional column list after the alias.
    NodePtr WithAlias(NodePtr item, bool columns)
    {
        // Without AS, the alias must be a non-reserved or quoted identifier, so SELECT a b aliases
        // a as b, while SELECT a FROM t stops at FROM.
        const bool as = PeekWord("AS");
        if (!as && !PeekIdentifier())
            return item;
        NodePtr aliased = Node(PSNodeType::Sequence);
        aliased->AddChild(std::move(item));
        if (as)
            aliased->AddChild(Keyword());
        aliased->AddChild(Identifier());
        // A column list after the alias is read only for tables, as in (SELECT ...) AS d (x, y).
        if (columns && PeekSymbol(u"("))
            aliased->AddChild(IdentifierList());
        return aliased;
    }

    NodePtr IdentifierList()
    {
        ExpectSymbol(u"(");
        NodePtr names = Node(PSNodeType::List);
        do
            names->AddChild(Identifier());
        while (AcceptSymbol(u","));
        ExpectSymbol(u")");
        return Wrap(PSNodeType::Parenthesized, std::move(names));
    }

    NodePtr OrderItem()
    {
        NodePtr item = Node(PSNodeType::Sequence);
        item->AddChild(Expression());
        AcceptKeyword(*item, {"ASC", "DESC"});
        // FIRST or LAST must follow NULLS; they are matched as words and need not be reserved.
        if (PeekWord("NULLS")) {
            item->AddChild(Keyword());
            if (!AcceptKeyword(*item, {"FIRST", "LAST"}))
                Fail();
        }
        return item;
    }

    // ---- Tables -------------------------------------------------------------------------

    NodePtr TableReference()
    {
        DepthGuard guard(*this);
        NodePtr reference = Node(PSNodeType::Sequence);
        reference->AddChild(TablePrimary());
        for (;;) {
            // Counts the children before the join words, so a join type with no JOIN after it,
            // such as LEFT OUTER alone, can be detected and refused.
            const size_t start = reference->GetChildCount();
            const bool natural = AcceptKeyword(*reference, {"NATURAL"});
            bool cross = false;
            // CROSS is looked for only when no LEFT, RIGHT, FULL or INNER was taken, so INNER
            // CROSS JOIN leaves CROSS unread and fails at it.
            if (AcceptKeyword(*reference, {"LEFT", "RIGHT", "FULL"}))
                AcceptKeyword(*reference, {"OUTER"});
            else if (!AcceptKeyword(*reference, {"INNER"}))
                cross = AcceptKeyword(*reference, {"CROSS"});
            if (!PeekWord("JOIN")) {
                if (reference->GetChildCount() != start)
                    Fail();   // a join type without JOIN
                break;
            }
            reference->AddChild(Keyword());
            reference->AddChild(TablePrimary());
            // Natural and cross joins take no condition; the other joins may take ON or USING, and
            // neither is required.
            if (natural || cross)
                continue;
            if (AcceptKeyword(*reference, {"ON"}))
                reference->AddChild(Expression());
            else if (AcceptKeyword(*reference, {"USING"}))
                reference->AddChild(IdentifierList());
        }
        return reference;
    }

    NodePtr TablePrimary()
    {
        // {oj ...} is accepted only in table position; its body is a full table reference, and the
        // escape's right brace must follow it.
        if (PeekKind(SqlTokenKind::LeftBrace)) {
            ++m_pos;
            if (!PeekWord("OJ"))
                Fail();
            ++m_pos;
            NodePtr join = Wrap(PSNodeType::OuterJoinEscape, TableReference());
            ExpectKind(SqlTokenKind::RightBrace);
            return join;
        }
        if (PeekSymbol(u"(")) {
            // A parenthesised SELECT is a derived table and may take an alias and a column list;
            // any other parenthesis nests a table reference without an alias.
            if (ParenthesesOpenAQuery()) {
                ++m_pos;
                NodePtr derived = Wrap(PSNodeType::Parenthesized, Query());
                ExpectSymbol(u")");
                return WithAlias(std::move(derived), true);
            }
            ++m_pos;
            NodePtr nested = Wrap(PSNodeType::Parenthesized, TableReference());
            ExpectSymbol(u")");
            return nested;
        }
        return WithAlias(TableName(), true);
    }

    /// table, schema.table, catalog.schema.table, catalog..table
    NodePtr TableName()
    {
        // Parts are collected in written order; a null stands for an empty schema between two
        // dots.
        std::vector<NodePtr> parts;
        parts.push_back(Identifier());
        bool noSchema = false;
        // At most three parts are read; a fourth dot is left for the caller.
        while (parts.size() < 3 && PeekSymbol(u".")) {
            ++m_pos;
            // Two dots straight after the first part, as in c..t, mean a catalog and a table with
            // no schema; parts become c, null, t, and the loop stops at three.
            if (parts.size() == 1 && PeekSymbol(u".")) {
                ++m_pos;
                noSchema = true;
                parts.push_back(nullptr);
            }
            parts.push_back(Identifier());
        }
        NodePtr name = Node(PSNodeType::TableName);
        if (noSchema) {
            name->AddChild(std::move(parts[0]));
            name->AddChild(nullptr);
            name->AddChild(std::move(parts[2]));
            return name;
        }
        // Missing leading parts are padded with nulls, so the children are always catalog, schema,
        // table: t gives null, null, t, and s.t gives null, s, t.
        for (size_t missing = parts.size(); missing < 3; ++missing)
            name->AddChild(nullptr);
        for (auto& part : parts)
            name->AddChild(std::move(part));
        return name;
    }

    // ---- Expressions --------------------------------------------------------------------

    NodePtr ExpressionList()
    {
        NodePtr list = Node(PSNodeType::List);
        do
            list->AddChild(Expression());
        while (AcceptSymbol(u","));
        return list;
    }

    NodePtr Expression()
    {
        // Guarded here, so every parenthesised or nested expression counts toward the depth limit.
        DepthGuard guard(*this);
        return Binary(0);
    }

    /// Levels: 0 OR, 1 AND; NOT and the predicates below them.
    NodePtr Binary(int level)
    {
        // Levels 0 and 1 are OR and AND, and level 2 hands over to NOT and the predicates, which
        // gives AND higher precedence than OR.
        if (level == 2)
            return Negation();
        const char* word = level == 0 ? "OR" : "AND";
        NodePtr left = Binary(level + 1);
        if (!PeekWord(word))
            return left;
        // One flat Sequence holds the whole chain of the same operator: a OR b OR c gives a, OR,
        // b, OR, c rather than nested nodes.
        NodePtr chain = Node(PSNodeType::Sequence);
        chain->AddChild(std::move(left));
        while (PeekWord(word)) {
            chain->AddChild(Keyword());
            chain->AddChild(Binary(level + 1));
        }
        return chain;
    }

    NodePtr Negation()
    {
        // Each NOT nests: NOT NOT x gives a Sequence holding NOT and another Sequence.
        if (!PeekWord("NOT"))
            return Predicate();
        DepthGuard guard(*this);
        NodePtr negation = Node(PSNodeType::Sequence);
        negation->AddChild(Keyword());
        negation->AddChild(Negation());
        return negation;
    }

    static bool IsComparison(const std::u16string& symbol)
    {
        return symbol == u"=" || symbol == u"<>" || symbol == u"!=" || symbol == u"<" || symbol == u">" ||
               symbol == u"<=" || symbol == u">=";
    }

    NodePtr Predicate()
    {
        if (PeekWord("EXISTS")) {
            NodePtr exists = Node(PSNodeType::Sequence);
            exists->AddChild(Keyword());
            exists->AddChild(Subquery());
            return exists;
        }
        NodePtr left = Additive();
        for (;;) {
            NodePtr predicate = Node(PSNodeType::Sequence);
            // Comparisons fold to the left, so a = b < c becomes a Sequence whose first child is
            // the a = b Sequence.
            if (PeekKind(SqlTokenKind::Symbol) && IsComparison(TokenText(m_text, *Peek()))) {
                predicate->AddChild(std::move(left));
                predicate->AddChild(Node(PSNodeType::Operator, Take()));
                // ANY, SOME or ALL after a comparison must be followed by a parenthesised
                // subquery.
                if (AcceptKeyword(*predicate, {"ANY", "SOME", "ALL"}))
                    predicate->AddChild(Subquery());
                else
                    predicate->AddChild(Additive());
                left = std::move(predicate);
                continue;
            }
            // negated is the lookahead offset past an optional NOT, so x NOT LIKE y and x LIKE y
            // are recognised alike; a NOT followed by none of these words ends the predicate and
            // is left unread.
            const size_t negated = PeekWord("NOT") ? 1 : 0;
            const bool between = PeekWord("BETWEEN", negated), in = PeekWord("IN", negated);
            const bool like = PeekWord("LIKE", negated) || PeekWord("ILIKE", negated);
            // Accepts IS [NOT] NULL, TRUE, FALSE or DISTINCT FROM; any other word after IS fails.
            if (PeekWord("IS")) {
                predicate->AddChild(std::move(left));
                predicate->AddChild(Keyword());
                AcceptKeyword(*predicate, {"NOT"});
                if (PeekWord("DISTINCT")) {
                    predicate->AddChild(Keyword());
                    predicate->AddChild(ExpectKeyword("FROM"));
                    predicate->AddChild(Additive());
                } else if (!AcceptKeyword(*predicate, {"NULL", "TRUE", "FALSE"})) {
                    Fail();
                }
            } else if (between || in || like) {
                predicate->AddChild(std::move(left));
                // Takes the NOT counted in negated, then the predicate word itself.
                AcceptKeyword(*predicate, {"NOT"});
                predicate->AddChild(Keyword());
                if (between) {
                    predicate->AddChild(Additive());
                    predicate->AddChild(ExpectKeyword("AND"));
                    predicate->AddChild(Additive());
                } else if (in) {
                    // IN takes a subquery only when its parentheses open a SELECT; otherwise it
                    // takes a list of expressions.
                    predicate->AddChild(PeekSymbol(u"(") && ParenthesesOpenAQuery() ? Subquery() : InList());
                } else {
                    predicate->AddChild(Additive());
                    LikeEscape(*predicate);
                }
            } else {
                return left;
            }
            left = std::move(predicate);
        }
    }

    void LikeEscape(PSParseNode& predicate)
    {
        if (AcceptKeyword(predicate, {"ESCAPE"})) {
            predicate.AddChild(Additive());
            return;
        }
        // The escape form is recognised from the brace and the word after it before anything is
        // consumed, so a brace that is not this escape is left for the caller.
        if (!PeekKind(SqlTokenKind::LeftBrace) || !PeekWord("ESCAPE", 1))
            return;
        // Skips the brace and the escape word; the body must be exactly one string literal,
        // followed by the right brace.
        m_pos += 2;
        if (!PeekKind(SqlTokenKind::String))
            Fail();
        predicate.AddChild(Wrap(PSNodeType::LikeEscapeEscape, Node(PSNodeType::Literal, Take())));
        ExpectKind(SqlTokenKind::RightBrace);
    }

    NodePtr InList()
    {
        ExpectSymbol(u"(");
        NodePtr list = Wrap(PSNodeType::Parenthesized, ExpressionList());
        ExpectSymbol(u")");
        return list;
    }

    NodePtr Subquery()
    {
        ExpectSymbol(u"(");
        NodePtr query = Wrap(PSNodeType::Parenthesized, Query());
        ExpectSymbol(u")");
        return query;
    }

    /// Levels: 0 + - ||, 1 * / %.
    NodePtr Additive() { return Arithmetic(0); }

    NodePtr Arithmetic(int level)
    {
        // Level 0 is +, - and ||, level 1 is *, / and %, and level 2 is the signed operand; the
        // chain is flat as in Binary, so a - b - c is one Sequence.
        if (level == 2)
            return Signed();
        NodePtr left = Arithmetic(level + 1);
        auto isOperator = [&] {
            if (!PeekKind(SqlTokenKind::Symbol))
                return false;
            const std::u16string symbol = TokenText(m_text, *Peek());
            return level == 0 ? symbol == u"+" || symbol == u"-" || symbol == u"||"
                              : symbol == u"*" || symbol == u"/" || symbol == u"%";
        };
        if (!isOperator())
            return left;
        NodePtr chain = Node(PSNodeType::Sequence);
        chain->AddChild(std::move(left));
        while (isOperator()) {
            chain->AddChild(Node(PSNodeType::Operator, Take()));
            chain->AddChild(Arithmetic(level + 1));
        }
        return chain;
    }

    NodePtr Signed()
    {
        if (!PeekSymbol(u"+") && !PeekSymbol(u"-"))
            return Primary();
        // Signs nest like NOT: - -x gives a Unary inside a Unary, each counted by the guard.
        DepthGuard guard(*this);
        NodePtr sign = Node(PSNodeType::Unary);
        sign->AddChild(Node(PSNodeType::Operator, Take()));
        sign->AddChild(Signed());
        return sign;
    }

    NodePtr Primary()
    {
        if (AtEnd())
            Fail();
        // Number and string literals, parameters and escapes are decided by token kind; any symbol
        // must be an opening parenthesis, or ParenthesizedPrimary fails.
        switch (Peek()->kind) {
        case SqlTokenKind::Number:
        case SqlTokenKind::String: return Node(PSNodeType::Literal, Take());
        case SqlTokenKind::Parameter: return Node(PSNodeType::Parameter, Take());
        case SqlTokenKind::LeftBrace: return Escape();
        case SqlTokenKind::Symbol: return ParenthesizedPrimary();
        default: break;
        }
        if (PeekWord("NULL") || PeekWord("TRUE") || PeekWord("FALSE"))
            return Keyword();
        if (PeekWord("CASE"))
            return Case();
        // CAST is reserved, so it is read here only before a parenthesis; otherwise it falls
        // through to Identifier and fails there.
        if (PeekWord("CAST") && PeekSymbol(u"(", 1))
            return Cast();
        // A datetime word counts as a typed literal only when a string follows it; DATE alone is
        // an ordinary identifier.
        for (const char* word : {"DATE", "TIME", "TIMESTAMP"})
            if (PeekWord(word) && PeekKind(SqlTokenKind::String, 1)) {
                NodePtr typed = Node(PSNodeType::Sequence);
                typed->AddChild(Keyword());
                typed->AddChild(Node(PSNodeType::Literal, Take()));
                return typed;
            }
        // LEFT and RIGHT are reserved and would fail in Identifier, so before a parenthesis they
        // are taken as function names.
        if (PeekFunctionKeyword() && PeekSymbol(u"(", 1)) {
            NodePtr name = Node(PSNodeType::Identifier, Take());
            return FunctionCall(std::move(name));
        }
        NodePtr reference = Identifier();
        // A dot joins the name only when an identifier follows it, so t.* in this position stops
        // after t.
        if (PeekSymbol(u".") && PeekIdentifier(1)) {
            NodePtr name = Node(PSNodeType::QualifiedName);
            name->AddChild(std::move(reference));
            while (PeekSymbol(u".") && PeekIdentifier(1)) {
                ++m_pos;
                name->AddChild(Identifier());
            }
            reference = std::move(name);
        }
        if (PeekSymbol(u"("))
            return FunctionCall(std::move(reference));
        return reference;
    }

    /// (expression), (a, b), (SELECT ...)
    NodePtr ParenthesizedPrimary()
    {
        if (!PeekSymbol(u"("))
            Fail();
        if (ParenthesesOpenAQuery())
            return Subquery();
        ++m_pos;
        NodePtr inner = Expression();
        // A comma after the first expression makes a row value: (a, b) becomes Parenthesized over
        // a List, while (a) wraps the single expression.
        if (PeekSymbol(u",")) {
            NodePtr list = Node(PSNodeType::List);
            list->AddChild(std::move(inner));
            while (AcceptSymbol(u","))
                list->AddChild(Expression());
            inner = std::move(list);
        }
        ExpectSymbol(u")");
        return Wrap(PSNodeType::Parenthesized, std::move(inner));
    }

    NodePtr FunctionCall(NodePtr name)
    {
        DepthGuard guard(*this);
        ExpectSymbol(u"(");
        NodePtr call = Node(PSNodeType::FunctionCall);
        call->AddChild(std::move(name));
        // An empty argument list is stored as a null second child, which keeps the FunctionCall
        // layout of name then argument.
        if (AcceptSymbol(u")")) {
            call->AddChild(nullptr);
            return call;
        }
        if (AcceptSymbol(u"*")) {
            call->AddChild(Node(PSNodeType::Star));
        } else if (PeekWord("DISTINCT") || PeekWord("ALL")) {
            NodePtr arguments = Node(PSNodeType::Sequence);
            arguments->AddChild(Keyword());
            arguments->AddChild(ExpressionList());
            call->AddChild(std::move(arguments));
        } else {
            call->AddChild(ExpressionList());
        }
        ExpectSymbol(u")");
        return call;
    }

    NodePtr Case()
    {
        DepthGuard guard(*this);
        NodePtr node = Node(PSNodeType::Sequence);
        node->AddChild(Keyword());
        // An operand is read only when WHEN does not directly follow CASE, which gives the simple
        // form CASE x WHEN ...; at least one WHEN is then required.
        if (!PeekWord("WHEN"))
            node->AddChild(Expression());
        if (!PeekWord("WHEN"))
            Fail();
        while (AcceptKeyword(*node, {"WHEN"})) {
            node->AddChild(Expression());
            node->AddChild(ExpectKeyword("THEN"));
            node->AddChild(Expression());
        }
        if (AcceptKeyword(*node, {"ELSE"}))
            node->AddChild(Expression());
        node->AddChild(ExpectKeyword("END"));
        return node;
    }

    NodePtr Cast()
    {
        DepthGuard guard(*this);
        NodePtr call = Node(PSNodeType::FunctionCall);
        // CAST is stored as a FunctionCall whose argument is the Sequence expression AS type, so
        // it is written back as CAST(x AS type).
        call->AddChild(Keyword());
        ExpectSymbol(u"(");
        NodePtr argument = Node(PSNodeType::Sequence);
        argument->AddChild(Expression());
        argument->AddChild(ExpectKeyword("AS"));
        argument->AddChild(TypeName());
        call->AddChild(std::move(argument));
        ExpectSymbol(u")");
        return call;
    }

    /// VARCHAR, DOUBLE PRECISION, DECIMAL(10, 2): words as written, then the sizes.
    NodePtr TypeName()
    {
        NodePtr words = Node(PSNodeType::Sequence);
        // Every following word is taken, reserved or not, so multi-word types such as DOUBLE
        // PRECISION are read; at least one word is required.
        while (PeekKind(SqlTokenKind::Word))
            words->AddChild(Node(PSNodeType::Identifier, Take()));
        if (words->GetChildCount() == 0)
            Fail();
        if (!AcceptSymbol(u"("))
            return words;
        NodePtr sizes = Node(PSNodeType::List);
        do {
            if (!PeekKind(SqlTokenKind::Number))
                Fail();
            sizes->AddChild(Node(PSNodeType::Literal, Take()));
        } while (AcceptSymbol(u","));
        ExpectSymbol(u")");
        // A sized type reuses the FunctionCall layout, words then a List of number literals, so it
        // is written as DECIMAL(10, 2).
        NodePtr sized = Node(PSNodeType::FunctionCall);
        sized->AddChild(std::move(words));
        sized->AddChild(std::move(sizes));
        return sized;
    }

    /// {fn name(...)}, {fn CONVERT(value, type)}, {d|t|ts 'literal'}
    NodePtr Escape()
    {
        DepthGuard guard(*this);
        // Skips the left brace; the next token must be a word that chooses the escape, and only
        // FN, D, T and TS are accepted here.
        ++m_pos;
        if (!PeekKind(SqlTokenKind::Word))
            Fail();
        NodePtr escape;
        if (PeekWord("FN")) {
            ++m_pos;
            escape = FunctionEscape();
        } else if (PeekWord("D") || PeekWord("T") || PeekWord("TS")) {
            escape = Node(PSNodeType::DateTimeEscape, Take());
            if (!PeekKind(SqlTokenKind::String))
                Fail();
            const std::u16string literal = TokenText(m_text, *Peek());
            // An invalid value is refused here, so that the ODBC layer reports it (22007).
            if (!IsValidDateTimeEscape(escape->GetText(), simba_wstring(literal)))
                Fail();
            escape->AddChild(Node(PSNodeType::Literal, Take()));
        } else {
            Fail();
        }
        // Every escape read here must end with its right brace immediately after the body.
        ExpectKind(SqlTokenKind::RightBrace);
        return escape;
    }

    NodePtr FunctionEscape()
    {
        // The name is written back as a plain call: a reserved word (CASE, SELECT) would read as
        // grammar, not as a function, when the written text is parsed again.
        if (!PeekKind(SqlTokenKind::Word) || !PeekSymbol(u"(", 1) || (IsReserved() && !PeekFunctionKeyword()))
            Fail();
        // Checked before the name is taken; ++m_pos then skips the opening parenthesis that the
        // condition above already confirmed.
        const bool convert = PeekWord("CONVERT");
        NodePtr name = Node(PSNodeType::Identifier, Take());
        ++m_pos;
        if (convert) {
            // The CONVERT name itself is not stored; the node holds only the value expression and
            // the type word.
            NodePtr node = Node(PSNodeType::ConvertEscape);
            node->AddChild(Expression());
            ExpectSymbol(u",");
            if (!PeekKind(SqlTokenKind::Word) || !IsConvertTypeArgument(simba_wstring(TokenText(m_text, *Peek()))))
                Fail();
            node->AddChild(Node(PSNodeType::Identifier, Take()));
            ExpectSymbol(u")");
            return node;
        }
        NodePtr node = Node(PSNodeType::ScalarFnEscape);
        node->AddChild(std::move(name));
        // A null second child means no arguments; otherwise the list is read, and the closing
        // parenthesis is required after it.
        node->AddChild(AcceptSymbol(u")") ? nullptr : ExpressionList());
        if (node->GetChild(1))
            ExpectSymbol(u")");
        return node;
    }

    // Refers to the caller's string, which must outlive the parser; token offsets index into it.
    const std::u16string& m_text;
    // Holds only non-space tokens; m_pos indexes this vector, not the text.
    std::vector<SqlToken> m_tokens;
    size_t m_pos = 0;
    int m_depth = 0;
};

} // namespace

// Parses the whole statement or throws SESyntaxErrorException; each call builds a fresh Parser, so
// no state carries over between calls.
std::unique_ptr<PSParseNode> PSParser::Parse(const simba_wstring& sql)
{
    return Parser(sql.Str()).Statement();
}

} // namespace SQLEngine
} // namespace Simba
