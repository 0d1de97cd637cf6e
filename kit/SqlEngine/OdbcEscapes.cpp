/*
 * Rewrites ODBC escape clauses in SQL text into plain SQL, working on the token list from
 * TokenizeSql rather than on characters. The rewriter first pairs every left brace with its right
 * brace using a stack. It then walks the tokens, copying each token's text unchanged, until it
 * meets a left brace whose first non-blank token is an escape word; that escape's body is
 * rewritten recursively, so escapes nested in function arguments or join bodies are replaced too.
 * A malformed escape or an invalid datetime literal ends the rewrite with an ErrorException.
 * ProcessOdbcEscapes is the entry point and skips tokenizing when the text holds no brace.
 */
#include "SqlEngine/OdbcEscapes.h"

#include "SqlEngine/SqlLexer.h"
#include "Support/ErrorException.h"
#include "TypeSystem/DateTimeParser.h"

#include <vector>

namespace Simba {
namespace SQLEngine {

namespace {

// Marks "no token": an unmatched left brace in m_match, or no significant token found by
// Significant.
constexpr size_t kNone = static_cast<size_t>(-1);
/// Escapes nested deeper than this are refused rather than recursed into.
constexpr int kMaxNesting = 200;

// None means the word after a brace is not an escape keyword, so the brace is copied as ordinary
// text.
enum class EscapeKind { None, Function, Date, Time, Timestamp, OuterJoin, Call, LikeEscape, Interval };

struct EscapeWord {
    const char* word;
    EscapeKind kind;
};

// Looked up by KindOf against the first significant token after a left brace.
const EscapeWord kEscapeWords[] = {
    {"FN", EscapeKind::Function},  {"D", EscapeKind::Date},       {"T", EscapeKind::Time},
    {"TS", EscapeKind::Timestamp}, {"OJ", EscapeKind::OuterJoin}, {"CALL", EscapeKind::Call},
    {"ESCAPE", EscapeKind::LikeEscape}, {"INTERVAL", EscapeKind::Interval},
};

/// ODBC type names of the CONVERT escape whose SQL type has another name.
struct TypeRename {
    const char16_t* odbc;
    const char16_t* sql;
};

// Checked before the generic prefix stripping in OdbcConvertTypeName, so SQL_WVARCHAR becomes
// VARCHAR rather than WVARCHAR, and SQL_GUID becomes CHAR(36).
const TypeRename kTypeRenames[] = {
    {u"SQL_WCHAR", u"CHAR"},          {u"SQL_WVARCHAR", u"VARCHAR"},          {u"SQL_LONGVARCHAR", u"VARCHAR"},
    {u"SQL_WLONGVARCHAR", u"VARCHAR"}, {u"SQL_LONGVARBINARY", u"VARBINARY"}, {u"SQL_BIT", u"BOOLEAN"},
    {u"SQL_GUID", u"CHAR(36)"},       {u"SQL_TYPE_DATE", u"DATE"},            {u"SQL_TYPE_TIME", u"TIME"},
    {u"SQL_TYPE_TIMESTAMP", u"TIMESTAMP"},
};

// Used on rewritten bodies, so blanks just inside the braces, as in {fn f(x) }, do not reach the
// output.
std::u16string Trimmed(const std::u16string& text)
{
    return simba_wstring(text).Trim().Str();
}

class EscapeRewriter {
public:
    // Braces are paired once, up front, with a stack. Each right brace closes the most recent open
    // left brace, a right brace with nothing open is ignored, and a left brace that is never
    // closed keeps kNone. In {x {y}} the outer brace is matched to the last brace and the inner
    // one to the first right brace.
    explicit EscapeRewriter(const std::u16string& text) : m_text(text), m_tokens(TokenizeSql(text))
    {
        m_match.assign(m_tokens.size(), kNone);
        std::vector<size_t> open;
        for (size_t i = 0; i < m_tokens.size(); ++i) {
            if (m_tokens[i].kind == SqlTokenKind::LeftBrace) {
                open.push_back(i);
            } else if (m_tokens[i].kind == SqlTokenKind::RightBrace && !open.empty()) {
                m_match[open.back()] = i;
                open.pop_back();
            }
        }
    }

    // Rewrites the whole token range at nesting depth zero; it may throw the ErrorException built
    // by Malformed or by DateTime.
    std::u16string Run() { return Rewrite(0, m_tokens.size(), 0); }

private:
    /// The text of tokens [from, to) with their escapes rewritten.
    std::u16string Rewrite(size_t from, size_t to, int nesting)
    {
        std::u16string out;
        size_t i = from;
        while (i < to) {
            const SqlToken& token = m_tokens[i];
            // Only a left brace followed, after blanks and comments, by an escape word starts an
            // escape; any other brace, or a brace that is the last token, falls through and is
            // copied as text.
            if (token.kind == SqlTokenKind::LeftBrace) {
                const size_t keyword = Significant(i + 1, to);
                const EscapeKind kind = keyword == kNone ? EscapeKind::None : KindOf(m_tokens[keyword]);
                if (kind != EscapeKind::None) {
                    const size_t close = m_match[i];
                    // A recognised escape must have its right brace inside the current range, and
                    // nesting past kMaxNesting is refused so deep input cannot exhaust the stack;
                    // the error text starts at the brace and runs to the end of the range.
                    if (close == kNone || close >= to || nesting >= kMaxNesting)
                        throw Malformed(i, to);
                    out += Escape(kind, i, keyword + 1, close, nesting + 1);
                    // Resumes after the escape's right brace, since Escape consumed the tokens in
                    // between.
                    i = close + 1;
                    continue;
                }
            }
            // The text of each non-escape token is copied exactly, spaces and comments included.
            out += TokenText(m_text, token);
            ++i;
        }
        return out;
    }

    /// The escape {keyword body}: body is tokens [from, close).
    std::u16string Escape(EscapeKind kind, size_t open, size_t from, size_t close, int nesting)
    {
        // Function and datetime escapes check the shape of their own body; the other kinds only
        // need a non-empty rewritten body.
        switch (kind) {
        case EscapeKind::Function: return Function(open, from, close, nesting);
        case EscapeKind::Date:
        case EscapeKind::Time:
        case EscapeKind::Timestamp: return DateTime(kind, open, from, close);
        default: break;
        }
        // The body is rewritten recursively, so nested escapes inside it, such as an {fn} in a
        // call's arguments, are replaced too.
        const std::u16string body = Trimmed(Rewrite(from, close, nesting));
        if (body.empty())
            throw Malformed(open, close + 1);
        switch (kind) {
        case EscapeKind::Call: return u"CALL " + body;
        case EscapeKind::LikeEscape: return u"ESCAPE " + body;
        case EscapeKind::Interval: return u"INTERVAL " + body;
        // The oj keyword and the braces are dropped, and the joined table text is kept.
        default: return body;   // an outer join
        }
    }

    /// name(args), or CAST(value AS type) for CONVERT.
    std::u16string Function(size_t open, size_t from, size_t close, int nesting)
    {
        const size_t name = Significant(from, close);
        const size_t paren = name == kNone ? kNone : Significant(name + 1, close);
        // The body must start with a word followed by an opening parenthesis, as in fn UCASE(x); a
        // bare word, or a symbol in the name position, is malformed.
        if (paren == kNone || m_tokens[name].kind != SqlTokenKind::Word || !IsSymbol(paren, u"("))
            throw Malformed(open, close + 1);
        // depth counts parentheses from the first one, so the parenthesis that closes it becomes
        // end. comma keeps the last comma seen at depth 1, so in CONVERT(f(a, b), SQL_INTEGER) the
        // comma inside f is skipped.
        size_t depth = 0, comma = kNone, end = kNone;
        for (size_t i = paren; i < close && end == kNone; ++i) {
            if (IsSymbol(i, u"("))
                ++depth;
            else if (IsSymbol(i, u")") && --depth == 0)
                end = i;
            else if (depth == 1 && IsSymbol(i, u","))
                comma = i;
        }
        // Only blanks or comments may come between the call's closing parenthesis and the escape's
        // right brace.
        if (end == kNone || Significant(end + 1, close) != kNone)
            throw Malformed(open, close + 1);
        // Other functions keep their name and arguments; only the escapes nested inside them
        // change.
        if (!IsWord(m_text, m_tokens[name], "CONVERT"))
            return Trimmed(Rewrite(from, close, nesting));
        // Trace for {fn CONVERT(x + 1, SQL_BIGINT)}: value is "x + 1", type is the SQL_BIGINT
        // token, and the result is CAST(x + 1 AS BIGINT).
        const size_t type = comma == kNone ? kNone : Significant(comma + 1, end);
        const std::u16string value = comma == kNone ? std::u16string() : Trimmed(Rewrite(paren + 1, comma, nesting));
        // A value must come before the comma, and the type must be a single word accepted by
        // IsConvertTypeArgument, with nothing after it before the closing parenthesis.
        if (type == kNone || value.empty() || m_tokens[type].kind != SqlTokenKind::Word ||
            !IsConvertTypeArgument(simba_wstring(TokenText(m_text, m_tokens[type]))) ||
            Significant(type + 1, end) != kNone)
            throw Malformed(open, close + 1);
        return u"CAST(" + value + u" AS " + OdbcConvertTypeName(simba_wstring(TokenText(m_text, m_tokens[type]))).Str() +
               u")";
    }

    /// DATE 'yyyy-mm-dd', TIME 'hh:mm:ss', TIMESTAMP '...': the literal must be one.
    std::u16string DateTime(EscapeKind kind, size_t open, size_t from, size_t close)
    {
        // The body must be exactly one string literal, as in d 'yyyy-mm-dd'; the quotes are part
        // of the token text and stay in the output.
        const size_t literal = Significant(from, close);
        if (literal == kNone || m_tokens[literal].kind != SqlTokenKind::String ||
            Significant(literal + 1, close) != kNone)
            throw Malformed(open, close + 1);
        const std::u16string value = TokenText(m_text, m_tokens[literal]);
        // from - 1 is the keyword token, so the check sees the escape's keyword as it was written.
        const simba_wstring keyword = TokenText(m_text, m_tokens[from - 1]);
        if (!IsValidDateTimeEscape(keyword, simba_wstring(value)))
            throw Support::ErrorException(Support::DIAG_INVALID_DATETIME_FORMAT, Support::KIT_COMPONENT_ID,
                                          simba_wstring(u"InvalidDatetimeEscape"),
                                          {simba_wstring(u"{") + keyword + simba_wstring(u" ") + simba_wstring(value) +
                                           simba_wstring(u"}")});
        // For {ts '...'} the result is TIMESTAMP followed by the same literal text.
        const char16_t* sql = kind == EscapeKind::Date ? u"DATE " : kind == EscapeKind::Time ? u"TIME " : u"TIMESTAMP ";
        return sql + value;
    }

    EscapeKind KindOf(const SqlToken& token) const
    {
        for (const EscapeWord& word : kEscapeWords)
            if (IsWord(m_text, token, word.word))
                return word.kind;
        return EscapeKind::None;
    }

    /// The first token in [from, to) that is not blank, or kNone.
    size_t Significant(size_t from, size_t to) const
    {
        // Spaces and comments both count as blank, so a comment between a brace and its keyword
        // does not hide the escape.
        for (size_t i = from; i < to; ++i)
            if (m_tokens[i].kind != SqlTokenKind::Space && m_tokens[i].kind != SqlTokenKind::Comment)
                return i;
        return kNone;
    }

    bool IsSymbol(size_t index, const char16_t* symbol) const
    {
        return m_tokens[index].kind == SqlTokenKind::Symbol && TokenText(m_text, m_tokens[index]) == symbol;
    }

    /// The error of the escape starting at token `open`; the text shown ends at token `to`.
    Support::ErrorException Malformed(size_t open, size_t to) const
    {
        // The text shown starts at the escape's brace and ends at token to - 1, or at the end of
        // the text when to equals the token count; it is clipped to 80 code units.
        const size_t begin = m_tokens[open].begin;
        const size_t end = to < m_tokens.size() ? m_tokens[to - 1].end : m_text.size();
        return Support::ErrorException(Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, Support::KIT_COMPONENT_ID,
                                       simba_wstring(u"InvalidEscapeSequence"),
                                       {simba_wstring(m_text.substr(begin, std::min<size_t>(end - begin, 80)))});
    }

    // Refers to the caller's string, which must outlive the rewriter; token offsets index into it.
    const std::u16string& m_text;
    std::vector<SqlToken> m_tokens;
    std::vector<size_t> m_match;   // for a left brace: its right brace, or kNone
};

} // namespace

simba_wstring OdbcConvertTypeName(const simba_wstring& odbcType)
{
    // Renames are matched first; any other SQL_ name is then upper-cased and loses its
    // four-character prefix.
    for (const TypeRename& rename : kTypeRenames)
        if (odbcType.IsEqual(simba_wstring(rename.odbc), false))
            return simba_wstring(rename.sql);
    if (!odbcType.StartsWith(simba_wstring(u"SQL_"), false))
        return odbcType;
    std::u16string name = odbcType.ToUpper().Str().substr(4);
    // Interval names have their underscores turned into spaces: SQL_INTERVAL_DAY_TO_SECOND gives
    // INTERVAL DAY TO SECOND.
    if (simba_wstring(name).StartsWith(simba_wstring(u"INTERVAL_")))
        for (auto& c : name)
            if (c == u'_')
                c = u' ';
    return simba_wstring(std::move(name));
}

bool IsConvertTypeArgument(const simba_wstring& word)
{
    // start skips the prefix, so SQL_INTEGER and INTEGER are both judged by their I. A word that
    // is only SQL_ has nothing left after the prefix and is refused.
    const size_t start = word.StartsWith(simba_wstring(u"SQL_"), false) ? 4 : 0;
    if (word.GetLength() <= start)
        return false;
    const char16_t first = word.Str()[start];
    return (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
}

bool IsValidDateTimeEscape(const simba_wstring& keyword, const simba_wstring& literal)
{
    // The escape is rebuilt as {keyword literal} in UTF-8, so the datetime parser sees the same
    // form the application wrote.
    const std::string escape = (simba_wstring(u"{") + keyword + simba_wstring(u" ") + literal + simba_wstring(u"}")).GetAsUTF8();
    Support::DateTimeLiteral parsed;
    return Support::ParseDateTimeLiteral(escape.data(), escape.size(), &parsed) == Support::DateTimeParse::Ok;
}

simba_wstring ProcessOdbcEscapes(const simba_wstring& sql)
{
    // Every escape opens with a brace: most statements are passed on without being tokenized.
    if (sql.IsNull() || sql.Str().find(u'{') == std::u16string::npos)
        return sql;
    return simba_wstring(EscapeRewriter(sql.Str()).Run());
}

} // namespace SQLEngine
} // namespace Simba
