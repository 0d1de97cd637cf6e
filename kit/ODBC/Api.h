#pragma once
// The ODBC functions behind the exported entry points. The ANSI and the W entry points both
// call these; only the text arguments differ (TextIn, TextTarget).
#include "ODBC/Text.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace ODBC {

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN FreeStmt(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN GetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                     SQLINTEGER* length);
SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);

SQLRETURN Connect(SQLHDBC connection, TextIn dsn, TextIn user, TextIn password);
SQLRETURN DriverConnect(SQLHDBC connection, SQLHWND window, TextIn in, const TextTarget& out,
                        SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN BrowseConnect(SQLHDBC connection, TextIn in, const TextTarget& out, SQLSMALLINT* outLength);
SQLRETURN Disconnect(SQLHDBC connection);
SQLRETURN GetInfo(SQLHDBC connection, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length, bool wide);
SQLRETURN GetFunctions(SQLHDBC connection, SQLUSMALLINT function, SQLUSMALLINT* supported);
SQLRETURN SetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                         bool wide);
SQLRETURN GetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length, bool wide);
SQLRETURN NativeSql(SQLHDBC connection, TextIn in, const TextTarget& out, SQLINTEGER* outLength);

SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, void* sqlState,
                     SQLINTEGER* nativeError, const TextTarget& message, SQLSMALLINT* messageLength,
                     bool wide);
SQLRETURN GetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLSMALLINT field,
                       SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length, bool wide);

/// A statement function that is not built yet: IM001 on the statement.
SQLRETURN StatementNotSupported(SQLHSTMT statement, const char* function);
SQLRETURN Cancel(SQLHSTMT statement);

// ---- Result sets: describing, binding, fetching (ResultApi.cpp) ----
SQLRETURN NumResultCols(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN DescribeCol(SQLHSTMT statement, SQLUSMALLINT column, const TextTarget& name, SQLSMALLINT* nameLength,
                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
SQLRETURN ColAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric, bool wide);
SQLRETURN BindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator);
SQLRETURN Fetch(SQLHSTMT statement);
SQLRETURN FetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset);
SQLRETURN ExtendedFetch(SQLHSTMT statement, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowsFetched,
                        SQLUSMALLINT* rowStatus);
SQLRETURN GetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator);
SQLRETURN SetPos(SQLHSTMT statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);

} // namespace ODBC
} // namespace Simba
