#include "Platform/values/Json.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace cx {
namespace json {

namespace detail {

void fail(const char* file, const char* function, int line, const char* id)
{
    throw CXIncident::raise("CXAssertionFailure", file, function, line, incidentParameters(id));
}

} // namespace detail

const picojson::value& absentMember()
{
    static const picojson::value null;
    return null;
}

const picojson::value& absentElement()
{
    static const picojson::value null;
    return null;
}

namespace {

// "%f" without the C library's printf, which writes the locale's decimal separator.
void appendFixed(double number, std::string& out)
{
    // The longest "%f" text of a double: 309 integer digits, sign, point and six decimals.
    char buffer[330];
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed, 6);
    out.append(buffer, written.ptr);
}

void appendScalar(const picojson::value& value, std::string& out)
{
    if (value.is<picojson::null>())
        out += "null";
    else if (value.is<bool>())
        out += value.get<bool>() ? "true" : "false";
    else if (value.is<int64_t>())
        out += std::to_string(value.get<int64_t>());
    else if (value.is<double>())
        appendFixed(value.get<double>(), out); // not an integer here, so get<double> changes nothing
    else if (value.is<std::string>())
        out += value.get<std::string>();
    else if (value.is<picojson::array>())
        out += "array";
    else if (value.is<picojson::object>())
        out += "object";
    else
        CX_JSON_ASSERT(false, "picojson::value::to_string", "json_bad_value_type");
}

void appendQuoted(const std::string& text, std::string& out)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
        }
    }
    out += '"';
}

void appendValue(const picojson::value& value, int depth, std::string& out)
{
    if (value.is<std::string>()) {
        appendQuoted(value.get<std::string>(), out);
    } else if (value.is<picojson::array>()) {
        out += '[';
        bool first = true;
        for (const picojson::value& element : value.get<picojson::array>()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(element, depth, out);
        }
        out += ']';
    } else if (value.is<picojson::object>()) {
        out += "{\n";
        bool first = true;
        for (const auto& [key, member] : value.get<picojson::object>()) {
            if (!first)
                out += ",\n";
            first = false;
            out.append(static_cast<size_t>(depth) + 1, '\t');
            appendQuoted(key, out);
            out += ':';
            appendValue(member, depth + 1, out);
        }
        out += '\n';
        out.append(static_cast<size_t>(depth), '\t');
        out += '}';
    } else {
        appendScalar(value, out);
    }
}

} // namespace

std::string to_string(const picojson::value& value)
{
    std::string text;
    appendScalar(value, text);
    return text;
}

std::string serialize(const picojson::value& value)
{
    std::string text;
    appendValue(value, 0, text);
    text += '\n';
    return text;
}

namespace {

/// Reads JSON texts into exactly the values the library's parser gives, faster: strings are
/// taken in runs instead of byte by byte (an escape hands the rest of the string to the
/// library's string reader), numbers go through the library's own number rules. Whatever it does
/// not take on (malformed text, deep nesting, numbers beyond a double) it leaves to the library
/// parser, which then decides with its own message.
class FastReader {
public:
    FastReader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

    /// One value, as the library reads one (what follows it is not looked at).
    bool read(picojson::value& out) { return value(out, 0); }

private:
    // Nesting beyond this is left to the library, whose depth rule for arrays and objects differs.
    static constexpr int kDeepest = 64;
    static constexpr size_t kFirstArrayRoom = 4;

    void skipBlanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool take(char expected)
    {
        skipBlanks();
        if (m_p == m_end || *m_p != expected)
            return false;
        ++m_p;
        return true;
    }

    bool word(const char* text, size_t length)
    {
        if (static_cast<size_t>(m_end - m_p) < length || std::memcmp(m_p, text, length) != 0)
            return false;
        m_p += length;
        return true;
    }

    /// The characters after an opening quote, up to and past the closing one.
    bool string(std::string& out)
    {
        const char* run = m_p;
        while (m_p < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out.append(run, static_cast<size_t>(m_p - run));
                ++m_p;
                return true;
            }
            if (c == '\\') {
                out.append(run, static_cast<size_t>(m_p - run));
                picojson::input<const char*> in(m_p, m_end);
                if (!picojson::_parse_string(out, in))
                    return false;
                m_p = in.cur();
                return true;
            }
            if (c < 0x20)
                return false;
            ++m_p;
        }
        return false;
    }

    bool number(picojson::value& out)
    {
        picojson::input<const char*> in(m_p, m_end);
        const std::string text = picojson::_parse_number(in);
        m_p = in.cur();
        char* stop = nullptr;
        errno = 0;
        const intmax_t integer = std::strtoimax(text.c_str(), &stop, 10);
        if (errno == 0 && stop == text.c_str() + text.size()) {
            out = picojson::value(static_cast<int64_t>(integer));
            return true;
        }
        const double real = std::strtod(text.c_str(), &stop);
        if (stop != text.c_str() + text.size() || !std::isfinite(real))
            return false;
        out = picojson::value(real);
        return true;
    }

    bool value(picojson::value& out, int depth)
    {
        skipBlanks();
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        switch (c) {
        case 'n': out = picojson::value(); return word("ull", 3);
        case 't': out = picojson::value(true); return word("rue", 3);
        case 'f': out = picojson::value(false); return word("alse", 4);
        case '"':
            out = picojson::value(picojson::string_type, false);
            return string(out.get<std::string>());
        case '[': {
            if (depth >= kDeepest)
                return false;
            out = picojson::value(picojson::array_type, false);
            picojson::array& items = out.get<picojson::array>();
            if (take(']'))
                return true;
            // Replies are full of short arrays (pairs, rows of a few cells): room for four
            // elements saves the first growth steps, each an allocation and a move.
            items.reserve(kFirstArrayRoom);
            do {
                items.emplace_back();
                if (!value(items.back(), depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        }
        case '{': {
            if (depth >= kDeepest)
                return false;
            out = picojson::value(picojson::object_type, false);
            picojson::object& members = out.get<picojson::object>();
            if (take('}'))
                return true;
            std::string key;
            do {
                key.clear();
                if (!take('"') || !string(key) || !take(':'))
                    return false;
                // A repeated key takes the later value, as the library's reader does.
                if (!value(members[key], depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        }
        default:
            if ((c >= '0' && c <= '9') || c == '-') {
                --m_p;
                return number(out);
            }
            return false;
        }
    }

    const char* m_p;
    const char* const m_end;
};

} // namespace

std::string parse(const std::string& text, picojson::value& out)
{
    picojson::value fast;
    if (FastReader(text.data(), text.data() + text.size()).read(fast)) {
        out = std::move(fast);
        return {};
    }
    try {
        return picojson::parse(out, text);
    } catch (const std::overflow_error&) {
        // The library refuses to hold an infinite double ("1e999") by throwing.
        out = picojson::value();
        return "number out of range";
    }
}

} // namespace json

SharedJsonValue::SharedJsonValue() : m_target(std::make_shared<const picojson::value>()) {}

SharedJsonValue::SharedJsonValue(picojson::value&& document)
    : m_target(std::make_shared<const picojson::value>(std::move(document)))
{
}

SharedJsonValue SharedJsonValue::member(const std::string& key) const
{
    // The aliasing constructor: the member's address under the document's count.
    return SharedJsonValue(std::shared_ptr<const picojson::value>(m_target, &json::get(*m_target, key)));
}

} // namespace cx
