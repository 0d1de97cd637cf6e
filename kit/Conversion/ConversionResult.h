#pragma once
// The outcome of converting one value, the listener the bulk loops post outcomes to, and the
// state of a value retrieved in parts.

#include "KitCodes.h"
#include "Support/ErrorException.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Simba {
namespace Support {

enum ConversionResult : int16_t {
    CONV_SUCCESS = 0,
    CONV_STR_RIGHT_TRUNC,          // 01004: character or binary data cut
    CONV_FRACTIONAL_TRUNC,         // 01S07: fractional digits or time fields dropped
    CONV_NUMERIC_OUT_OF_RANGE,     // 22003
    CONV_INVALID_CHAR_VALUE,       // 22018: text that is not a value of the target type
    CONV_DATETIME_OVERFLOW,        // 22008
    CONV_RESTRICTED_TYPE,          // 07006: the pair of types has no conversion
    CONV_STR_RIGHT_TRUNC_ERROR,    // 22001: parameter data longer than the column
    CONV_NULL_INDICATOR_REQUIRED,  // 22002 ("NullIndPtrNotSupplied")
    CONV_REFUSED_VALUE,            // HY000: a segment marked the value as not convertible
    CONV_NO_DATA,                  // every part of the value has been returned
    CONV_INTERVAL_FIELD_OVERFLOW,  // 22015: a field too large for the target interval
};

/// A warning leaves a usable value; an error leaves the target undefined.
inline bool IsConversionError(ConversionResult r)
{
    return r != CONV_SUCCESS && r != CONV_STR_RIGHT_TRUNC && r != CONV_FRACTIONAL_TRUNC && r != CONV_NO_DATA;
}

/// The diagnostic state an application sees for a result (DIAG_GENERAL_ERROR for none).
DiagState DiagStateOfConversion(ConversionResult r);

struct ConversionOutcome {
    ConversionResult result = CONV_SUCCESS;
    /// The length the application's length cell gets: the full length of the value (of what
    /// remains of it, for a value retrieved in parts), in bytes; -1 (SQL_NULL_DATA) for NULL.
    int64_t length = 0;
};

/// Where the retrieval of one value in parts stands; a fresh state starts a new value.
struct RetrievalState {
    bool started = false;       // a part has been returned
    size_t sourceOffset = 0;    // source bytes consumed
    int64_t remaining = -1;     // target bytes still to return, once known
};

/// Receives the outcomes a bulk conversion posts; each is recorded against the current row.
class IBulkConversionListener {
public:
    virtual ~IBulkConversionListener() = default;
    /// The running row number; the bulk loops advance it by one per row.
    int32_t& CurrentRow() { return m_currentRow; }
    virtual void Post(ConversionResult result) = 0;
    /// A value of the current row that could not be read at all (its text is not a value of
    /// the column's type): the row fails, the other rows of the segment go on.
    virtual void PostError(const ErrorException& error) = 0;

private:
    int32_t m_currentRow = 0;
};

/// A listener that keeps every posted outcome with its row.
class RecordingConversionListener : public IBulkConversionListener {
public:
    void Post(ConversionResult result) override { m_posted.emplace_back(CurrentRow(), result); }
    void PostError(const ErrorException& error) override { m_errors.emplace_back(CurrentRow(), error); }
    const std::vector<std::pair<int32_t, ConversionResult>>& Posted() const { return m_posted; }
    const std::vector<std::pair<int32_t, ErrorException>>& Errors() const { return m_errors; }

private:
    std::vector<std::pair<int32_t, ConversionResult>> m_posted;
    std::vector<std::pair<int32_t, ErrorException>> m_errors;
};

} // namespace Support
} // namespace Simba
