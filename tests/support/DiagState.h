#pragma once
// The SQLSTATE of a handle's diagnostic record, read through the ODBC functions the way an
// application reads it ("" when there is no such record).
#include <sql.h>

#include <string>

namespace cxtest {

inline std::string DiagState(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1)
{
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[1024];
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, record, state, &native, message, sizeof(message), &length)))
        return "";
    return reinterpret_cast<char*>(state);
}

} // namespace cxtest
