#pragma once
// The diagnostics of one handle: a header (the return code of the last call) and its status
// records, errors before warnings, cleared when the next call on the handle starts.
#include "DSI/DSIMessageSource.h"
#include "Support/ErrorException.h"
#include "Support/simba_wstring.h"

#include <sql.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Simba {
namespace ODBC {

struct DiagRecord {
    std::string sqlState;
    int32_t nativeError = -1;
    simba_wstring message;
    int64_t rowNumber = -1;
    int32_t columnNumber = -1;
    bool fromDriver = false;   // the driver's own component, as opposed to the ODBC layer's
};

class Diagnostics {
public:
    void Clear();
    /// Adds the record of an error or warning, its text from the message files.
    void Post(const Support::ErrorException& error);
    bool HasWarnings() const { return !m_warnings.empty(); }
    /// Records the call's return code: success becomes success with information when the
    /// call left warnings.
    SQLRETURN Finish(SQLRETURN returnCode);
    SQLRETURN GetReturnCode() const { return m_returnCode; }
    size_t Count() const { return m_errors.size() + m_warnings.size(); }
    /// Record 1 .. Count().
    const DiagRecord& Record(size_t number) const;

private:
    SQLRETURN m_returnCode = SQL_SUCCESS;
    std::vector<DiagRecord> m_errors;
    std::vector<DiagRecord> m_warnings;
};

} // namespace ODBC
} // namespace Simba
