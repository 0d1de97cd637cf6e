/*
 * Works out a statement's type, and whether it ends a transaction, from its first keyword. Both
 * entry points lowercase the text, turn it into UTF-8 and skip leading blanks and comments with
 * FirstKeywordPosition. They then compare the text at that position with the keyword table or with
 * the words "commit" and "rollback".
 */
#include "DataEngine/StatementClassifier.h"

#include <cctype>
#include <string>

namespace Simba {
namespace Caldrix {

namespace {

// One table entry: a lowercase keyword and the statement code it stands for.
struct Keyword {
    const char* text;
    int64_t code;
};

// In the order they are tried: the first that begins the text wins.
constexpr Keyword kKeywords[] = {
    {"select", cx::StatementType::SELECT}, {"with", cx::StatementType::SELECT},
    {"copy", cx::StatementType::COPY},     {"insert", cx::StatementType::DML},
    {"update", cx::StatementType::DML},    {"delete", cx::StatementType::DML},
    {"merge", cx::StatementType::DML},     {"create", cx::StatementType::DDL},
    {"alter", cx::StatementType::DDL},     {"drop", cx::StatementType::DDL},
    {"grant", cx::StatementType::DDL},     {"use", cx::StatementType::DDL},
    {"revoke", cx::StatementType::DDL},    {"undrop", cx::StatementType::DDL},
    {"truncate", cx::StatementType::DDL},  {"show", cx::StatementType::SHOW},
    {"desc", cx::StatementType::DESCRIBE}, {"explain", cx::StatementType::EXPLAIN},
    {"put", cx::StatementType::PUT},       {"get", cx::StatementType::GET},
    {"ls", cx::StatementType::LIST},       {"list", cx::StatementType::LIST},
    {"rm", cx::StatementType::REMOVE},     {"remove", cx::StatementType::REMOVE},
};

/// Where the first keyword starts: after blanks, "/* */" comments and "--" lines. An
/// unterminated block comment stops the skipping on its "/"; a "--" comment without a line
/// feed runs to the end.
size_t FirstKeywordPosition(const std::string& text)
{
    size_t position = 0;
    while (position < text.size()) {
        const char c = text[position];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++position;
        } else if (text.compare(position, 2, "/*") == 0) {
            const size_t end = text.find("*/", position + 2);
            if (end == std::string::npos)
                return position;
            position = end + 2;
        } else if (text.compare(position, 2, "--") == 0) {
            const size_t end = text.find('\n', position + 2);
            // Without a line feed the rest of the text is comment, so nothing is left to match.
            if (end == std::string::npos)
                return text.size();
            position = end + 1;
        } else {
            break;
        }
    }
    return position;
}

} // namespace

cx::StatementType ClassifyStatement(const simba_wstring& sql)
{
    // Lowercasing first lets the lowercase table match "SELECT", "Select" and "select" alike.
    const std::string text = sql.ToLower().GetAsUTF8();
    const size_t start = FirstKeywordPosition(text);
    // Keywords match as prefixes at the keyword position, so "describe" matches "desc" and
    // "selected" matches "select".
    for (const Keyword& keyword : kKeywords)
        if (text.compare(start, std::char_traits<char>::length(keyword.text), keyword.text) == 0)
            return cx::StatementType(keyword.code);
    // This is the zero record, for which isKnown() is false.
    return cx::StatementType();
}

bool EndsTransaction(const simba_wstring& sql)
{
    const std::string text = sql.ToLower().GetAsUTF8();
    const size_t start = FirstKeywordPosition(text);
    for (const char* keyword : {"commit", "rollback"}) {
        const size_t length = std::char_traits<char>::length(keyword);
        // The keyword must end the text or be followed by a character that is not a letter or
        // digit. So "commit;" and "rollback work" end a transaction, while "committed" does not.
        const bool wordEnds = start + length == text.size() || !std::isalnum(static_cast<unsigned char>(text[start + length]));
        if (text.compare(start, length, keyword) == 0 && wordEnds)
            return true;
    }
    return false;
}

} // namespace Caldrix
} // namespace Simba
