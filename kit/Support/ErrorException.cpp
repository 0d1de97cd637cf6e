/*
 * Builds the driver's error values: each constructor fills every field and then calls BuildWhat,
 * which caches the text that what() returns. Any later change to a field that feeds that text
 * needs another BuildWhat. The two main constructors differ only in which of the state number and
 * the SQLSTATE is given and which one is derived from it.
 */
#include "Support/ErrorException.h"

#include "Support/DiagState.h"

namespace Simba {
namespace Support {

ErrorException::ErrorException(DiagState state, int32_t componentId, const simba_wstring& messageKey,
                               std::vector<simba_wstring> parameters, int32_t nativeError,
                               int64_t rowNumber, int32_t columnNumber)
    : m_state(state), m_sqlState(SqlStateOf(state)), m_componentId(componentId), m_messageKey(messageKey),
      m_parameters(std::move(parameters)), m_nativeError(nativeError), m_rowNumber(rowNumber),
      m_columnNumber(columnNumber)
{
    BuildWhat();
}

ErrorException::ErrorException(const std::string& sqlState, int32_t componentId, const simba_wstring& messageKey,
                               std::vector<simba_wstring> parameters, int32_t nativeError,
                               int64_t rowNumber, int32_t columnNumber)
    : m_state(DiagStateOf(sqlState)), m_sqlState(sqlState), m_componentId(componentId), m_messageKey(messageKey),
      m_parameters(std::move(parameters)), m_nativeError(nativeError), m_rowNumber(rowNumber),
      m_columnNumber(columnNumber)
{
    BuildWhat();
}

// The message key is left empty and the text is stored apart from it; BuildWhat must run again
// because the constructor built the text before the literal flag was set.
ErrorException ErrorException::WithText(const std::string& sqlState, int32_t nativeError, const simba_wstring& text)
{
    ErrorException error(sqlState, DRIVER_COMPONENT_ID, simba_wstring(u""), {}, nativeError);
    error.m_hasLiteralText = true;
    error.m_literalText = text;
    error.BuildWhat();
    return error;
}

void ErrorException::BuildWhat()
{
    if (m_hasLiteralText) {
        m_what = m_sqlState + ": " + m_literalText.GetAsUTF8();
        return;
    }
    m_what = m_sqlState + ": " + m_messageKey.GetAsUTF8();
    // Parameters follow the key in parentheses, e.g. key K with P1 and P2 gives "<sqlstate>: K
    // (P1, P2)"; with no parameters there are no parentheses.
    for (size_t i = 0; i < m_parameters.size(); ++i)
        m_what += (i == 0 ? " (" : ", ") + m_parameters[i].GetAsUTF8();
    if (!m_parameters.empty())
        m_what += ")";
}

} // namespace Support
} // namespace Simba
