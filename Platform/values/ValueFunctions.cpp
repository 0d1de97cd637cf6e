/*
 * Low-level value helpers. They convert between int64 seconds and UTC struct tm fields, parse
 * decimal text into digits and into a scaled int64, render scaled digit strings, encode UTF-8,
 * decode HTML character references and name type codes. The calendar pair uses Gregorian leap
 * rules for every year and floor division, so instants before 1970 land on the right day.
 * cx_parse_decimal builds on cx_parse_decimal_digits, and cx_decode_html_entities builds on
 * numericReference, findNamedReference and cx_utf8_encode.
 */
#include "Platform/values/ValueFunctions.h"

#include <climits>
#include <cstring>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsFrom0000To1970 = 62167219200LL;

int64_t floorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    // Plain division rounds toward zero, but this rounds toward minus infinity. So floorDiv(-1,
    // 86400) is -1 and floorMod(-1, 86400) is 86399, which puts second -1 at 23:59:59 of the
    // previous day.
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days before each month 0-11, with the year length at index 12; row 1 is for leap years.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

struct NamedReference {
    const char* name;
    uint32_t codePoint;
};

// The character references of HTML 4.01 and "apos", sorted byte by byte for binary search.
constexpr NamedReference kNamedReferences[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7},
    {"Chi", 0x3A7}, {"Dagger", 0x2021}, {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395}, {"Eta", 0x397}, {"Euml", 0xCB},
    {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iota", 0x399},
    {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2},
    {"Omega", 0x3A9}, {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"Phi", 0x3A6}, {"Pi", 0x3A0}, {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1},
    {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE}, {"Tau", 0x3A4}, {"Theta", 0x398},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"apos", 0x27},
    {"aring", 0xE5}, {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E},
    {"beta", 0x3B2}, {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663},
    {"cong", 0x2245}, {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4},
    {"dArr", 0x21D3}, {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4},
    {"diams", 0x2666}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8},
    {"empty", 0x2205}, {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261},
    {"eta", 0x3B7}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203},
    {"fnof", 0x192}, {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
    {"frasl", 0x2044}, {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4},
    {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE},
    {"iexcl", 0xA1}, {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B},
    {"iota", 0x3B9}, {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA},
    {"lArr", 0x21D0}, {"lambda", 0x3BB}, {"lang", 0x3008}, {"laquo", 0xAB}, {"larr", 0x2190},
    {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217},
    {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C},
    {"macr", 0xAF}, {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212},
    {"mu", 0x3BC}, {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260},
    {"ni", 0x220B}, {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1},
    {"nu", 0x3BD}, {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2},
    {"oline", 0x203E}, {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228},
    {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297},
    {"ouml", 0xF6}, {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5},
    {"phi", 0x3C6}, {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3},
    {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x3009}, {"raquo", 0xBB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B},
    {"rho", 0x3C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x161}, {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3},
    {"sigmaf", 0x3C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3},
    {"supe", 0x2287}, {"szlig", 0xDF}, {"tau", 0x3C4}, {"there4", 0x2234}, {"theta", 0x3B8},
    {"thetasym", 0x3D1}, {"thinsp", 0x2009}, {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB},
    {"ugrave", 0xF9}, {"uml", 0xA8}, {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC},
    {"weierp", 0x2118}, {"xi", 0x3BE}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF},
    {"zeta", 0x3B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};

const NamedReference* findNamedReference(const char* name, size_t length)
{
    size_t low = 0;
    size_t high = sizeof kNamedReferences / sizeof kNamedReferences[0];
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const char* candidate = kNamedReferences[middle].name;
        // name is a span of the source text with no terminator, so only length bytes are compared.
        // A candidate that matches them but runs on, as "amp" against "am", counts as greater, and
        // the search moves lower.
        int order = std::strncmp(candidate, name, length);
        if (order == 0 && candidate[length] != '\0')
            order = 1;
        if (order == 0)
            return &kNamedReferences[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

/// The code point of "#digits" or "#xhex" spanning exactly [begin, end); -1 otherwise.
int64_t numericReference(const char* begin, const char* end)
{
    if (begin == end || *begin != '#')
        return -1;
    ++begin;
    int base = 10;
    // "#65" and "#x41" both give 65; "#", "#x" and any stray character give -1.
    if (begin != end && (*begin == 'x' || *begin == 'X')) {
        base = 16;
        ++begin;
    }
    if (begin == end)
        return -1;
    int64_t value = 0;
    for (const char* p = begin; p != end; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return -1;
        value = value * base + digit;
        // Checked after each digit, so a long run of digits stops before value can overflow.
        if (value > 0x10FFFF)
            return -1;
    }
    return value;
}

} // namespace

struct tm* cx_gmtime64(const int64_t* seconds, struct tm* out)
{
    const int64_t days = floorDiv(*seconds, kSecondsPerDay);
    const int64_t secondOfDay = *seconds - days * kSecondsPerDay;

    // Civil date from days since 1970-01-01, in 400-year eras starting on March 1st.
    const int64_t shifted = days + 719468;
    // Adding 719468 counts days from 0000-03-01, so each 146097-day era covers 400 years and the
    // leap day falls at the end of a year.
    const int64_t era = floorDiv(shifted, 146097);
    const int64_t dayOfEra = shifted - era * 146097;
    // Removing the era's leap days before dividing by 365 gives the year within the era (0-399),
    // counted from March.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYearFromMarch = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYearFromMarch + 2) / 153;
    const int64_t day = dayOfYearFromMarch - (153 * monthFromMarch + 2) / 5 + 1;
    const int64_t month = monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10; // 0-11
    // January and February belong to the next civil year. Tracing seconds 0: shifted 719468, era
    // 4, dayOfEra 135080, yearOfEra 369, day of year 306, monthFromMarch 10, day 1, month 0, year
    // 369 + 1600 + 1 = 1970.
    const int64_t year = yearOfEra + era * 400 + (month <= 1 ? 1 : 0);

    // A year whose tm_year does not fit an int returns null, which TimestampFormatImpl::format
    // reports as out of range.
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN)
        return nullptr;
    out->tm_sec = static_cast<int>(secondOfDay % 60);
    out->tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out->tm_hour = static_cast<int>(secondOfDay / 3600);
    out->tm_mday = static_cast<int>(day);
    out->tm_mon = static_cast<int>(month);
    out->tm_year = static_cast<int>(year - 1900);
    out->tm_wday = static_cast<int>(floorMod(days + 4, 7)); // 1970-01-01 was a Thursday
    out->tm_yday = kDaysBeforeMonth[isLeapYear(year) ? 1 : 0][month] + static_cast<int>(day) - 1;
    out->tm_isdst = 0;
    return out;
}

int64_t cx_timegm64(struct tm* time)
{
    int64_t year = static_cast<int64_t>(time->tm_year) + 1900;
    int64_t month = time->tm_mon;
    // Out-of-range months are first folded into the year: tm_mon 13 becomes February of the next
    // year, and -1 becomes December of the previous one. (month - 11) / 12 rounds negative months
    // toward minus infinity.
    if (month >= 12) {
        year += month / 12;
        month %= 12;
    } else if (month < 0) {
        year += (month - 11) / 12;
        month = (month - 11) % 12 + 11;
    }
    // tm_mday is not normalised; a day past the month's end simply adds days. Only tm_yday is
    // written back.
    const int64_t dayOfYear = time->tm_mday - 1 + kDaysBeforeMonth[isLeapYear(year) ? 1 : 0][month];
    time->tm_yday = static_cast<int>(dayOfYear);
    // Counts leap years in [0, year). For 1970 that is 493 - 20 + 5 = 478, and 1970 * 365 + 478 =
    // 719528 days, which equals kSecondsFrom0000To1970 / 86400, so 1970-01-01 00:00:00 gives 0.
    const int64_t leapDays = floorDiv(year + 3, 4) - floorDiv(year + 99, 100) + floorDiv(year + 399, 400);
    return year * 31536000 + leapDays * kSecondsPerDay + dayOfYear * kSecondsPerDay +
           static_cast<int64_t>(time->tm_hour) * 3600 + static_cast<int64_t>(time->tm_min) * 60 +
           time->tm_sec - kSecondsFrom0000To1970;
}

// Accepts an optional sign, digits with at most one '.', and an optional exponent of at most 100
// in magnitude. It returns null on success or an error text. digits must hold end - start bytes.
const char* cx_parse_decimal_digits(const char* start, const char* end, char* digits, char** digitsEnd,
                                    bool* negative, int64_t* exponent)
{
    const char* p = start;
    *negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        *negative = *p == '-';
        ++p;
    }
    if (p == end)
        return "not a number";

    char* stored = digits;
    bool sawDigit = false;
    bool sawPoint = false;
    int64_t afterPoint = 0;
    for (; p != end; ++p) {
        if (*p == '.') {
            if (sawPoint)
                return "malformed number (two dots)";
            sawPoint = true;
            continue;
        }
        // A character that is not a digit ends the digits; only an exponent may follow it.
        if (*p < '0' || *p > '9')
            break;
        sawDigit = true;
        if (sawPoint)
            ++afterPoint;
        // Leading zeros are dropped even after the point but still counted in afterPoint, so
        // "0.05" stores "5" with exponent -2 and "0" stores nothing.
        if (*p != '0' || stored != digits)
            *stored++ = *p;
    }
    if (!sawDigit)
        return "not a number";
    int64_t power = -afterPoint;

    if (p != end) {
        if (*p != 'e' && *p != 'E')
            return "malformed number";
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end)
            return "malformed number";
        int64_t value = 0;
        for (; p != end; ++p) {
            if (*p < '0' || *p > '9')
                return "malformed number";
            value = value * 10 + (*p - '0');
            // Capped at each digit so value never overflows; "1e101" fails.
            if (value > 100)
                return "scale overflow";
        }
        power += negativeExponent ? -value : value;
    }
    *digitsEnd = stored;
    *exponent = power;
    return nullptr;
}

const char* cx_parse_decimal(int64_t* result, const char* text, size_t length, int8_t scale)
{
    if (length == 0)
        return "no number to convert";
    if (length > cx::kMaxDecimalTextLength)
        return "number is too long";

    char digits[cx::kMaxDecimalTextLength];
    char* digitsEnd = digits;
    bool negative = false;
    int64_t exponent = 0;
    if (const char* error = cx_parse_decimal_digits(text, text + length, digits, &digitsEnd, &negative, &exponent))
        return error;

    int64_t count = digitsEnd - digits;
    // The result is the number times 10^scale; shift says how many places the stored digits move.
    const int64_t shift = scale + exponent;
    uint64_t roundingUnit = 0;
    if (shift < 0) {
        // "12.345" at scale 2 stores "12345" with exponent -3, so shift is -1, and the dropped '5'
        // rounds the kept 1234 up to 1235. Only the first dropped digit decides. The increment
        // applies to the magnitude, so "-1.5" at scale 0 gives -2.
        const int64_t firstDropped = count + shift; // index of the most significant dropped digit
        if (firstDropped >= 0 && digits[firstDropped] >= '5')
            roundingUnit = 1;
        // When every digit is dropped, as with "0.001" at scale 0 (firstDropped -2), the result is
        // 0 with no rounding.
        count = firstDropped > 0 ? firstDropped : 0;
    }
    // Fewer than 19 digits always fit in int64; exactly 19 may not, hence the limit test below.
    if (count > 19)
        return "number is too large (>19 digits)";
    uint64_t magnitude = 0;
    for (int64_t i = 0; i < count; ++i)
        magnitude = magnitude * 10 + static_cast<uint64_t>(digits[i] - '0');
    magnitude += roundingUnit;
    // A negative result may reach one past INT64_MAX, the magnitude of INT64_MIN.
    const uint64_t limit = negative ? static_cast<uint64_t>(INT64_MAX) + 1 : static_cast<uint64_t>(INT64_MAX);
    if (count == 19 && magnitude > limit)
        return "number is too large";

    // "12" at scale 3 gives shift 3 and the result 12000.
    if (shift > 0) {
        if (shift > 18)
            return "number is too large (rescaling)";
        uint64_t power = 1;
        for (int64_t i = 0; i < shift; ++i)
            power *= 10;
        if (magnitude > static_cast<uint64_t>(INT64_MAX) / power)
            return "number is too large (after rescaling)";
        magnitude *= power;
    }
    *result = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return nullptr;
}

int cx_utf8_encode(uint32_t codePoint, char* out)
{
    // 0x20AC encodes as the three bytes E2 82 AC; a code point above 0x10FFFF writes nothing and
    // returns 0.
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 4;
    }
    return 0;
}

size_t cx_decode_html_entities(char* destination, const char* source)
{
    // With a null source, the text in destination is decoded in place. The output is always
    // NUL-terminated, and the returned length excludes the terminator.
    const char* in = source != nullptr ? source : destination;
    char* out = destination;
    while (*in != '\0') {
        if (*in != '&') {
            *out++ = *in++;
            continue;
        }
        // The span runs to the next ';' anywhere later. In "a & b; c" the text " b" is tried,
        // fails, and the '&' is copied as a literal.
        const char* semicolon = std::strchr(in + 1, ';');
        if (semicolon != nullptr) {
            char utf8[8];
            int written = 0;
            const int64_t number = numericReference(in + 1, semicolon);
            // Numbers 0 and -1 both fall through to the named lookup, which has no name starting
            // with '#', so "&#0;" stays as written.
            if (number > 0) {
                written = cx_utf8_encode(static_cast<uint32_t>(number), utf8);
            } else if (const NamedReference* named =
                           findNamedReference(in + 1, static_cast<size_t>(semicolon - in - 1))) {
                written = cx_utf8_encode(named->codePoint, utf8);
            }
            // "&lt;" shrinks to 1 byte and "&euro;" to 3.
            if (written > 0) {
                // A reference is never shorter than its UTF-8 text, so decoding in place is safe.
                std::memmove(out, utf8, static_cast<size_t>(written));
                out += written;
                in = semicolon + 1;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    return static_cast<size_t>(out - destination);
}

const char* cx_type_name(int32_t logicalType)
{
    static const char* const names[] = {"INVALID",       "BOOLEAN",      "FIXED",   "REAL",
                                        "TEXT",          "BINARY",       "TIMESTAMP_LTZ",
                                        "TIMESTAMP_NTZ", "TIMESTAMP_TZ", "TIME",    "DATE",
                                        "INTERVAL",      "VARIANT",      "OBJECT",  "ARRAY",
                                        "SYSTEM"};
    if (logicalType < 0 || logicalType >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return "???";
    return names[logicalType];
}

const char* cx_physical_type_name(int32_t physicalType)
{
    static const char* const names[] = {"INVALID", "SB1", "SB2", "SB4", "SB8", "FLOAT",
                                        "DOUBLE",  "LOB", "ROWINDEX", "ROW", "POINTER"};
    if (physicalType < 0 || physicalType >= static_cast<int32_t>(sizeof names / sizeof names[0]))
        return "???";
    return names[physicalType];
}

size_t cx_format_scaled_decimal(char* destination, const char* digits, size_t length, int8_t scale)
{
    char* out = destination;
    const bool negative = length > 0 && digits[0] == '-';
    const char* first = negative ? digits + 1 : digits;
    const size_t count = length - (negative ? 1 : 0);
    // digits is integer text with an optional leading '-', and scale places the decimal point. A
    // scale of -2 appends zeros, so "123" becomes "12300".
    if (scale <= 0) {
        std::memcpy(out, digits, length);
        out += length;
        for (int i = 0; i < -scale; ++i)
            *out++ = '0';
    } else if (count > static_cast<size_t>(scale)) {
        const size_t whole = length - static_cast<size_t>(scale);
        std::memcpy(out, digits, whole);
        out += whole;
        *out++ = '.';
        std::memcpy(out, digits + whole, static_cast<size_t>(scale));
        out += scale;
    } else {
        if (negative)
            *out++ = '-';
        *out++ = '0';
        *out++ = '.';
        for (size_t i = count; i < static_cast<size_t>(scale); ++i)
            *out++ = '0';
        std::memcpy(out, first, count);
        out += count;
    }
    *out = '\0';
    return static_cast<size_t>(out - destination);
}
