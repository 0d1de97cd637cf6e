/*
 * Parses connection strings into ordered key/value pairs and writes settings back out as a string.
 * It also merges odbc.ini DSN entries into a connection request. RequestFromConnectionString
 * chains these steps: it parses, keeps the first value of each key through AddIfAbsent, then fills
 * gaps from the DSN entry when no DRIVER is given. Syntax errors raise the unable-to-connect
 * diagnostic carrying the zero-based offset where the bad piece starts.
 */
#include "ODBC/ConnectionString.h"

#include "ODBC/DsnEntry.h"
#include "Support/ErrorException.h"

#include <string>
#include <vector>

namespace Simba {
namespace ODBC {

using Support::ErrorException;

namespace {

[[noreturn]] void Malformed(size_t position)
{
    throw ErrorException(Support::DIAG_UNABLE_TO_CONNECT, Support::KIT_COMPONENT_ID, u"InvalidConnStrSyntax",
                         {simba_wstring(std::to_string(position))});
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

std::u16string Trimmed(const std::u16string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Braces are needed when a value holds a separator, brace or '=', or when it starts or ends with a
// blank that parsing would trim. Empty values are written bare, as "KEY=;".
bool NeedsBraces(const std::u16string& value)
{
    if (value.empty())
        return false;
    return value.find_first_of(u";{}=") != std::u16string::npos || IsBlank(value.front()) || IsBlank(value.back());
}

} // namespace

KeyValueList ParseConnectionString(const simba_wstring& text)
{
    KeyValueList pairs;
    const std::u16string& s = text.Str();
    size_t pos = 0;
    while (pos < s.size()) {
        const size_t start = pos;
        // The first of '=' or ';' decides the piece. A ';' first means the piece has no key, so
        // only blanks may precede it; "A;B=1" fails at offset 0.
        const size_t equals = s.find_first_of(u"=;", pos);
        if (equals == std::u16string::npos || s[equals] == u';') {
            // A piece without "=": only blanks may stand between separators.
            const size_t end = equals == std::u16string::npos ? s.size() : equals;
            if (!Trimmed(s.substr(start, end - start)).empty())
                Malformed(start);
            pos = end + 1;
            continue;
        }
        const std::u16string key = Trimmed(s.substr(start, equals - start));
        if (key.empty())
            Malformed(start);
        pos = equals + 1;
        while (pos < s.size() && IsBlank(s[pos]))
            ++pos;
        std::u16string value;
        // Inside braces, "}}" stands for one '}' and any other character is taken as is. For
        // example, "PWD={a}}b;c}" gives "a}b;c".
        if (pos < s.size() && s[pos] == u'{') {
            const size_t open = pos++;
            bool closed = false;
            while (pos < s.size()) {
                if (s[pos] == u'}') {
                    if (pos + 1 < s.size() && s[pos + 1] == u'}') {
                        value += u'}';
                        pos += 2;
                        continue;
                    }
                    closed = true;
                    ++pos;
                    break;
                }
                value += s[pos++];
            }
            if (!closed)
                Malformed(open);
            while (pos < s.size() && IsBlank(s[pos]))
                ++pos;
            // After the closing brace only blanks may come before ';' or the end. "X={a}b" fails
            // at the offset of b.
            if (pos < s.size() && s[pos] != u';')
                Malformed(pos);
            ++pos;
        } else {
            // An unbraced value runs to the next ';' or the end and is trimmed, so '=' inside it
            // is kept.
            const size_t end = std::min(s.find(u';', pos), s.size());
            value = Trimmed(s.substr(pos, end - pos));
            pos = end + 1;
        }
        pairs.emplace_back(simba_wstring(key), simba_wstring(value));
    }
    return pairs;
}

simba_wstring ComposeConnectionString(const DSI::DSIConnSettingsMap& settings)
{
    std::u16string out;
    for (const auto& [key, value] : settings) {
        const std::u16string text = value.GetWString().Str();
        out += key.Str();
        out += u'=';
        if (NeedsBraces(text)) {
            out += u'{';
            for (char16_t c : text) {
                out += c;
                if (c == u'}')
                    out += u'}';
            }
            out += u'}';
        } else {
            out += text;
        }
        out += u';';
    }
    return simba_wstring(out);
}

void MergeDsnEntry(const simba_wstring& dsn, DSI::ConnectionSettingsRequest& request)
{
    const std::string name = dsn.GetAsUTF8();
    // Empty names and names with brackets or line breaks are skipped, and no odbc.ini entry is
    // read for them.
    if (name.empty() || name.find_first_of("[]\n\r") != std::string::npos)
        return;
    // AddIfAbsent lets keys already in the request win over the DSN entry's values.
    for (const auto& [key, value] : ReadDsnEntry(name))
        request.AddIfAbsent(simba_wstring(key), Support::Variant(value));
}

DSI::ConnectionSettingsRequest RequestFromConnectionString(const simba_wstring& text)
{
    DSI::ConnectionSettingsRequest request;
    for (const auto& [key, value] : ParseConnectionString(text))
        request.AddIfAbsent(key, Support::Variant(value));
    const auto& settings = request.GetSettings();
    const auto dsn = settings.find(simba_wstring(u"DSN"));
    if (dsn != settings.end() && settings.find(simba_wstring(u"DRIVER")) == settings.end())
        MergeDsnEntry(dsn->second.GetWString(), request);
    return request;
}

} // namespace ODBC
} // namespace Simba
