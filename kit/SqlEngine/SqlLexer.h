#pragma once
// Splits SQL text into tokens, each a span of the text. Total: every text, however malformed,
// gives tokens that cover it exactly; an unterminated literal, quoted name or comment runs to
// the end of the text and is marked as such. String literals follow the service's rules:
// doubled quotes and backslash escapes inside '...', and $$...$$ literals.
#include <cstddef>
#include <string>
#include <vector>

namespace Simba {
namespace SQLEngine {

enum class SqlTokenKind {
    Space,            // blanks, tabs, line ends
    Comment,          // -- to the end of the line, /* ... */
    Word,             // a keyword or plain identifier: letters, digits, '_', '$', non-ASCII
    QuotedIdentifier, // "..." with "" for a quote
    String,           // '...', N'...', X'...', $$...$$
    Number,           // 12, 1.5, .5, 1e10
    Parameter,        // ?
    Symbol,           // operators and punctuation, one or two characters
    LeftBrace,        // {
    RightBrace,       // }
};

struct SqlToken {
    SqlTokenKind kind;
    size_t begin;   // offset of the first code unit
    size_t end;     // offset after the last code unit
    bool terminated = true;   // false: a literal, quoted name or comment the text never closed

    size_t Length() const { return end - begin; }
};

/// Every token of the text, blanks and comments included, in order.
std::vector<SqlToken> TokenizeSql(const std::u16string& text);

/// The token's text.
std::u16string TokenText(const std::u16string& text, const SqlToken& token);

/// True when the token is the word `upperWord` (given in upper case), letters compared
/// without regard to case.
bool IsWord(const std::u16string& text, const SqlToken& token, const char* upperWord);

} // namespace SQLEngine
} // namespace Simba
