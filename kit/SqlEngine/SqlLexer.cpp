/*
 * Splits UTF-16 SQL text into tokens in one forward scan. Lexer holds the text and a position, and
 * each Next reads one token starting at that position and leaves the position just past it, so the
 * tokens are contiguous and cover the text. Next picks the kind from the first one or two
 * characters in a fixed order of checks, and hands literals, quoted names, block comments and
 * numbers to helpers that find where they end. Unclosed constructs run to the end of the text and
 * are marked unterminated instead of failing. TokenText and IsWord read a token back against the
 * same text that was tokenized.
 */
#include "SqlEngine/SqlLexer.h"

#include <cstring>

namespace Simba {
namespace SQLEngine {

namespace {

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Any code unit at or above 0x80 counts as a word start, so non-ASCII names and both halves of a
// surrogate pair stay inside one Word.
bool IsWordStart(char16_t c)
{
    return IsAsciiLetter(c) || c == u'_' || c >= 0x80;
}

// Digits and '$' may continue a word but not start one; a leading $$ is read as a literal instead,
// and a leading digit as a number.
bool IsWordPart(char16_t c)
{
    return IsWordStart(c) || IsDigit(c) || c == u'$';
}

bool IsSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// These pairs are read as one Symbol; any other character is a one-unit Symbol.
const char* const kTwoCharacterSymbols[] = {"<=", ">=", "<>", "!=", "||", "::"};

class Lexer {
public:
    // Keeps a reference to the text, so the string must outlive the Lexer; TokenizeSql keeps it
    // alive for the whole run.
    explicit Lexer(const std::u16string& text) : m_text(text) {}

    std::vector<SqlToken> Run()
    {
        std::vector<SqlToken> tokens;
        while (m_pos < m_text.size())
            tokens.push_back(Next());
        return tokens;
    }

private:
    // Past the end this returns '\0', which matches no test, so lookahead at the last character
    // needs no bounds check.
    char16_t At(size_t i) const { return i < m_text.size() ? m_text[i] : u'\0'; }

    SqlToken Make(SqlTokenKind kind, size_t begin, bool terminated = true)
    {
        return SqlToken{kind, begin, m_pos, terminated};
    }

    // The order of checks settles overlaps: "--" becomes a comment before '-' can become a symbol,
    // and N'x' becomes one String before N can start a Word. Each branch advances at least one
    // unit, so Run always ends.
    SqlToken Next()
    {
        const size_t begin = m_pos;
        const char16_t c = m_text[m_pos];
        if (IsSpace(c)) {
            while (m_pos < m_text.size() && IsSpace(m_text[m_pos]))
                ++m_pos;
            return Make(SqlTokenKind::Space, begin);
        }
        if (c == u'-' && At(m_pos + 1) == u'-') {
            while (m_pos < m_text.size() && m_text[m_pos] != u'\n')
                ++m_pos;
            return Make(SqlTokenKind::Comment, begin);
        }
        if (c == u'/' && At(m_pos + 1) == u'*')
            return Until(SqlTokenKind::Comment, begin, 2, u"*/");
        if (c == u'\'')
            return QuotedString(begin, 1);
        if (c == u'"')
            return Quoted(SqlTokenKind::QuotedIdentifier, begin, u'"');
        if (c == u'$' && At(m_pos + 1) == u'$')
            return Until(SqlTokenKind::String, begin, 2, u"$$");
        if (IsDigit(c) || (c == u'.' && IsDigit(At(m_pos + 1))))
            return Number(begin);
        if (IsWordStart(c)) {
            // N'abc', X'..' and B'..' are each one String token; QuotedString starts its scan
            // after the two-unit opening.
            const bool prefix = (c == u'N' || c == u'n' || c == u'X' || c == u'x' || c == u'B' || c == u'b') &&
                                At(m_pos + 1) == u'\'';
            if (prefix)
                return QuotedString(begin, 2);
            while (m_pos < m_text.size() && IsWordPart(m_text[m_pos]))
                ++m_pos;
            return Make(SqlTokenKind::Word, begin);
        }
        ++m_pos;
        switch (c) {
        case u'?': return Make(SqlTokenKind::Parameter, begin);
        case u'{': return Make(SqlTokenKind::LeftBrace, begin);
        case u'}': return Make(SqlTokenKind::RightBrace, begin);
        default: break;
        }
        // After the increment, At(m_pos) is the second character, so "<=" moves past '=' as well,
        // while "<x" stays a one-unit '<'.
        for (const char* symbol : kTwoCharacterSymbols)
            if (c == static_cast<char16_t>(symbol[0]) && At(m_pos) == static_cast<char16_t>(symbol[1])) {
                ++m_pos;
                break;
            }
        return Make(SqlTokenKind::Symbol, begin);
    }

    /// A token that ends with `close` (searched after the opening of `openLength` units).
    SqlToken Until(SqlTokenKind kind, size_t begin, size_t openLength, const char16_t* close)
    {
        const size_t found = m_text.find(close, begin + openLength);
        if (found == std::u16string::npos) {
            m_pos = m_text.size();
            return Make(kind, begin, false);
        }
        m_pos = found + std::char_traits<char16_t>::length(close);
        return Make(kind, begin);
    }

    /// '...' where '' is a quote and a backslash takes the next character as it is.
    SqlToken QuotedString(size_t begin, size_t openLength)
    {
        // A backslash skips itself and the next unit, so an escaped quote stays inside the
        // literal. In 'a''b' the first inner quote is followed by another quote, so both are
        // consumed as content and the scan goes on to the final quote.
        m_pos = begin + openLength;
        while (m_pos < m_text.size()) {
            const char16_t c = m_text[m_pos];
            if (c == u'\\') {
                m_pos += 2;
                continue;
            }
            ++m_pos;
            if (c != u'\'')
                continue;
            if (At(m_pos) != u'\'')
                return Make(SqlTokenKind::String, begin);
            ++m_pos;   // '' stands for one quote
        }
        // A trailing backslash can push the position past the end; clamping it keeps Run's loop
        // and the token's end within the text.
        m_pos = m_text.size();
        return Make(SqlTokenKind::String, begin, false);
    }

    // Only a doubled quote is special here; backslashes are plain characters in quoted
    // identifiers. Without a closing quote the loop leaves the position at the end.
    SqlToken Quoted(SqlTokenKind kind, size_t begin, char16_t quote)
    {
        m_pos = begin + 1;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos++] != quote)
                continue;
            if (At(m_pos) != quote)
                return Make(kind, begin);
            ++m_pos;
        }
        return Make(kind, begin, false);
    }

    // The exponent is taken only when digits follow e and an optional sign, so "1e5" is one Number
    // but "1ex" ends before the e, leaving "ex" to be read as a Word.
    SqlToken Number(size_t begin)
    {
        while (IsDigit(At(m_pos)))
            ++m_pos;
        if (At(m_pos) == u'.') {
            ++m_pos;
            while (IsDigit(At(m_pos)))
                ++m_pos;
        }
        const char16_t e = At(m_pos);
        if (e == u'e' || e == u'E') {
            size_t i = m_pos + 1;
            if (At(i) == u'+' || At(i) == u'-')
                ++i;
            if (IsDigit(At(i))) {
                m_pos = i;
                while (IsDigit(At(m_pos)))
                    ++m_pos;
            }
        }
        return Make(SqlTokenKind::Number, begin);
    }

    const std::u16string& m_text;
    size_t m_pos = 0;
};

} // namespace

std::vector<SqlToken> TokenizeSql(const std::u16string& text)
{
    return Lexer(text).Run();
}

// The token's offsets must come from this same text.
std::u16string TokenText(const std::u16string& text, const SqlToken& token)
{
    return text.substr(token.begin, token.Length());
}

// Only ASCII a to z are folded, so upperWord must be upper-case ASCII; "select" matches "SELECT",
// and a token of a different length never matches.
bool IsWord(const std::u16string& text, const SqlToken& token, const char* upperWord)
{
    const size_t length = std::strlen(upperWord);
    if (token.kind != SqlTokenKind::Word || token.Length() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = text[token.begin + i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        if (c != static_cast<char16_t>(upperWord[i]))
            return false;
    }
    return true;
}

} // namespace SQLEngine
} // namespace Simba
