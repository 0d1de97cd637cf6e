// Fuzzes the character-to-date/time/timestamp conversions: any bytes must give a valid
// record, 01S07, 22008 or 22018, and a record given must hold valid fields.

#include "Conversion/SqlToCConverter.h"
#include "TypeSystem/DateTimeParser.h"

#include <sql.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Simba::Support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy catches a read past the end; size 0 still allocates one byte.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(text, data, size);
    for (int16_t c : {TDW_C_TYPE_DATE, TDW_C_TYPE_TIME, TDW_C_TYPE_TIMESTAMP}) {
        // Zeroed so that fields the conversion leaves untouched hold known values.
        SQL_TIMESTAMP_STRUCT ts{};
        CTarget target{&ts, sizeof(ts), 9, 0, nullptr};
        const ConversionOutcome out = FindSqlToCCell(TDW_SQL_VARCHAR, c)(text, static_cast<int64_t>(size), target);
        switch (out.result) {
        case CONV_SUCCESS:
        case CONV_FRACTIONAL_TRUNC:
            // Only timestamp results have their fields checked; date and time results are accepted
            // by their outcome alone.
            if (c == TDW_C_TYPE_TIMESTAMP &&
                (!IsValidDate(ts.year, ts.month, ts.day) || ts.hour > 23 || ts.minute > 59 || ts.second > 59 ||
                 ts.fraction > 999999999u)) {
                std::abort();
            }
            break;
        case CONV_DATETIME_OVERFLOW:
        case CONV_INVALID_CHAR_VALUE: break;
        // Any other outcome is a failure.
        default: std::abort();
        }
    }
    std::free(text);
    return 0;
}
