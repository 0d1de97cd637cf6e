#pragma once
// The source values a conversion starts from, the target it fills, and the text helpers that
// every character and binary target shares (cutting, terminators, parts, UTF-16).

#include "Conversion/ConversionResult.h"
#include "TypeSystem/TDWExactNumericType.h"
#include "TypeSystem/TDWValues.h"

#include <sqltypes.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Simba {
namespace Support {

struct TextValue {          // UTF-8
    const char* data;
    size_t length;
};
struct WideTextValue {      // UTF-16 code units
    const char16_t* data;
    size_t units;
};
struct BytesValue {
    const unsigned char* data;
    size_t length;
};
struct ExactValue {         // bit, integers and exact numerics
    TDWExactNumericType value;
};
struct ApproxValue {
    double value;
    bool isReal;            // single precision: rendered with float's digits
};
struct GuidValue {
    SQLGUID value;
};

/// The application's buffer and what its descriptor record says about it.
struct CTarget {
    void* buffer;
    int64_t capacity;       // bytes
    int16_t precision;      // SQL_C_NUMERIC digits; fractional-second digits for timestamps
    int16_t scale;          // SQL_C_NUMERIC scale
    RetrievalState* state;  // null: one-shot (bulk) conversion
    int16_t leadingPrecision = 2;  // interval targets: digits of the leading field
};

/// Text of a non-text value, and how many of its leading bytes must fit (else 22003).
struct RenderedText {
    std::string text;
    size_t wholeLength;
};

/// Copies UTF-8 into a narrow target from the retrieval offset: whole characters that fit
/// before the terminator, 01004 and the remaining length when cut.
ConversionOutcome EmitNarrowTextInParts(const char* data, size_t length, size_t wholeLength, CTarget& target);

/// EmitNarrowTextInParts, with the common case inline: a fresh value that fits whole.
inline ConversionOutcome EmitNarrowText(const char* data, size_t length, size_t wholeLength, CTarget& target)
{
    RetrievalState* state = target.state;
    if ((state == nullptr || !state->started) && target.buffer != nullptr &&
        target.capacity > static_cast<int64_t>(length)) {
        std::memcpy(target.buffer, data, length);
        static_cast<char*>(target.buffer)[length] = '\0';
        if (state != nullptr) {
            state->started = true;
            state->sourceOffset = length;
        }
        return {CONV_SUCCESS, static_cast<int64_t>(length)};
    }
    return EmitNarrowTextInParts(data, length, wholeLength, target);
}
/// The same into a UTF-16 target; lengths in bytes.
ConversionOutcome EmitWideText(const char* data, size_t length, size_t wholeLength, CTarget& target);
/// Copies bytes into a binary target from the retrieval offset.
ConversionOutcome EmitBytes(const void* data, size_t length, CTarget& target);
/// Copies a fixed-size value; 22003 when the buffer is too small (binary targets).
ConversionOutcome EmitFixed(const void* data, size_t size, CTarget& target);

RenderedText RenderText(const ExactValue& v);
RenderedText RenderText(const ApproxValue& v);
RenderedText RenderText(const TDWDate& v);
RenderedText RenderText(const TDWTime& v);
RenderedText RenderText(const TDWTimestamp& v);
RenderedText RenderText(const GuidValue& v);
RenderedText RenderText(const BytesValue& v);  // upper-case hex, two digits a byte

/// The GUID of "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", braces allowed.
bool ParseGuid(const char* text, size_t length, SQLGUID* out);

/// A non-fixed-size fresh-state helper: a second retrieval of a fixed-size value has no data.
inline bool AlreadyRetrieved(CTarget& target)
{
    if (target.state == nullptr) {
        return false;
    }
    if (target.state->started) {
        return true;
    }
    target.state->started = true;
    return false;
}

/// Today's date in local time, for times converted to timestamps.
TDWDate CurrentDate();

} // namespace Support
} // namespace Simba
