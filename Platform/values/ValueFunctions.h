#pragma once
// Flat helpers of the value conversions: a calendar for signed 64-bit times in both directions,
// an exact decimal parser, an HTML character-reference decoder, a UTF-8 encoder and the names
// of the type codes. They throw nothing; each reports through its return value.

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace cx {

/// The longest decimal text cx_parse_decimal accepts.
constexpr size_t kMaxDecimalTextLength = 1024;

} // namespace cx

/// Breaks seconds since 1970-01-01 UTC down in the proleptic Gregorian calendar (daylight
/// flag 0). Returns `out`, or null when the year does not fit the record's int field.
struct tm* cx_gmtime64(const int64_t* seconds, struct tm* out);

/// Seconds since 1970-01-01 UTC of a broken-down UTC time. The month is brought into 0-11 by
/// whole years and the day of year written back; the other fields add linearly.
int64_t cx_timegm64(struct tm* time);

/// An exact decimal text to a signed 64-bit integer scaled by 10^scale, rounded half away from
/// zero. Null on success, else a constant error text.
const char* cx_parse_decimal(int64_t* result, const char* text, size_t length, int8_t scale);

/// Splits a decimal text into its significant digits (stored in `digits`, which must hold the
/// text's length), its sign and the power of ten they are scaled by. Null or an error text.
const char* cx_parse_decimal_digits(const char* start, const char* end, char* digits, char** digitsEnd,
                                    bool* negative, int64_t* exponent);

/// Decodes numeric and named character references into `destination` (in place when source is
/// null), NUL-terminated; returns the length. The destination must hold the source and a NUL.
size_t cx_decode_html_entities(char* destination, const char* source);

/// Writes the UTF-8 form of a code point; returns 1-4, or 0 above 0x10FFFF.
int cx_utf8_encode(uint32_t codePoint, char* out);

const char* cx_type_name(int32_t logicalType);
const char* cx_physical_type_name(int32_t physicalType);

/// Places a decimal point `scale` digits from the right of a digit text (optionally led by
/// "-"); a negative scale appends zeros. NUL-terminated; returns the length. The destination
/// must hold length + |scale| + 3 bytes.
size_t cx_format_scaled_decimal(char* destination, const char* digits, size_t length, int8_t scale);
