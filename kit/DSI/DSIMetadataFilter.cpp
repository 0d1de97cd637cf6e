/*
 * Implements catalog filters: LIKE matching over Unicode code points, helpers that escape and
 * unescape patterns, per-row tests and an owning filter list. A filter keeps the application's
 * argument (m_value) apart from the value rows are tested against (m_matchValue), which
 * MatchInstead can replace, and Matches dispatches on m_match. Pattern matching turns both UTF-16
 * strings into code points, uppercasing them when case-insensitive, tokenizes the pattern, then
 * runs a greedy matcher with one backtrack point. MetadataFilterList holds raw pointers and
 * deletes those still in it on destruction or move-assignment.
 */
#include "DSI/DSIMetadataFilter.h"

#include <cwctype>
#include <string>

namespace Simba {
namespace DSI {

namespace {

/// Code points, so that '_' stands for one character even outside the basic plane.
std::u32string CodePoints(const std::u16string& text, bool fold)
{
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate is combined only when a low surrogate follows, and a lone surrogate
        // stays as its own value. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // Folding maps one code point to one code point, so case mappings that change length are
        // not applied.
        out.push_back(fold ? static_cast<char32_t>(std::towupper(static_cast<wint_t>(c))) : c);
    }
    return out;
}

enum class TokenKind { Literal, AnyOne, AnyText };

struct Token {
    TokenKind kind;
    char32_t value;
};

std::vector<Token> Tokenize(const std::u32string& pattern, char32_t escape)
{
    std::vector<Token> tokens;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char32_t c = pattern[i];
        // The escape is tested first. With '\\', "\\%" is a literal '%' and "\\\\" a literal
        // backslash. An escape before any other character, or at the end, falls through and is a
        // literal itself.
        if (c == escape && i + 1 < pattern.size() &&
            (pattern[i + 1] == U'%' || pattern[i + 1] == U'_' || pattern[i + 1] == escape)) {
            tokens.push_back({TokenKind::Literal, pattern[++i]});
        } else if (c == U'%') {
            tokens.push_back({TokenKind::AnyText, 0});
        } else if (c == U'_') {
            tokens.push_back({TokenKind::AnyOne, 0});
        } else {
            tokens.push_back({TokenKind::Literal, c});
        }
    }
    return tokens;
}

/// Wildcard matching with one backtrack point: the last '%' seen absorbs one more character
/// whenever the rest fails, which is enough because an earlier '%' can never need more.
bool MatchTokens(const std::vector<Token>& tokens, const std::u32string& text)
{
    // t indexes the text and p the tokens. starToken and starText remember the last '%' and the
    // text position where its absorbed span currently ends.
    size_t t = 0;
    size_t p = 0;
    size_t starToken = std::string::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < tokens.size() && (tokens[p].kind == TokenKind::AnyOne ||
                                  (tokens[p].kind == TokenKind::Literal && tokens[p].value == text[t]))) {
            ++p;
            ++t;
        } else if (p < tokens.size() && tokens[p].kind == TokenKind::AnyText) {
            // A '%' first tries to match nothing.
            starToken = p++;
            starText = t;
        } else if (starToken != std::string::npos) {
            // Backtracking restarts after the last '%' with that '%' absorbing one more character.
            // Example: "a%c" against "abc" fails 'c' against 'b', retries from t=2 and then
            // matches.
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Trailing '%' tokens match empty text. Any other leftover token fails, so "ab_" does not
    // match "ab".
    while (p < tokens.size() && tokens[p].kind == TokenKind::AnyText)
        ++p;
    return p == tokens.size();
}

/// One value of a value list without its blanks and surrounding single quotes.
simba_wstring ListValue(const simba_wstring& piece)
{
    // The piece is trimmed first, then one enclosing pair of quotes is removed: " 'x' " gives "x".
    // A lone "'" is kept as it is.
    const std::u16string text = piece.Trim().Str();
    if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'')
        return simba_wstring(text.substr(1, text.size() - 2));
    return simba_wstring(text);
}

} // namespace

bool MatchesPattern(const simba_wstring& pattern, const simba_wstring& text, char16_t escape, bool caseSensitive)
{
    // The escape is folded like the pattern so that a letter escape still matches itself after
    // uppercasing.
    const char32_t foldedEscape =
        caseSensitive ? escape : static_cast<char32_t>(std::towupper(static_cast<wint_t>(escape)));
    return MatchTokens(Tokenize(CodePoints(pattern.Str(), !caseSensitive), foldedEscape),
                       CodePoints(text.Str(), !caseSensitive));
}

// Uses the same escape rules as Tokenize. It returns false at the first unescaped wildcard,
// leaving `plain` untouched. Example with '\\': "A\\_B" gives "A_B" and true; "A_B" gives false.
bool UnescapePattern(const simba_wstring& pattern, char16_t escape, simba_wstring& plain)
{
    const std::u16string& text = pattern.Str();
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == escape && i + 1 < text.size() && (text[i + 1] == u'%' || text[i + 1] == u'_' || text[i + 1] == escape)) {
            out.push_back(text[++i]);
        } else if (c == u'%' || c == u'_') {
            return false;
        } else {
            out.push_back(c);
        }
    }
    plain = simba_wstring(out);
    return true;
}

// Example with '\\': "50%_x" gives "50\\%\\_x", which UnescapePattern turns back into "50%_x".
simba_wstring EscapePattern(const simba_wstring& text, char16_t escape)
{
    std::u16string out;
    for (const char16_t c : text.Str()) {
        if (c == u'%' || c == u'_' || c == escape)
            out.push_back(escape);
        out.push_back(c);
    }
    return simba_wstring(out);
}

DSIMetadataFilter::DSIMetadataFilter(MetadataColumnTag tag, const simba_wstring& value, FilterMatch match,
                                     bool caseSensitive, char16_t escape)
    : m_tag(tag), m_value(value), m_matchValue(value), m_match(match), m_caseSensitive(caseSensitive),
      m_escape(escape)
{
}

void DSIMetadataFilter::MatchInstead(const simba_wstring& value, FilterMatch match)
{
    // Only the tested value changes. m_value, which sources read through GetFilterValue, keeps the
    // argument.
    m_matchValue = value;
    m_match = match;
}

// The value is kept as decimal text as well, so a source reading GetFilterValue sees, for example,
// "93" for 93.
DSIMetadataFilter::DSIMetadataFilter(MetadataColumnTag tag, int16_t number)
    : m_tag(tag), m_value(simba_wstring(std::to_string(number))), m_matchValue(m_value), m_match(FilterMatch::Number),
      m_caseSensitive(true), m_escape(SEARCH_PATTERN_ESCAPE), m_number(number)
{
}

bool DSIMetadataFilter::Matches(const simba_wstring& rowValue) const
{
    if (m_matchValue.IsNull())
        return true;
    // A NULL cell is compared as empty text, so an empty argument matches it.
    const simba_wstring text = rowValue.IsNull() ? simba_wstring(u"") : rowValue;
    switch (m_match) {
    case FilterMatch::Pattern: return MatchesPattern(m_matchValue, text, m_escape, m_caseSensitive);
    case FilterMatch::Exact: return text.IsEqual(m_matchValue, m_caseSensitive);
    case FilterMatch::ValueList: {
        // A list that is just "%" after trimming passes every row. Otherwise the row must equal
        // one piece from SplitList, with its quotes removed by ListValue.
        if (m_matchValue.Trim().Str() == u"%")
            return true;
        for (const simba_wstring& piece : m_matchValue.SplitList()) {
            if (text.IsEqual(ListValue(piece), m_caseSensitive))
                return true;
        }
        return false;
    }
    // Text rows never pass a Number filter. Number filters test rows through the int16_t overload.
    case FilterMatch::Number: return false;
    }
    return false;
}

bool DSIMetadataFilter::Matches(int16_t rowValue) const
{
    // A text filter with a non-null value never passes a number row.
    return m_matchValue.IsNull() || (m_match == FilterMatch::Number && rowValue == m_number);
}

MetadataFilterList::~MetadataFilterList()
{
    DeleteAll();
}

MetadataFilterList::MetadataFilterList(MetadataFilterList&& other) noexcept : m_filters(std::move(other.m_filters))
{
    // Clearing the source makes sure its destructor finds no pointers to delete, since a
    // moved-from vector's contents are unspecified.
    other.m_filters.clear();
}

MetadataFilterList& MetadataFilterList::operator=(MetadataFilterList&& other) noexcept
{
    if (this != &other) {
        // The self-move guard keeps the list from deleting the filters it is about to keep.
        DeleteAll();
        m_filters = std::move(other.m_filters);
        other.m_filters.clear();
    }
    return *this;
}

// Deletes only filters still in the vector. A filter a source took over has already been removed
// from the list, so it is not deleted twice.
void MetadataFilterList::DeleteAll()
{
    for (DSIMetadataFilter* filter : m_filters)
        delete filter;
    m_filters.clear();
}

} // namespace DSI
} // namespace Simba
