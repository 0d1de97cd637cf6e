// Statement functions. Statement handles exist; their work is not built yet, and each
// function says so with IM001 on the statement.
#include "ODBC/Api.h"
#include "ODBC/Dispatch.h"

namespace Simba {
namespace ODBC {

SQLRETURN StatementNotSupported(SQLHSTMT statement, const char* function)
{
    return Dispatch<Statement>(statement, SQL_HANDLE_STMT, [&](Statement&) -> SQLRETURN {
        throw Support::ErrorException(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, Support::KIT_COMPONENT_ID,
                                      u"FuncNotSupportedYet", {simba_wstring(function)});
    });
}

SQLRETURN Cancel(SQLHSTMT statement)
{
    // Nothing runs on a statement yet, so there is nothing to cancel.
    return Dispatch<Statement>(statement, SQL_HANDLE_STMT, [](Statement&) { return SQL_SUCCESS; });
}

} // namespace ODBC
} // namespace Simba
