#include "Platform/values/Json.h"

#include <charconv>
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

std::string parse(const std::string& text, picojson::value& out)
{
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
