/*
 * Holds one handle's diagnostics across calls: Clear empties them when a call begins, Post files
 * each exception's record under errors or warnings by its SQLSTATE, and Finish stores the return
 * code that later reads report.
 */
#include "ODBC/Diagnostics.h"

#include "DSI/DriverSingleton.h"
#include "Support/DiagState.h"

namespace Simba {
namespace ODBC {

void Diagnostics::Clear()
{
    m_returnCode = SQL_SUCCESS;
    m_errors.clear();
    m_warnings.clear();
}

void Diagnostics::Post(const Support::ErrorException& error)
{
    DiagRecord record;
    record.sqlState = error.GetSqlState();
    record.nativeError = error.GetNativeErrorCode();
    record.message = DSI::CurrentMessageSource().FormatDiagnostic(error);
    record.rowNumber = error.GetRowNumber();
    record.columnNumber = error.GetColumnNumber();
    record.fromDriver = error.GetComponentId() != Support::KIT_COMPONENT_ID;
    (Support::IsWarningState(record.sqlState) ? m_warnings : m_errors).push_back(std::move(record));
}

SQLRETURN Diagnostics::Finish(SQLRETURN returnCode)
{
    if (returnCode == SQL_SUCCESS && HasWarnings())
        returnCode = SQL_SUCCESS_WITH_INFO;
    m_returnCode = returnCode;
    return returnCode;
}

const DiagRecord& Diagnostics::Record(size_t number) const
{
    // With 2 errors and 1 warning, record 2 is m_errors[1] and record 3 is m_warnings[0]; callers
    // keep number within 1..Count().
    return number <= m_errors.size() ? m_errors[number - 1] : m_warnings[number - 1 - m_errors.size()];
}

} // namespace ODBC
} // namespace Simba
