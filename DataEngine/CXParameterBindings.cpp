/*
 * Builds the JSON bindings object of a query request from the kit's converted parameter values.
 * Build walks every parameter set: the first set creates one member per parameter, typed by
 * ServiceType. Each set then adds a value text from ValueText, stored directly for a single set or
 * appended to an array for several. ValueText converts by SQL type through the helpers above it.
 * BindingContext decides how timestamps are converted and typed.
 */
#include "DataEngine/CXParameterBindings.h"

#include "Platform/support/Logger.h"
#include "Platform/values/ValueFunctions.h"
#include "Support/ErrorException.h"
#include "TypeSystem/TDWExactNumericType.h"
#include "TypeSystem/TDWValues.h"
#include "conversion/CXSqlTypes.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Simba {
namespace Caldrix {

using Support::ErrorException;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXQueryExecutor";

constexpr int64_t kNanosPerSecond = 1000000000;
// The years the operating system's local-time conversion is defined for.
constexpr int kFirstLocalYear = 1601;
constexpr int kLastLocalYear = 30827;

ErrorException BindError(const char16_t* key, std::vector<simba_wstring> parameters)
{
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, key, std::move(parameters));
}

std::string MemberName(const DSI::ParameterSource& parameter)
{
    return parameter.IsUnnamed() ? std::to_string(parameter.GetNumber()) : parameter.GetName().GetAsUTF8();
}

// Narrow and wide character types alike are sent as UTF-8 text; ServiceType and ValueText both
// test this before their switches.
bool IsCharacter(int16_t type)
{
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return true;
    default: return false;
    }
}

template <typename T>
std::string Decimal(T value)
{
    // std::to_string has no character overload, so int8_t and uint8_t promote to int and print as
    // numbers: -5 gives "-5", not a character.
    return std::to_string(value);
}

/// The shortest text that reads back as the same value; "inf", "-inf" or "nan" otherwise.
template <typename T>
std::string FloatText(T value, bool& isText)
{
    if (!std::isfinite(value)) {
        isText = true;
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    char buffer[64];
    // std::to_chars without a format gives the shortest text that round-trips, e.g. 0.1 as "0.1";
    // 64 bytes is more than any float or double needs.
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return std::string(buffer, end);
}

std::string HexText(const unsigned char* bytes, int64_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    // Two uppercase digits per byte, high nibble first: bytes 0x0A 0xFF give "0AFF", and a zero
    // length gives an empty string.
    std::string text(static_cast<size_t>(length) * 2, '0');
    for (int64_t i = 0; i < length; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0xf];
    }
    return text;
}

int64_t UtcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return cx_timegm64(&fields);
}

/// Seconds since the epoch of a local time of this machine's zone (with the daylight saving
/// time of that date); false outside the years the conversion is defined for.
bool LocalToUtcSeconds(const Support::TDWTimestamp& t, int64_t& seconds)
{
    if (t.year < kFirstLocalYear || t.year > kLastLocalYear)
        return false;
    struct tm fields {};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    // -1 lets mktime decide from the zone's rules whether daylight saving time is in effect on
    // that date.
    fields.tm_isdst = -1;
    // errno is cleared because -1 is also a valid result, one second before the epoch; only -1
    // together with a set errno counts as failure.
    errno = 0;
    const time_t local = mktime(&fields);
    if (local == static_cast<time_t>(-1) && errno != 0)
        return false;
    seconds = static_cast<int64_t>(local);
    return true;
}

/// Seconds and nanoseconds as one decimal count of nanoseconds, without 64-bit overflow.
std::string NanosecondsText(int64_t seconds, uint32_t fraction)
{
    char digits[16];
    // The digits after the seconds can't carry a sign, so a negative time with a fraction moves
    // one second up and complements the fraction. Seconds -2 with fraction 250000000 give "-1" and
    // "750000000", so "-1750000000". Seconds -1 with fraction 500000000 give whole 0, written as
    // "-", so "-500000000".
    if (fraction != 0 && seconds < 0) {
        const int64_t whole = seconds + 1;
        std::snprintf(digits, sizeof(digits), "%09u", static_cast<unsigned>(kNanosPerSecond - fraction));
        return (whole == 0 ? std::string("-") : std::to_string(whole)) + digits;
    }
    // Otherwise the fraction is zero-padded to nine digits after the seconds: 12 and 5 give
    // "12000000005".
    std::snprintf(digits, sizeof(digits), "%09u", fraction);
    return std::to_string(seconds) + digits;
}

std::string TimestampText(const Support::TDWTimestamp& t, const BindingContext& context)
{
    int64_t seconds = 0;
    // With the NTZ mapping the fields go to UtcSeconds as written, with no local-time conversion;
    // otherwise they are read as local time of this machine.
    if (context.timestampsAreNtz) {
        seconds = UtcSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
    } else if (!LocalToUtcSeconds(t, seconds)) {
        // Never a substitute value: a timestamp that has no UTC time is not sent.
        throw BindError(u"CXBindOutOfRangeTimestamp", {simba_wstring(std::to_string(t.year)),
                                                       simba_wstring(std::to_string(t.month)),
                                                       simba_wstring(std::to_string(t.day))});
    }
    return NanosecondsText(seconds, t.fraction);
}

std::string DriverTimestampText(const Support::TDWTimestamp& t)
{
    char text[96];
    // Fields are unpadded except the fraction, e.g. 2024-3-5 7:8:9.000000001; the modulo keeps the
    // fraction to nine digits.
    std::snprintf(text, sizeof(text), "%d-%u-%u %u:%u:%u.%09u", t.year, t.month, t.day, t.hour, t.minute, t.second,
                  t.fraction % static_cast<uint32_t>(kNanosPerSecond));
    return text;
}

std::string CharacterText(const Support::SqlData& value, int32_t encoding)
{
    const auto* bytes = static_cast<const char*>(value.GetBuffer());
    const auto length = static_cast<size_t>(value.GetLength());
    // UTF-16LE text is copied into an aligned u16string before conversion to UTF-8, and length / 2
    // drops an odd trailing byte. Any other encoding passes through as its bytes.
    if (encoding == Support::ENC_UTF16_LE) {
        std::u16string units(length / 2, u'\0');
        std::memcpy(&units[0], bytes, units.size() * 2);
        return Support::Utf16ToUtf8(units.data(), units.size());
    }
    return std::string(bytes, length);
}

} // namespace

std::string CXParameterBindings::ServiceType(int16_t sqlType, const BindingContext& context)
{
    if (IsCharacter(sqlType))
        return "TEXT";
    switch (sqlType) {
    case SQL_BIT: return "BOOLEAN";
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_NUMERIC:
    case SQL_DECIMAL: return "FIXED";
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: return "REAL";
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return "BINARY";
    case SQL_DATE:
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TIME:
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return context.timestampsAreNtz ? "TIMESTAMP_NTZ" : "TIMESTAMP";
    case CX_SQL_TIMESTAMP_LTZ:
    // The driver's own timestamp types are sent as TEXT because ValueText writes them as formatted
    // date-time text rather than a count.
    case CX_SQL_TIMESTAMP_NTZ: return "TEXT";
    default:
        // TIMESTAMP_TZ too: its C value has no offset to send with it.
        throw BindError(u"CXBindDataTypeUnsupported", {simba_wstring(std::to_string(sqlType))});
    }
}

std::string CXParameterBindings::ValueText(const DSI::ParameterSource& parameter, const std::string& member,
                                           const BindingContext& context, bool& isText)
{
    const Support::SqlData& value = parameter.GetInputData();
    const int16_t type = parameter.GetSQLType();
    const bool isUnsigned = parameter.IsUnsigned();
    CX_LOG_TRACE(NS, CLS, "Execute", "bind %s: SQL type %d, %lld bytes", member.c_str(), type,
                 static_cast<long long>(value.GetLength()));
    if (IsCharacter(type))
        return CharacterText(value, parameter.GetEncoding());
    switch (type) {
    case SQL_BIT: return value.GetFixed<uint8_t>() != 0 ? "true" : "false";
    case SQL_TINYINT: return isUnsigned ? Decimal(value.GetFixed<uint8_t>()) : Decimal(value.GetFixed<int8_t>());
    case SQL_SMALLINT: return isUnsigned ? Decimal(value.GetFixed<uint16_t>()) : Decimal(value.GetFixed<int16_t>());
    case SQL_INTEGER: return isUnsigned ? Decimal(value.GetFixed<uint32_t>()) : Decimal(value.GetFixed<int32_t>());
    case SQL_BIGINT: return isUnsigned ? Decimal(value.GetFixed<uint64_t>()) : Decimal(value.GetFixed<int64_t>());
    case SQL_NUMERIC:
    case SQL_DECIMAL: return value.GetFixed<Support::TDWExactNumericType>().ToString();
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        // A 4-byte buffer is read as float and anything else as double, whichever of the three SQL
        // types it is.
        return value.GetLength() == static_cast<int64_t>(sizeof(float)) ? FloatText(value.GetFixed<float>(), isText)
                                                                          : FloatText(value.GetFixed<double>(), isText);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return HexText(static_cast<const unsigned char*>(value.GetBuffer()), value.GetLength());
    case SQL_DATE:
    case SQL_TYPE_DATE: {
        const auto date = value.GetFixed<Support::TDWDate>();
        // UtcSeconds of midnight times 1000: a result of 86400 is sent as "86400000".
        return Decimal(UtcSeconds(date.year, date.month, date.day, 0, 0, 0) * 1000);
    }
    case SQL_TIME:
    case SQL_TYPE_TIME: {
        const auto time = value.GetFixed<Support::TDWTime>();
        // 01:02:03 with fraction 500000000 gives 3723 seconds and is sent as 3723500000000
        // nanoseconds.
        const int64_t seconds = (int64_t{time.hour} * 60 + time.minute) * 60 + time.second;
        return Decimal(seconds * kNanosPerSecond + time.fraction);
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return TimestampText(value.GetFixed<Support::TDWTimestamp>(), context);
    case CX_SQL_TIMESTAMP_LTZ:
    case CX_SQL_TIMESTAMP_NTZ: return DriverTimestampText(value.GetFixed<Support::TDWTimestamp>());
    default: throw BindError(u"CXBindDataTypeUnsupported", {simba_wstring(std::to_string(type))});
    }
}

picojson::value CXParameterBindings::Build(DSI::ParameterSetIterator& inputs, const BindingContext& context)
{
    // Rewinding lets an iterator already walked by the kit start again from its first set.
    inputs.Reset();
    // With one set each value is a single JSON value; with several it is an array with one entry
    // per set, in set order.
    const bool manySets = inputs.GetNumberOfSets() > 1;
    picojson::object bindings;
    bool first = true;
    for (const DSI::ParameterSet* set = inputs.Next(); set != nullptr; set = inputs.Next(), first = false) {
        for (const DSI::ParameterSource& parameter : *set) {
            const std::string member = MemberName(parameter);
            // Only the first set creates the members; later sets find them by the same member
            // names.
            if (first) {
                picojson::object binding;
                binding["type"] = picojson::value(ServiceType(parameter.GetSQLType(), context));
                if (manySets)
                    binding["value"] = picojson::value(picojson::array());
                bindings[member] = picojson::value(binding);
            }
            picojson::object& binding = bindings[member].get<picojson::object>();
            // A parameter asking for its default carries no value: the service has no default
            // to give it.
            if (parameter.IsInputDefaultValue())
                throw BindError(u"CXBindDefaultValueUnsupported", {simba_wstring(member)});
            // A null parameter leaves text as JSON null, so it still occupies its slot in the
            // array.
            picojson::value text;
            if (!parameter.IsNull()) {
                bool isText = false;
                text = picojson::value(ValueText(parameter, member, context, isText));
                // A non-finite float switches the whole member to TEXT for all its sets, e.g. a
                // REAL parameter that is NaN in any one set.
                if (isText)
                    binding["type"] = picojson::value("TEXT");
            }
            if (manySets)
                binding["value"].get<picojson::array>().push_back(std::move(text));
            else
                binding["value"] = std::move(text);
        }
    }
    // Two sets of one unnamed INTEGER parameter holding 7 and null give
    // {"1":{"type":"FIXED","value":["7",null]}}; no parameters give JSON null.
    return bindings.empty() ? picojson::value() : picojson::value(bindings);
}

} // namespace Caldrix
} // namespace Simba
