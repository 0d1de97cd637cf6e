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

// ---- Catalog functions (CatalogApi.cpp) ----
SQLRETURN Tables(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn tableType);
SQLRETURN Columns(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn column);
SQLRETURN PrimaryKeys(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table);
SQLRETURN ForeignKeys(SQLHSTMT statement, TextIn pkCatalog, TextIn pkSchema, TextIn pkTable, TextIn fkCatalog,
                      TextIn fkSchema, TextIn fkTable);
SQLRETURN GetTypeInfo(SQLHSTMT statement, SQLSMALLINT dataType);
SQLRETURN Statistics(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, SQLUSMALLINT unique,
                     SQLUSMALLINT reserved);
SQLRETURN SpecialColumns(SQLHSTMT statement, SQLUSMALLINT identifierType, TextIn catalog, TextIn schema,
                         TextIn table, SQLUSMALLINT scope, SQLUSMALLINT nullable);
SQLRETURN Procedures(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn procedure);
SQLRETURN ProcedureColumns(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn procedure, TextIn column);
SQLRETURN TablePrivileges(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table);
SQLRETURN ColumnPrivileges(SQLHSTMT statement, TextIn catalog, TextIn schema, TextIn table, TextIn column);

} // namespace ODBC
} // namespace Simba
