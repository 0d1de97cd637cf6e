#pragma once
// The kit's exception family. Each is an ErrorException with the kit's message component,
// a kit message key and the diagnostic state the error has for an application.

#include "Support/ErrorException.h"

namespace Simba {
namespace Support {

/// Error ids of the kit's support layer; each names a kit message key and a state.
enum SupportError : int32_t {
    SI_ERR_INVALID_ARG,
    SI_ERR_INVALID_OPR,
    SI_ERR_TDW_NUMERIC_STRING,
    SI_ERR_TDW_NUMERIC_RANGE,
    SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED,
    SI_ERR_ATTR_TYPE_MISMATCH,
};

/// An error of the kit's support layer, identified by its error id.
class SupportException : public ErrorException {
public:
    explicit SupportException(SupportError id, std::vector<simba_wstring> parameters = {});
    SupportError GetErrorId() const { return m_id; }

private:
    SupportError m_id;
};

class InvalidArgumentException : public SupportException {
public:
    explicit InvalidArgumentException(std::vector<simba_wstring> parameters = {})
        : SupportException(SI_ERR_INVALID_ARG, std::move(parameters)) {}
};

class InvalidOperationException : public SupportException {
public:
    explicit InvalidOperationException(std::vector<simba_wstring> parameters = {})
        : SupportException(SI_ERR_INVALID_OPR, std::move(parameters)) {}
};

class InvalidTypeConversionException : public SupportException {
public:
    explicit InvalidTypeConversionException(std::vector<simba_wstring> parameters = {})
        : SupportException(SI_ERR_DATA_CONV_ALG_NOT_SUPPORTED, std::move(parameters)) {}
};

/// A kit error named directly by its kit message key.
class DSIException : public ErrorException {
public:
    explicit DSIException(const simba_wstring& key, std::vector<simba_wstring> parameters = {},
                          DiagState state = DIAG_GENERAL_ERROR)
        : ErrorException(state, KIT_COMPONENT_ID, key, std::move(parameters)) {}
};

/// The operation was cancelled (SQLSTATE HY008).
class OperationCanceledException : public ErrorException {
public:
    OperationCanceledException()
        : ErrorException(DIAG_OPERATION_CANCELED, KIT_COMPONENT_ID, simba_wstring(u"OperationCanceled")) {}
};

/// Text that is not a number where a number is required (SQLSTATE 22018).
class NumberConversionInvalidDataException : public ErrorException {
public:
    explicit NumberConversionInvalidDataException(std::vector<simba_wstring> parameters = {})
        : ErrorException(DIAG_INVALID_CHAR_VAL_FOR_CAST, KIT_COMPONENT_ID, simba_wstring(u"StrToNumConvFailed"),
                         std::move(parameters)) {}
};

/// A number outside the target's range (SQLSTATE 22003); the key tells which way.
class NumberConversionOutOfRangeException : public ErrorException {
public:
    explicit NumberConversionOutOfRangeException(const simba_wstring& key, std::vector<simba_wstring> parameters = {})
        : ErrorException(DIAG_NUMERIC_OUT_OF_RANGE, KIT_COMPONENT_ID, key, std::move(parameters)) {}
};

/// An error of the kit's SQL engine (the native-SQL translation).
class SEInvalidArgumentException : public ErrorException {
public:
    explicit SEInvalidArgumentException(std::vector<simba_wstring> parameters = {})
        : ErrorException(DIAG_GENERAL_ERROR, KIT_COMPONENT_ID, simba_wstring(u"InvalidArgument"),
                         std::move(parameters)) {}
};

} // namespace Support
} // namespace Simba
