/*
 * Maps each support error id to a kit message key and a diagnostic state, and builds the
 * SupportException from that pair with the kit's component id.
 */
#include "Support/Exceptions.h"

namespace Simba {
namespace Support {

namespace {

struct SupportErrorInfo {
    const char16_t* key;
    DiagState state;
};

SupportErrorInfo InfoOf(SupportError id)
{
    switch (id) {
    case SI_ERR_INVALID_ARG: return {u"InvalidArgument", DIAG_GENERAL_ERROR};
    case SI_ERR_INVALID_OPR: return {u"InvalidOperation", DIAG_GENERAL_ERROR};
    case SI_ERR_TDW_NUMERIC_STRING: return {u"InvalidNumericString", DIAG_INVALID_CHAR_VAL_FOR_CAST};
    case SI_ERR_TDW_NUMERIC_RANGE: return {u"NumericValueOutOfRange", DIAG_NUMERIC_OUT_OF_RANGE};
    case SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED: return {u"ConversionNotSupported", DIAG_RESTRICTED_DATA_TYPE};
    case SI_ERR_ATTR_TYPE_MISMATCH: return {u"AttributeTypeMismatch", DIAG_GENERAL_ERROR};
    }
    // An id outside the listed ones, such as an integer cast to the enum, falls back to the
    // invalid-operation key and the general error state.
    return {u"InvalidOperation", DIAG_GENERAL_ERROR};
}

} // namespace

SupportException::SupportException(SupportError id, std::vector<simba_wstring> parameters)
    : ErrorException(InfoOf(id).state, KIT_COMPONENT_ID, simba_wstring(InfoOf(id).key), std::move(parameters)),
      m_id(id)
{
}

} // namespace Support
} // namespace Simba
