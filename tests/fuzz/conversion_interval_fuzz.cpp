// Fuzzes the character-to-interval conversion: any bytes must give a valid structure, 01S07,
// 22015 or 22018, and a structure given must hold fields within their ranges; its text must
// convert back to the same structure.

#include "Conversion/IntervalValues.h"
#include "Conversion/SqlToCConverter.h"

#include <sql.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Simba::Support;

namespace {

// Aborts unless the struct carries code and each field is within range. For year-month codes only
// the month of YEAR TO MONTH is checked, as 0..11. For day-second codes f indexes day, hour,
// minute and second, and each field after the leading one must be under its limit: for DAY TO
// MINUTE the hour must be under 24 and the minute under 60.
void CheckFields(const SQL_INTERVAL_STRUCT& v, SQLINTERVAL code)
{
    const IntervalShape shape = ShapeOf(code);
    if (v.interval_type != code) std::abort();
    if (shape.yearMonth) {
        if (shape.trailing == 1 && shape.leading == 0 && v.intval.year_month.month > 11) std::abort();
        return;
    }
    const SQLUINTEGER* f = &v.intval.day_second.day;
    const SQLUINTEGER limits[] = {0, 24, 60, 60};
    for (int i = shape.leading + 1; i <= shape.trailing; ++i) {
        if (f[i] >= limits[i]) std::abort();
    }
    // The leading field has no clock bound, only a nine-digit cap.
    if (f[shape.leading] > 999999999u || v.intval.day_second.fraction > 999999999u) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy catches a read past the end; size 0 still allocates one byte.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(text, data, size);
    for (int16_t c = TDW_C_INTERVAL_DAY; c <= TDW_C_INTERVAL_YEAR_TO_MONTH; ++c) {
        SQL_INTERVAL_STRUCT v;
        CTarget target{&v, sizeof(v), 9, 0, nullptr, 9};
        const ConversionOutcome out = FindSqlToCCell(TDW_SQL_VARCHAR, c)(text, static_cast<int64_t>(size), target);
        switch (out.result) {
        case CONV_SUCCESS:
        case CONV_FRACTIONAL_TRUNC: {
            CheckFields(v, IntervalCodeOfC(c));
            // The rendered text must parse back to a byte-identical struct.
            const RenderedText back = RenderIntervalText(v, IntervalCodeOfC(c), 9);
            SQL_INTERVAL_STRUCT again;
            if (ParseIntervalText(back.text.data(), back.text.size(), IntervalCodeOfC(c), 9, 9, &again) != CONV_SUCCESS ||
                std::memcmp(&again, &v, sizeof(v)) != 0) {
                std::abort();
            }
            break;
        }
        case CONV_INTERVAL_FIELD_OVERFLOW:
        case CONV_INVALID_CHAR_VALUE: break;
        // Any other outcome is a failure.
        default: std::abort();
        }
    }
    std::free(text);
    return 0;
}
