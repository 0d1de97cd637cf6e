/*
 * Turns converted values into what an application's buffer receives: UTF-8 text copied narrow or
 * transcoded to UTF-16, raw bytes, fixed-size records, and the text forms of numbers, dates,
 * times, GUIDs and binary data. Each Emit function reads and advances the target's RetrievalState,
 * so repeated calls on one value hand out successive parts and then CONV_NO_DATA; a target without
 * a state runs the same code on a throwaway local state. Whenever a character buffer is written, a
 * terminator follows the copied part. Each RenderText also says how many leading characters must
 * fit, which the emitters check only for a value's first part.
 */
#include "Conversion/ConversionValues.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Simba {
namespace Support {

namespace {

/// One code point of UTF-8 at p; malformed input gives U+FFFD and advances one byte.
char32_t DecodeUtf8(const unsigned char* p, const unsigned char* end, size_t* advance)
{
    const unsigned c = p[0];
    // n is the sequence length the lead byte announces, and minimum is the smallest code point
    // that needs that length, so an overlong encoding such as C0 80 gives U+FFFD.
    size_t n = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (c < 0x80) {
        *advance = 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2; cp = c & 0x1F; minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3; cp = c & 0x0F; minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4; cp = c & 0x07; minimum = 0x10000;
    } else {
        *advance = 1;
        // A stray continuation byte (10xxxxxx) or a lead byte of F8 or above lands here.
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text gives U+FFFD for its lead byte alone; its
    // remaining bytes are then met one at a time as stray continuations.
    if (static_cast<size_t>(end - p) < n) {
        *advance = 1;
        return 0xFFFD;
    }
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *advance = 1;
            return 0xFFFD;
        }
        // Each continuation byte adds its low six bits: E2 82 AC gives 0x2, then 0x82, then
        // 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogate code points, none of which UTF-8
    // may encode.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *advance = 1;
        return 0xFFFD;
    }
    *advance = n;
    return cp;
}

// Code points above the Basic Multilingual Plane take a surrogate pair.
size_t Utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

#if defined(__SSE2__)
// A byte is ASCII when its top bit is clear; these masks test eight or four bytes at once.
constexpr uint64_t kHighBits64 = 0x8080808080808080ULL;
constexpr uint32_t kHighBits32 = 0x80808080U;

/// The eight or four bytes in the low lanes of v, each widened to a UTF-16 unit.
void StoreWidened8(__m128i v, char16_t* out)
{
    // Interleaving with zero bytes zero-extends each of the low eight bytes to a 16-bit unit,
    // stored unaligned.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
}
void StoreWidened4(__m128i v, char16_t* out)
{
    // Only the low 64 bits of the widened result, four units, are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
}
#endif

/// Widens the leading ASCII bytes of src[0, n) into out (room for n units); returns how many
/// it widened. Text is mostly ASCII: whole blocks of it go at once, and a short text is
/// covered by two overlapping blocks instead of a loop over its bytes.
inline __attribute__((always_inline)) size_t WidenAscii(const unsigned char* src, size_t n, char16_t* out)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            // A block with any high bit set ends the block loop; the byte loop at the end then
            // widens the ASCII bytes before the first non-ASCII byte of that block.
            if (_mm_movemask_epi8(v) != 0) {
                break;
            }
            StoreWidened8(v, out + i);
            StoreWidened8(_mm_srli_si128(v, 8), out + i + 8);
        }
        // Reached only when fewer than 16 bytes are left: the block that ends at n re-reads up to
        // 15 bytes already widened. Example: n = 20 widens bytes 0..15 in the loop, then bytes
        // 4..19.
        if (i + 16 > n && i < n) {
            // The last block overlaps bytes already widened, which are ASCII.
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16));
            if (_mm_movemask_epi8(v) == 0) {
                StoreWidened8(v, out + n - 16);
                StoreWidened8(_mm_srli_si128(v, 8), out + n - 8);
                return n;
            }
        }
    } else if (n >= 8) {
        // From 8 to 15 bytes, the first and last eight bytes overlap and together cover all of
        // them: n = 11 reads bytes 0..7 and 3..10. If either has a non-ASCII byte, the byte loop
        // below starts again from 0.
        uint64_t head = 0;
        uint64_t tail = 0;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        if (((head | tail) & kHighBits64) == 0) {
            StoreWidened8(_mm_cvtsi64_si128(static_cast<long long>(head)), out);
            StoreWidened8(_mm_cvtsi64_si128(static_cast<long long>(tail)), out + n - 8);
            return n;
        }
    } else if (n >= 4) {
        // The same for 4 to 7 bytes with two overlapping 32-bit reads.
        uint32_t head = 0;
        uint32_t tail = 0;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        if (((head | tail) & kHighBits32) == 0) {
            StoreWidened4(_mm_cvtsi32_si128(static_cast<int>(head)), out);
            StoreWidened4(_mm_cvtsi32_si128(static_cast<int>(tail)), out + n - 4);
            return n;
        }
    }
#endif
    // Handles short text, builds without SSE2, and whatever the block paths left over; it stops at
    // the first byte of 0x80 or above.
    for (; i < n && src[i] < 0x80; ++i) {
        out[i] = src[i];
    }
    return i;
}

/// Bytes of UTF-16 that the UTF-8 text from offset converts to.
int64_t WideByteLength(const unsigned char* p, const unsigned char* end)
{
    // Counts UTF-16 units at two bytes each; ASCII skips decoding, and each malformed byte counts
    // as one U+FFFD unit.
    int64_t units = 0;
    while (p < end) {
        if (*p < 0x80) {
            ++units;
            ++p;
            continue;
        }
        size_t advance = 0;
        units += static_cast<int64_t>(Utf16Units(DecodeUtf8(p, end, &advance)));
        p += advance;
    }
    return units * 2;
}

/// The state to use for a one-shot conversion.
struct StateRef {
    // Binds to the target's state when it has one, else to the member local, so a one-shot call
    // works on a fresh state that is discarded afterwards.
    explicit StateRef(CTarget& target) : state(target.state ? *target.state : local) {}
    RetrievalState local;
    RetrievalState& state;
};

// The mask keeps the index in range, so a caller can pass a whole byte to get its low digit.
char HexDigit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// -1 marks a character that is not a hex digit; letters of either case are accepted.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

ConversionOutcome EmitNarrowTextInParts(const char* data, size_t length, size_t wholeLength, CTarget& target)
{
    StateRef ref(target);
    RetrievalState& state = ref.state;
    // A value whose bytes have all been handed out returns CONV_NO_DATA; the started check lets an
    // empty value first produce one empty part.
    if (state.started && state.sourceOffset >= length) {
        return {CONV_NO_DATA, 0};
    }
    const size_t offset = state.sourceOffset;
    const size_t remaining = length - offset;
    // The reported length is what remains from the current offset, not the bytes this call writes.
    ConversionOutcome out{CONV_SUCCESS, static_cast<int64_t>(remaining)};
    // A zero capacity counts as a length request as well, since not even the terminator fits.
    if (target.buffer == nullptr || target.capacity <= 0) {
        // Only the length is asked for; nothing is consumed.
        out.result = remaining > 0 ? CONV_STR_RIGHT_TRUNC : CONV_SUCCESS;
        return out;
    }
    // On the first part only: if the characters that must appear whole plus the terminator do not
    // fit, the call fails with 22003 and consumes nothing. Example: wholeLength 5 needs a capacity
    // of at least 6.
    if (offset == 0 && target.capacity <= static_cast<int64_t>(wholeLength)) {
        return {CONV_NUMERIC_OUT_OF_RANGE, out.length};
    }
    size_t n = remaining;
    // One byte is kept for the terminator. Example: capacity 4 with 10 ASCII bytes remaining
    // copies 3, reports length 10 with 01004, and the next call resumes at offset 3.
    if (n > static_cast<size_t>(target.capacity - 1)) {
        n = static_cast<size_t>(target.capacity - 1);
        // Cut before a continuation byte: every part is whole characters (a buffer too small
        // for the next character gets none, and the length tells how much remains).
        while (n > 0 && (static_cast<unsigned char>(data[offset + n]) & 0xC0) == 0x80) {
            --n;
        }
        out.result = CONV_STR_RIGHT_TRUNC;
    }
    char* buffer = static_cast<char*>(target.buffer);
    std::memcpy(buffer, data + offset, n);
    buffer[n] = '\0';
    state.started = true;
    state.sourceOffset = offset + n;
    return out;
}

namespace {

/// Converts UTF-8 from p into out while room units allow; returns where it stopped and adds
/// the units written to *written.
const unsigned char* ConvertToUtf16(const unsigned char* p, const unsigned char* end, char16_t* out, int64_t room,
                                    int64_t* written)
{
    // n starts from the units already in out, so the caller can continue after a prefix it widened
    // itself.
    int64_t n = *written;
    while (p < end) {
        if (*p < 0x80) {
            // A run of ASCII is widened in one call, clipped to the room left; WidenAscii stops at
            // the first non-ASCII byte, which the next iteration decodes.
            const size_t fit = std::min(static_cast<size_t>(end - p), static_cast<size_t>(room - n));
            const size_t widened = WidenAscii(p, fit, out + n);
            if (widened == 0) {
                break;  // no room left
            }
            p += widened;
            n += static_cast<int64_t>(widened);
            continue;
        }
        size_t advance = 1;
        const char32_t cp = DecodeUtf8(p, end, &advance);
        const int64_t units = static_cast<int64_t>(Utf16Units(cp));
        // A character that does not fit whole is left for the next part, so a surrogate pair is
        // never split across parts.
        if (n + units > room) {
            break;
        }
        if (units == 1) {
            out[n] = static_cast<char16_t>(cp);
        } else {
            // The offset from U+10000 splits into high and low ten bits: U+1F600 gives v = 0xF600,
            // units 0xD83D and 0xDE00.
            const char32_t v = cp - 0x10000;
            out[n] = static_cast<char16_t>(0xD800 + (v >> 10));
            out[n + 1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
        n += units;
        p += advance;
    }
    *written = n;
    return p;
}

// Kept out of line so that the fast path in EmitWideText stays small.
__attribute__((noinline)) ConversionOutcome EmitWideTextInParts(const char* data, size_t length, size_t wholeLength, CTarget& target)
{
    StateRef ref(target);
    RetrievalState& state = ref.state;
    if (state.started && state.sourceOffset >= length) {
        return {CONV_NO_DATA, 0};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(data) + state.sourceOffset;
    const auto* end = reinterpret_cast<const unsigned char*>(data) + length;
    // state.remaining is the UTF-16 byte count still to return once a part has been written; it
    // spares a rescan of the rest of the text.
    const bool knowsRemaining = state.remaining >= 0;
    // Capacity is in bytes, so an odd last byte is unused; with no whole unit of room only the
    // length is reported and nothing is consumed.
    const int64_t capacityUnits = target.buffer == nullptr ? 0 : target.capacity / 2;
    if (capacityUnits <= 0) {
        const int64_t remaining = knowsRemaining ? state.remaining : WideByteLength(p, end);
        return {remaining > 0 ? CONV_STR_RIGHT_TRUNC : CONV_SUCCESS, remaining};
    }
    if (state.sourceOffset == 0 && capacityUnits <= static_cast<int64_t>(wholeLength)) {
        return {CONV_NUMERIC_OUT_OF_RANGE, WideByteLength(p, end)};
    }
    char16_t* out = static_cast<char16_t*>(target.buffer);
    int64_t written = 0;
    // One unit is kept for the terminator.
    p = ConvertToUtf16(p, end, out, capacityUnits - 1, &written);
    out[written] = u'\0';
    // The reported length is this part plus the rest, which is what remained before the call.
    // Example: 10 ASCII bytes into 8 bytes (4 units) writes 3 units, so rest is 14 and total is
    // 20.
    const int64_t rest = p < end ? (knowsRemaining ? state.remaining - written * 2 : WideByteLength(p, end)) : 0;
    const int64_t total = written * 2 + rest;
    state.started = true;
    state.sourceOffset = static_cast<size_t>(p - reinterpret_cast<const unsigned char*>(data));
    state.remaining = rest;
    return {rest > 0 ? CONV_STR_RIGHT_TRUNC : CONV_SUCCESS, total};
}

} // namespace

ConversionOutcome EmitWideText(const char* data, size_t length, size_t wholeLength, CTarget& target)
{
    // The common case: a fresh value that fits whole. A UTF-8 text never has more UTF-16
    // units than bytes, so a buffer of length + 1 units holds it with its terminator.
    RetrievalState* state = target.state;
    if ((state == nullptr || !state->started) && target.buffer != nullptr &&
        target.capacity / 2 > static_cast<int64_t>(length)) {
        const auto* begin = reinterpret_cast<const unsigned char*>(data);
        char16_t* out = static_cast<char16_t*>(target.buffer);
        auto written = static_cast<int64_t>(WidenAscii(begin, length, out));
        if (written < static_cast<int64_t>(length)) {
            // Decoding resumes at the first non-ASCII byte, with written already counting the
            // widened prefix.
            ConvertToUtf16(begin + written, begin + length, out, static_cast<int64_t>(length), &written);
        }
        out[written] = u'\0';
        // A stateful target is marked fully returned, so its next call gets CONV_NO_DATA.
        if (state != nullptr) {
            state->started = true;
            state->sourceOffset = length;
            state->remaining = 0;
        }
        // The byte count leaves out the terminator: a 3-byte '€' becomes one unit and reports 2.
        return {CONV_SUCCESS, written * 2};
    }
    return EmitWideTextInParts(data, length, wholeLength, target);
}

ConversionOutcome EmitBytes(const void* data, size_t length, CTarget& target)
{
    StateRef ref(target);
    RetrievalState& state = ref.state;
    if (state.started && state.sourceOffset >= length) {
        return {CONV_NO_DATA, 0};
    }
    const size_t remaining = length - state.sourceOffset;
    ConversionOutcome out{CONV_SUCCESS, static_cast<int64_t>(remaining)};
    // A negative capacity counts as no room. Binary data has no terminator, so the whole capacity
    // is used.
    const size_t room = target.buffer == nullptr || target.capacity < 0 ? 0 : static_cast<size_t>(target.capacity);
    const size_t n = remaining < room ? remaining : room;
    // Example: 10 bytes into capacity 4 give 4 bytes with length 10 and 01004, then 4 with length
    // 6, then 2 with length 2, then CONV_NO_DATA.
    if (n < remaining) {
        out.result = CONV_STR_RIGHT_TRUNC;
    }
    // Without a buffer only the remaining length is reported, and the offset does not move.
    if (target.buffer == nullptr) {
        return out;
    }
    std::memcpy(target.buffer, static_cast<const unsigned char*>(data) + state.sourceOffset, n);
    state.started = true;
    state.sourceOffset += n;
    return out;
}

ConversionOutcome EmitFixed(const void* data, size_t size, CTarget& target)
{
    // A stateful target gets the value once; the first call marks it started.
    if (AlreadyRetrieved(target)) {
        return {CONV_NO_DATA, 0};
    }
    // A fixed-size value is never cut: a smaller capacity gives 22003 with the value's size, and
    // this check comes before the null-buffer check.
    if (target.capacity < static_cast<int64_t>(size)) {
        return {CONV_NUMERIC_OUT_OF_RANGE, static_cast<int64_t>(size)};
    }
    if (target.buffer != nullptr) {
        std::memcpy(target.buffer, data, size);
    }
    return {CONV_SUCCESS, static_cast<int64_t>(size)};
}

// wholeLength stops at the decimal point, so the sign and integer digits must fit while fraction
// digits may be cut: a text such as "-12.345" gives 3.
RenderedText RenderText(const ExactValue& v)
{
    RenderedText r{v.value.ToString(), 0};
    const size_t point = r.text.find('.');
    r.wholeLength = point == std::string::npos ? r.text.size() : point;
    return r;
}

// A real goes through float, so to_chars gives the shortest text that round-trips the float rather
// than the longer digits of the double.
RenderedText RenderText(const ApproxValue& v)
{
    char buf[64];
    const auto res = v.isReal ? std::to_chars(buf, buf + sizeof(buf), static_cast<float>(v.value))
                              : std::to_chars(buf, buf + sizeof(buf), v.value);
    RenderedText r{std::string(buf, res.ptr), 0};
    const size_t point = r.text.find('.');
    // An exponent form cannot lose digits: it must fit whole.
    r.wholeLength = (point == std::string::npos || r.text.find('e') != std::string::npos) ? r.text.size() : point;
    return r;
}

RenderedText RenderText(const TDWDate& v)
{
    char buf[32];
    // wholeLength 10 is the width of the four-digit-year form.
    const int n = std::snprintf(buf, sizeof(buf), "%04d-%02u-%02u", v.year, v.month, v.day);
    return {std::string(buf, static_cast<size_t>(n)), 10};
}

namespace {

/// ".fffffffff" without trailing zeros; empty for a zero fraction.
std::string FractionText(uint32_t nanos)
{
    // Nine digits because the fraction counts nanoseconds; trailing zeros are then dropped, so
    // 500000000 gives ".5".
    if (nanos == 0) {
        return {};
    }
    char buf[16];
    std::snprintf(buf, sizeof(buf), ".%09u", nanos);
    std::string s(buf);
    while (s.back() == '0') {
        s.pop_back();
    }
    return s;
}

} // namespace

// Only hh:mm:ss must fit; a cut fraction gives 01004 from the emitter rather than 22003.
RenderedText RenderText(const TDWTime& v)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof(buf), "%02u:%02u:%02u", v.hour, v.minute, v.second);
    return {std::string(buf, static_cast<size_t>(n)) + FractionText(v.fraction), 8};
}

RenderedText RenderText(const TDWTimestamp& v)
{
    char buf[48];
    const int n = std::snprintf(buf, sizeof(buf), "%04d-%02u-%02u %02u:%02u:%02u", v.year, v.month, v.day, v.hour,
                                v.minute, v.second);
    // 19 is the width of the date and time without the fraction.
    return {std::string(buf, static_cast<size_t>(n)) + FractionText(v.fraction), 19};
}

// Data1, Data2 and Data3 are printed as numbers, so their byte order in memory does not matter;
// all 36 characters must fit.
RenderedText RenderText(const GuidValue& v)
{
    const SQLGUID& g = v.value;
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return {std::string(buf, 36), 36};
}

// wholeLength 0 lets the hex text be cut anywhere; bytes 0x0A 0xFF give "0AFF".
RenderedText RenderText(const BytesValue& v)
{
    std::string hex(v.length * 2, '0');
    for (size_t i = 0; i < v.length; ++i) {
        hex[2 * i] = HexDigit(v.data[i] >> 4);
        hex[2 * i + 1] = HexDigit(v.data[i]);
    }
    return {std::move(hex), 0};
}

bool ParseGuid(const char* text, size_t length, SQLGUID* out)
{
    // The braced form is accepted by stepping past the opening brace and checking the closing one.
    if (length == 38 && text[0] == '{' && text[37] == '}') {
        ++text;
        length = 36;
    }
    if (length != 36) {
        return false;
    }
    unsigned char bytes[16];
    size_t b = 0;
    // Hyphens are required at 8, 13, 18 and 23; every other position takes two hex digits, which
    // gives 16 bytes.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        const int hi = HexValue(text[i]);
        const int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[b++] = static_cast<unsigned char>(hi << 4 | lo);
        i += 2;
    }
    // The first three fields are built most significant byte first from the text, matching how
    // RenderText prints them, so a parsed GUID renders back to the same text in upper case.
    out->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    out->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    out->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(out->Data4, bytes + 8, 8);
    return true;
}

TDWDate CurrentDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned tm; tm_year counts from 1900 and tm_mon from 0, hence the
    // adjustments.
    localtime_r(&now, &local);
    return TDWDate{static_cast<int16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                   static_cast<uint16_t>(local.tm_mday)};
}

} // namespace Support
} // namespace Simba
