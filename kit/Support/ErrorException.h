#pragma once
// The error type of the whole driver: a diagnostic state (or an explicit SQLSTATE), a message
// key of a message component with its parameters, a native error and a row and column.
// The ODBC edge turns it into a diagnostic record; the text comes from the message files.

#include "KitCodes.h"
#include "Support/simba_wstring.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Simba {
namespace Support {

class ErrorException : public std::exception {
public:
    ErrorException(DiagState state, int32_t componentId, const simba_wstring& messageKey,
                   std::vector<simba_wstring> parameters = {}, int32_t nativeError = -1,
                   int64_t rowNumber = -1, int32_t columnNumber = -1);

    /// An error with an explicit SQLSTATE, such as the service's own "sqlState".
    ErrorException(const std::string& sqlState, int32_t componentId, const simba_wstring& messageKey,
                   std::vector<simba_wstring> parameters = {}, int32_t nativeError = -1,
                   int64_t rowNumber = -1, int32_t columnNumber = -1);

    /// An error whose text is given as it stands (for instance the service's own message),
    /// not looked up in a message file.
    static ErrorException WithText(const std::string& sqlState, int32_t nativeError, const simba_wstring& text);

    ~ErrorException() override = default;

    const char* what() const noexcept override { return m_what.c_str(); }

    DiagState GetStateNumber() const { return m_state; }
    const std::string& GetSqlState() const { return m_sqlState; }
    int32_t GetComponentId() const { return m_componentId; }
    const simba_wstring& GetMessageKey() const { return m_messageKey; }
    const std::vector<simba_wstring>& GetParameters() const { return m_parameters; }
    int32_t GetNativeErrorCode() const { return m_nativeError; }
    int64_t GetRowNumber() const { return m_rowNumber; }
    int32_t GetColumnNumber() const { return m_columnNumber; }
    bool HasLiteralText() const { return m_hasLiteralText; }
    const simba_wstring& GetLiteralText() const { return m_literalText; }

    void SetRowNumber(int64_t row) { m_rowNumber = row; }
    void SetColumnNumber(int32_t column) { m_columnNumber = column; }

private:
    void BuildWhat();

    DiagState m_state;
    std::string m_sqlState;
    int32_t m_componentId;
    simba_wstring m_messageKey;
    std::vector<simba_wstring> m_parameters;
    int32_t m_nativeError;
    int64_t m_rowNumber;
    int32_t m_columnNumber;
    bool m_hasLiteralText = false;
    simba_wstring m_literalText;
    std::string m_what;
};

} // namespace Support
} // namespace Simba
