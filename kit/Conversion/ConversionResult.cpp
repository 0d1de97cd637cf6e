/*
 * Maps each conversion result to the diagnostic state an application sees, one case for each
 * result that has its own state.
 */
#include "Conversion/ConversionResult.h"

namespace Simba {
namespace Support {

DiagState DiagStateOfConversion(ConversionResult r)
{
    switch (r) {
    case CONV_STR_RIGHT_TRUNC: return DIAG_STR_RIGHT_TRUNC_WARNING;
    case CONV_FRACTIONAL_TRUNC: return DIAG_FRACTIONAL_TRUNC;
    case CONV_NUMERIC_OUT_OF_RANGE: return DIAG_NUMERIC_OUT_OF_RANGE;
    case CONV_INVALID_CHAR_VALUE: return DIAG_INVALID_CHAR_VAL_FOR_CAST;
    case CONV_DATETIME_OVERFLOW: return DIAG_DATETIME_OVERFLOW;
    case CONV_RESTRICTED_TYPE: return DIAG_RESTRICTED_DATA_TYPE;
    case CONV_STR_RIGHT_TRUNC_ERROR: return DIAG_STR_RIGHT_TRUNC_ERR;
    case CONV_NULL_INDICATOR_REQUIRED: return DIAG_INDICATOR_VAR_REQUIRED;
    case CONV_INTERVAL_FIELD_OVERFLOW: return DIAG_INTERVAL_FIELD_OVERFLOW;
    // CONV_SUCCESS, CONV_REFUSED_VALUE, CONV_NO_DATA and any value outside the enum all land here
    // as a general error.
    default: return DIAG_GENERAL_ERROR;
    }
}

} // namespace Support
} // namespace Simba
