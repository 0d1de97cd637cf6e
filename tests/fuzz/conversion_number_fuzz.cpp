// Fuzzes the character-to-number conversions: any bytes into every numeric C type, through
// the same cells SQLGetData uses. Nothing may crash, read outside the text or write outside
// the target; the outcome must be one the ODBC rules allow.

#include "Conversion/SqlToCConverter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace Simba::Support;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int16_t targets[] = {TDW_C_STINYINT, TDW_C_UTINYINT, TDW_C_SSHORT, TDW_C_USHORT, TDW_C_SLONG,
                                      TDW_C_ULONG,    TDW_C_SBIGINT,  TDW_C_UBIGINT, TDW_C_FLOAT,  TDW_C_DOUBLE,
                                      TDW_C_NUMERIC,  TDW_C_BIT,      TDW_C_CHAR,    TDW_C_WCHAR};
    // An exact-size copy, so that a read past the end is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(text, data, size);
    for (int16_t c : targets) {
        const SqlToCCell cell = FindSqlToCCell(TDW_SQL_VARCHAR, c);
        if (cell == nullptr) {
            std::abort();
        }
        unsigned char buffer[32];
        CTarget target{buffer, 19, 38, 2, nullptr};
        const ConversionOutcome out = cell(text, static_cast<int64_t>(size), target);
        switch (out.result) {
        case CONV_SUCCESS:
        case CONV_FRACTIONAL_TRUNC:
        case CONV_STR_RIGHT_TRUNC:
        case CONV_NUMERIC_OUT_OF_RANGE:
        case CONV_INVALID_CHAR_VALUE: break;
        default: std::abort();
        }
    }
    std::free(text);
    return 0;
}
