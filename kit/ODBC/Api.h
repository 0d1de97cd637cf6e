/*
 * Declares one kit function per ODBC call, grouped by the handle each acts on: environment and
 * transactions, connections, diagnostics, statements, catalog queries, execution and descriptors,
 * then result sets. Every function returns an SQLRETURN. Text comes in as a TextIn and goes out
 * through a TextTarget with its own length output. Calls whose SQLPOINTER may hold either a number
 * or text carry a `wide` flag instead. ODBC requires an environment before its connections, and a
 * connection before its statements and explicit descriptors.
 */
#pragma once
// The ODBC functions behind the exported entry points. The ANSI and the W entry points both
// call these; only the text arguments differ (TextIn, TextTarget).
#include "ODBC/Text.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace ODBC {

// type is the kind of handle to make and input is its parent, SQL_NULL_HANDLE for an environment;
// the new handle is written to output.
SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE handle);
SQLRETURN FreeStmt(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
// capacity is the size of the buffer at value, and length receives the value's size; the Get
// functions below use the same pair.
SQLRETURN GetEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                     SQLINTEGER* length);
// ODBC passes SQL_HANDLE_ENV or SQL_HANDLE_DBC as type, and SQL_COMMIT or SQL_ROLLBACK as
// completion.
SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion);

SQLRETURN Connect(SQLHDBC connection, TextIn dsn, TextIn user, TextIn password);
// out receives the completed connection string and outLength its full length; completion is ODBC's
// driver-completion mode, which decides whether window may be used to prompt.
SQLRETURN DriverConnect(SQLHDBC connection, SQLHWND window, TextIn in, const TextTarget& out,
                        SQLSMALLINT* outLength, SQLUSMALLINT completion);
// ODBC's browse protocol calls this repeatedly: each call adds the attributes in `in` and reports
// through out the ones still needed.
SQLRETURN BrowseConnect(SQLHDBC connection, TextIn in, const TextTarget& out, SQLSMALLINT* outLength);
SQLRETURN Disconnect(SQLHDBC connection);
// wide says whether a text result is written to value as wide or as narrow characters.
SQLRETURN GetInfo(SQLHDBC connection, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length, bool wide);
// For SQL_API_ALL_FUNCTIONS or SQL_API_ODBC3_ALL_FUNCTIONS, ODBC expects supported to point to an
// array of flags rather than to one flag.
SQLRETURN GetFunctions(SQLHDBC connection, SQLUSMALLINT function, SQLUSMALLINT* supported);
SQLRETURN SetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                         bool wide);
SQLRETURN GetConnectAttr(SQLHDBC connection, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length, bool wide);
// Unlike the other text outputs here, the length is an SQLINTEGER, as SQLNativeSql defines it.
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
// ---- Statement execution and descriptors (stmt) ----
SQLRETURN Prepare(SQLHSTMT statement, TextIn sql);
// ExecDirect prepares and runs in one call; Execute runs what Prepare left on the statement.
SQLRETURN ExecDirect(SQLHSTMT statement, TextIn sql);
SQLRETURN Execute(SQLHSTMT statement);
SQLRETURN NumParams(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN DescribeParam(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size,
                        SQLSMALLINT* digits, SQLSMALLINT* nullable);
// ODBC reads value and lengthOrIndicator at execution time, not here, so they must stay valid
// until the parameter is reset.
SQLRETURN BindParameter(SQLHSTMT statement, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                        SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* lengthOrIndicator);
// Together with PutData this forms the data-at-execution loop. After execution returns
// SQL_NEED_DATA, ParamData reports the next parameter through value and PutData sends its data in
// one or more pieces. ParamData is then called again until execution completes.
SQLRETURN ParamData(SQLHSTMT statement, SQLPOINTER* value);
SQLRETURN PutData(SQLHSTMT statement, SQLPOINTER data, SQLLEN length);
SQLRETURN RowCount(SQLHSTMT statement, SQLLEN* count);
SQLRETURN MoreResults(SQLHSTMT statement);
SQLRETURN CloseCursor(SQLHSTMT statement);
/// SQLFreeStmt's SQL_CLOSE, SQL_UNBIND and SQL_RESET_PARAMS.
SQLRETURN FreeStatementResources(SQLHSTMT statement, SQLUSMALLINT option);
SQLRETURN SetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide);
SQLRETURN GetStmtAttr(SQLHSTMT statement, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                      SQLINTEGER* length, bool wide);

SQLRETURN AllocDescriptor(SQLHDBC connection, SQLHANDLE* output);
SQLRETURN FreeDescriptor(SQLHDESC descriptor);
SQLRETURN GetDescField(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER capacity, SQLINTEGER* length, bool wide);
SQLRETURN SetDescField(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER value,
                       SQLINTEGER length, bool wide);
SQLRETURN GetDescRec(SQLHDESC descriptor, SQLSMALLINT record, const TextTarget& name, SQLSMALLINT* nameLength,
                     SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                     SQLSMALLINT* scale, SQLSMALLINT* nullable);
SQLRETURN SetDescRec(SQLHDESC descriptor, SQLSMALLINT record, SQLSMALLINT type, SQLSMALLINT subType,
                     SQLLEN length, SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data,
                     SQLLEN* octetLengthPtr, SQLLEN* indicatorPtr);
SQLRETURN CopyDesc(SQLHDESC source, SQLHDESC target);
// ---- Result sets: describing, binding, fetching (ResultApi.cpp) ----
SQLRETURN NumResultCols(SQLHSTMT statement, SQLSMALLINT* count);
SQLRETURN DescribeCol(SQLHSTMT statement, SQLUSMALLINT column, const TextTarget& name, SQLSMALLINT* nameLength,
                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable);
// By ODBC's rules, text fields are returned in text within capacity and numeric fields in numeric;
// field decides which one.
SQLRETURN ColAttribute(SQLHSTMT statement, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric, bool wide);
// value and lengthOrIndicator are filled by each later fetch, so ODBC requires them to outlive the
// binding.
SQLRETURN BindCol(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator);
SQLRETURN Fetch(SQLHSTMT statement);
SQLRETURN FetchScroll(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN offset);
// ODBC 2's form of FetchScroll, which takes the row count and the status array as arguments
// instead of statement attributes.
SQLRETURN ExtendedFetch(SQLHSTMT statement, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowsFetched,
                        SQLUSMALLINT* rowStatus);
SQLRETURN GetData(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator);
SQLRETURN SetPos(SQLHSTMT statement, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT lock);

} // namespace ODBC
} // namespace Simba
