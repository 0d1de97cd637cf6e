/*
 * Converts SQL-side values (exact decimals, doubles, text, dates, times, timestamps and GUIDs)
 * into the fixed-size ODBC C structs for numeric, bit, date, time, timestamp and GUID targets.
 * When AlreadyRetrieved(t) reports the value as already returned, a writer answers CONV_NO_DATA
 * with length 0. Otherwise it builds the struct and passes it to detail::StoreFixed, which copies
 * it out and reports its size. Text sources are parsed first, numbers by ParseTextNumber and
 * literals by ParseLiteral, then routed to the typed overload of the same writer. Each outcome
 * pairs a status, such as fractional truncation or out of range, with the byte length.
 */
#include "Conversion/SqlToCWriters.h"

#include "Support/Exceptions.h"
#include "Support/simba_wstring.h"

#include <charconv>

namespace Simba {
namespace Support {

namespace detail {

// Tries an exact decimal first and falls back to a double in two cases. On a range error, the text
// is taken as a number with too many digits. On any other error, the text may still be a form such
// as infinity.
ConversionResult ParseTextNumber(const TextValue& v, ExactValue* exact, ApproxValue* approx, bool* isExact)
{
    const char* text = v.data;
    size_t length = v.length;
    // Trimming lets text with leading or trailing spaces parse as a number.
    TrimConversionSpace(&text, &length);
    try {
        exact->value = TDWExactNumericType::FromString(text, length);
        *isExact = true;
        return CONV_SUCCESS;
    } catch (const SupportException& e) {
        // Any error id other than the numeric-range one means FromString did not read a decimal
        // literal at all.
        if (e.GetErrorId() != SI_ERR_TDW_NUMERIC_RANGE) {
            // Not a decimal literal; the forms of infinity are still numbers, of no exact type.
            double d = 0;
            if (NumberConverter::ParseDouble(text, length, &d) == FloatParse::Ok) {
                *approx = ApproxValue{d, false};
                *isExact = false;
                return CONV_SUCCESS;
            }
            return CONV_INVALID_CHAR_VALUE;
        }
    }
    // Too many whole digits for an exact value: a double still holds it (for FLOAT targets).
    double d = 0;
    // FromString already read this text as a number and only its size failed, so a failure here is
    // reported as 22003 rather than 22018.
    if (NumberConverter::ParseDouble(text, length, &d) != FloatParse::Ok) {
        return CONV_NUMERIC_OUT_OF_RANGE;
    }
    *approx = ApproxValue{d, false};
    *isExact = false;
    return CONV_SUCCESS;
}

// Converts v.units UTF-16 code units to UTF-8.
std::string ToUtf8(const WideTextValue& v) { return Utf16ToUtf8(v.data, v.units); }

} // namespace detail

namespace {

ConversionOutcome Failed(ConversionResult r, int64_t length) { return {r, length}; }

// Rescales the value to the target's scale, then checks the precision. Dropped digits below the
// scale give CONV_FRACTIONAL_TRUNC. Too many digits, or a throw from Rescaled, gives
// CONV_NUMERIC_OUT_OF_RANGE with the struct's size as the length.
ConversionOutcome WriteNumericStruct(const TDWExactNumericType& value, CTarget& t)
{
    constexpr int64_t size = sizeof(SQL_NUMERIC_STRUCT);
    bool dropped = false;
    TDWExactNumericType scaled;
    try {
        scaled = value.Rescaled(t.scale, &dropped);
    } catch (const SupportException&) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, size);
    }
    // Zero passes the precision check at any precision.
    if (!scaled.IsZero() && scaled.GetDigitCount() > t.precision) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, size);
    }
    SQL_NUMERIC_STRUCT out{};
    out.precision = static_cast<SQLCHAR>(t.precision);
    out.scale = static_cast<SQLSCHAR>(t.scale);
    // ODBC marks a positive value with 1 and a negative value with 0.
    out.sign = scaled.IsNegative() ? 0 : 1;
    // val is the magnitude little-endian, which is the machine's own layout of it.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && sizeof(TDWExactNumericType::Magnitude) == SQL_MAX_NUMERIC_LEN,
                  "val holds the magnitude's bytes as they are");
    const TDWExactNumericType::Magnitude m = scaled.GetMagnitude();
    // The static_assert above guarantees the magnitude fills val exactly, byte for byte.
    std::memcpy(out.val, &m, SQL_MAX_NUMERIC_LEN);
    return detail::StoreFixed(out, t, dropped ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
}

/// A small decimal into SQL_NUMERIC_STRUCT in 64-bit arithmetic, when the scaled value stays
/// in 64 bits; false (nothing written) otherwise, for the general path.
bool WriteSmallNumericStruct(const SmallDecimal& d, CTarget& t, ConversionOutcome* outcome)
{
    // Returns false (leaving the general path to do the work) when the text had more digits than
    // SmallDecimal keeps or when the target scale is negative.
    if (d.digits > SmallDecimal::kMaxDigits || t.scale < 0) {
        return false;
    }
    uint64_t m = d.magnitude;
    bool dropped = false;
    // Scaling up multiplies the magnitude. Example: 1.25 (magnitude 125, scale 2) to scale 4 gives
    // factor 100 and m = 12500. The UINT64_MAX / factor test detects overflow before the
    // multiplication.
    if (t.scale >= d.scale) {
        const int up = t.scale - d.scale;
        if (up > kMaxPowerOfTen64) {
            return false;
        }
        const auto factor = static_cast<uint64_t>(PowerOfTen(up));
        if (m > UINT64_MAX / factor) {
            return false;
        }
        m *= factor;
    } else {
        // Scaling down divides, and a remainder marks dropped digits. Example: 1.25 to scale 1
        // gives q = 12; 12 × 10 = 120 ≠ 125, so the result is 01S07.
        const int down = d.scale - t.scale;
        if (down > kMaxPowerOfTen64) {
            return false;
        }
        const uint64_t q = DivideByPowerOfTen64(m, down);
        dropped = q * static_cast<uint64_t>(PowerOfTen(down)) != m;
        m = q;
    }
    // UINT64_MAX has 20 digits: a precision of 20 or more holds every value.
    if (m != 0 && t.precision < 20 && m >= static_cast<uint64_t>(PowerOfTen(t.precision < 0 ? 0 : t.precision))) {
        *outcome = Failed(CONV_NUMERIC_OUT_OF_RANGE, sizeof(SQL_NUMERIC_STRUCT));
        return true;
    }
    SQL_NUMERIC_STRUCT out{};
    out.precision = static_cast<SQLCHAR>(t.precision);
    out.scale = static_cast<SQLSCHAR>(t.scale);
    // A magnitude that ends at zero is written as positive even when the source was negative.
    out.sign = d.negative && m != 0 ? 0 : 1;
    // Copies only 8 bytes, in the little-endian order the static_assert above requires. The
    // remaining bytes of val stay zero from the initialization of out.
    std::memcpy(out.val, &m, sizeof(m));
    *outcome = detail::StoreFixed(out, t, dropped ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
    return true;
}

/// 0 and 1 are bits; other values in (0, 2) lose their fraction; the rest are out of range.
ConversionOutcome WriteBitFromDouble(double d, bool exactlyIntegral, CTarget& t)
{
    // Written as a negated test so that NaN, which fails every comparison, is also out of range.
    // Example: 1.5 gives bit 1 with truncation, and 0.3 gives bit 0 with truncation.
    if (!(d >= 0.0 && d < 2.0)) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, 1);
    }
    const unsigned char bit = d >= 1.0 ? 1 : 0;
    return detail::StoreFixed(bit, t, exactlyIntegral ? CONV_SUCCESS : CONV_FRACTIONAL_TRUNC);
}

/// The literal in a text, or the 22018/22008 it earns.
ConversionResult ParseLiteral(const TextValue& v, DateTimeLiteral* literal)
{
    switch (ParseDateTimeLiteral(v.data, v.length, literal)) {
    case DateTimeParse::Ok: return CONV_SUCCESS;
    case DateTimeParse::FieldOverflow: return CONV_DATETIME_OVERFLOW;
    case DateTimeParse::NotADateTime: break;
    }
    return CONV_INVALID_CHAR_VALUE;
}

// DateWriter uses this to flag the time of day it drops.
bool HasTimeOfDay(const TDWTimestamp& v) { return v.hour != 0 || v.minute != 0 || v.second != 0 || v.fraction != 0; }

/// A literal written to a date or a time target; a literal of the other kind is no value for it.
template <typename Writer, typename TargetStruct>
ConversionOutcome WriteDateOrTimeLiteral(const TextValue& v, CTarget& t, DateTimeLiteralKind refused)
{
    DateTimeLiteral literal;
    ConversionResult r = ParseLiteral(v, &literal);
    // Example: a time literal sent to a date target is refused and becomes 22018.
    if (r == CONV_SUCCESS && literal.kind == refused) {
        r = CONV_INVALID_CHAR_VALUE;
    }
    if (r != CONV_SUCCESS) {
        // Failures check for a repeat retrieval first. On success, Writer::Write makes that check
        // itself.
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        return Failed(r, sizeof(TargetStruct));
    }
    // literal.value is a timestamp, so a timestamp literal with a time of day reaches DateWriter
    // as a fractional truncation.
    return Writer::Write(literal.value, t);
}

} // namespace

ConversionOutcome NumericWriter::Write(const ExactValue& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    return WriteNumericStruct(v.value, t);
}

ConversionOutcome NumericWriter::Write(const ApproxValue& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    // Infinities and NaN have no decimal form.
    if (!std::isfinite(v.value)) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, sizeof(SQL_NUMERIC_STRUCT));
    }
    char buf[64];
    // std::to_chars without a format gives the shortest text that reads back as the same double.
    // For example, 0.1 becomes "0.1" rather than its longer binary expansion, and FromString then
    // parses that text.
    const auto res = std::to_chars(buf, buf + sizeof(buf), v.value);
    try {
        return WriteNumericStruct(TDWExactNumericType::FromString(buf, static_cast<size_t>(res.ptr - buf)), t);
    } catch (const SupportException&) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, sizeof(SQL_NUMERIC_STRUCT));
    }
}

ConversionOutcome NumericWriter::Write(const TextValue& v, CTarget& t)
{
    const char* text = v.data;
    size_t length = v.length;
    TrimConversionSpace(&text, &length);
    // Fast path: a small decimal goes straight into the struct with 64-bit arithmetic.
    const SmallDecimal small = ParseSmallDecimal(text, length);
    ConversionOutcome outcome;
    // The fast path runs only when the text parsed as a small decimal and no earlier part of this
    // value has been retrieved. That is because it writes without first asking AlreadyRetrieved.
    if (small.digits != 0 && (t.state == nullptr || !t.state->started) && WriteSmallNumericStruct(small, t, &outcome)) {
        AlreadyRetrieved(t);  // marks the value as returned
        return outcome;
    }
    ExactValue exact{};
    ApproxValue approx{};
    bool isExact = false;
    // Passes the untrimmed v because ParseTextNumber trims it again itself.
    const ConversionResult r = detail::ParseTextNumber(v, &exact, &approx, &isExact);
    if (r != CONV_SUCCESS) {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        return Failed(r, sizeof(SQL_NUMERIC_STRUCT));
    }
    return isExact ? Write(exact, t) : Write(approx, t);
}

ConversionOutcome BitWriter::Write(const ExactValue& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    TDWExactNumericType::Magnitude integral = 0;
    bool dropped = false;
    v.value.GetIntegralPart(&integral, &dropped);
    // Any negative value is out of range even when its integral part is 0. Example: 1.7 gives bit
    // 1 with CONV_FRACTIONAL_TRUNC, and 2 is out of range.
    if (v.value.IsNegative() || integral > 1) {
        return Failed(CONV_NUMERIC_OUT_OF_RANGE, 1);
    }
    const unsigned char bit = integral == 1 ? 1 : 0;
    return detail::StoreFixed(bit, t, dropped ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
}

ConversionOutcome BitWriter::Write(const ApproxValue& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    // The double is integral exactly when truncating it leaves it unchanged.
    return WriteBitFromDouble(v.value, std::trunc(v.value) == v.value, t);
}

ConversionOutcome BitWriter::Write(const TextValue& v, CTarget& t)
{
    ExactValue exact{};
    ApproxValue approx{};
    bool isExact = false;
    const ConversionResult r = detail::ParseTextNumber(v, &exact, &approx, &isExact);
    if (r != CONV_SUCCESS) {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        return Failed(r, 1);
    }
    return isExact ? Write(exact, t) : Write(approx, t);
}

ConversionOutcome DateWriter::Write(const TDWDate& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    const SQL_DATE_STRUCT out{v.year, v.month, v.day};
    return detail::StoreFixed(out, t);
}

ConversionOutcome DateWriter::Write(const TDWTimestamp& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    const SQL_DATE_STRUCT out{v.year, v.month, v.day};
    // SQL_DATE_STRUCT has no time fields, so a nonzero time of day is reported as truncated.
    return detail::StoreFixed(out, t, HasTimeOfDay(v) ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
}

ConversionOutcome DateWriter::Write(const TextValue& v, CTarget& t)
{
    return WriteDateOrTimeLiteral<DateWriter, SQL_DATE_STRUCT>(v, t, DateTimeLiteralKind::Time);
}

ConversionOutcome TimeWriter::Write(const TDWTime& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    const SQL_TIME_STRUCT out{v.hour, v.minute, v.second};
    // SQL_TIME_STRUCT has no fraction field, so a nonzero fraction is reported as truncated.
    return detail::StoreFixed(out, t, v.fraction != 0 ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
}

ConversionOutcome TimeWriter::Write(const TDWTimestamp& v, CTarget& t)
{
    // The timestamp's date is dropped without affecting the status; only a fraction flags
    // truncation.
    return Write(TDWTime{v.hour, v.minute, v.second, v.fraction}, t);
}

ConversionOutcome TimeWriter::Write(const TextValue& v, CTarget& t)
{
    return WriteDateOrTimeLiteral<TimeWriter, SQL_TIME_STRUCT>(v, t, DateTimeLiteralKind::Date);
}

ConversionOutcome TimestampWriter::Write(const TDWDate& v, CTarget& t)
{
    // A date becomes a timestamp at midnight with no fraction.
    return Write(TDWTimestamp{v.year, v.month, v.day, 0, 0, 0, 0}, t);
}

ConversionOutcome TimestampWriter::Write(const TDWTime& v, CTarget& t)
{
    // A time alone takes its date fields from CurrentDate().
    const TDWDate today = CurrentDate();
    return Write(TDWTimestamp{today.year, today.month, today.day, v.hour, v.minute, v.second, v.fraction}, t);
}

ConversionOutcome TimestampWriter::Write(const TDWTimestamp& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    // t.precision is clamped to 0..9 fraction digits. unit becomes 10^(9 − digits), the step of
    // the nanosecond fraction the target keeps. Example: precision 3 gives unit 10^6, so 123456789
    // becomes 123000000 with CONV_FRACTIONAL_TRUNC.
    const int digits = t.precision < 0 ? 0 : (t.precision > 9 ? 9 : t.precision);
    uint32_t unit = 1;
    for (int i = digits; i < 9; ++i) {
        unit *= 10;
    }
    const uint32_t kept = v.fraction - v.fraction % unit;
    const SQL_TIMESTAMP_STRUCT out{v.year, v.month, v.day, v.hour, v.minute, v.second, kept};
    return detail::StoreFixed(out, t, kept != v.fraction ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
}

ConversionOutcome TimestampWriter::Write(const TextValue& v, CTarget& t)
{
    DateTimeLiteral literal;
    const ConversionResult r = ParseLiteral(v, &literal);
    if (r != CONV_SUCCESS) {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        return Failed(r, sizeof(SQL_TIMESTAMP_STRUCT));
    }
    // A time literal goes through the TDWTime overload so it picks up the current date.
    if (literal.kind == DateTimeLiteralKind::Time) {
        const TDWTimestamp& f = literal.value;
        return Write(TDWTime{f.hour, f.minute, f.second, f.fraction}, t);
    }
    ConversionOutcome out = Write(literal.value, t);
    // This raises only a plain success to truncation, so it never replaces an error or a status
    // the write already set.
    if (literal.fractionTruncated && out.result == CONV_SUCCESS) {
        out.result = CONV_FRACTIONAL_TRUNC;
    }
    return out;
}

ConversionOutcome GuidWriter::Write(const GuidValue& v, CTarget& t)
{
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    return detail::StoreFixed(v.value, t);
}

ConversionOutcome GuidWriter::Write(const TextValue& v, CTarget& t)
{
    // Unlike the other text overloads, this checks for a repeat retrieval before parsing.
    if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
    const char* text = v.data;
    size_t length = v.length;
    TrimConversionSpace(&text, &length);
    SQLGUID guid{};
    // Text that is not a GUID is 22018, reported with the size of SQLGUID.
    if (!ParseGuid(text, length, &guid)) {
        return Failed(CONV_INVALID_CHAR_VALUE, sizeof(SQLGUID));
    }
    return detail::StoreFixed(guid, t);
}

} // namespace Support
} // namespace Simba
