// The exported ODBC entry points, ANSI and W forms. Each converts its text arguments and
// calls the one implementation in Api.h; nothing here calls an exported name.
#include "ODBC/Api.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

// extern "C" keeps each exported name unmangled so a driver manager can look it up by its ODBC
// name, and default visibility keeps the symbol exported even when the rest of the library is
// built with hidden visibility.
#define CX_ODBC_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Simba::ODBC;

namespace {

// Wraps an ANSI buffer without copying it; the SQLSMALLINT or SQLINTEGER length from the caller is
// widened to SQLLEN, and sign extension keeps negative markers such as SQL_NTS (-3) unchanged.
TextIn Ansi(const SQLCHAR* text, SQLLEN length)
{
    // The third member is false here and true in Wide, and it is the only difference between the
    // two wrappers.
    return {text, length, false};
}
// Same as Ansi but for SQLWCHAR text; the pointer and length are stored as given and read later by
// the implementation.
TextIn Wide(const SQLWCHAR* text, SQLLEN length)
{
    return {text, length, true};
}

} // namespace

// ---- Handles and environment ------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    return AllocHandle(type, input, output);
}

// There is no ANSI or W split for handle calls because they carry no text.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    return FreeHandle(type, handle);
}

// The option value, for example SQL_CLOSE or SQL_UNBIND, is passed on unchanged; its checking
// happens in the implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT statement, SQLUSMALLINT option)
{
    return FreeStmt(statement, option);
}

// Environment attributes are forwarded with their raw pointer and length, and only this one form
// is exported, with no wide flag.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length)
{
    return SetEnvAttr(env, attribute, value, length);
}

// capacity is the size of the caller's buffer and length receives the size written; both go
// through untouched.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                               SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetEnvAttr(env, attribute, value, capacity, length);
}

// type tells whether handle is an environment or a connection handle, and completion selects
// commit or rollback; all three pass straight through.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    return EndTran(type, handle, completion);
}

// ---- Connecting --------------------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                                            SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength)
{
    // The arguments keep their order when wrapped: DSN, then user, then password.
    return Connect(dbc, Ansi(dsn, dsnLength), Ansi(user, userLength), Ansi(password, passwordLength));
}

// Same call as SQLConnect; only the wrapper changes, so both forms reach one Connect.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                                             SQLSMALLINT userLength, SQLWCHAR* password, SQLSMALLINT passwordLength)
{
    return Connect(dbc, Wide(dsn, dsnLength), Wide(user, userLength), Wide(password, passwordLength));
}

// The input connection string becomes a TextIn, while the output buffer and its capacity become a
// TextTarget; outLength stays a separate pointer so the full length can be reported even when the
// text is cut short.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLength,
                                                  SQLCHAR* out, SQLSMALLINT capacity, SQLSMALLINT* outLength,
                                                  SQLUSMALLINT completion)
{
    // window and completion are forwarded as they are; any prompting decision is left to
    // DriverConnect.
    return DriverConnect(dbc, window, Ansi(in, inLength), TextTarget::Ansi(out, capacity), outLength, completion);
}

// The W form builds its output target with TextTarget::WideChars where the ANSI form uses
// TextTarget::Ansi, with the same capacity argument.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength,
                                                   SQLWCHAR* out, SQLSMALLINT capacity, SQLSMALLINT* outLength,
                                                   SQLUSMALLINT completion)
{
    return DriverConnect(dbc, window, Wide(in, inLength), TextTarget::WideChars(out, capacity), outLength,
                         completion);
}

// Has the same input and output shape as SQLDriverConnect, minus the window and completion
// arguments.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                                                  SQLSMALLINT capacity, SQLSMALLINT* outLength)
{
    return BrowseConnect(dbc, Ansi(in, inLength), TextTarget::Ansi(out, capacity), outLength);
}

// Wide input and a WideChars output target, otherwise identical to the ANSI form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC dbc, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                                                   SQLSMALLINT capacity, SQLSMALLINT* outLength)
{
    return BrowseConnect(dbc, Wide(in, inLength), TextTarget::WideChars(out, capacity), outLength);
}

// Takes only the connection handle, so a single export serves both character forms.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc)
{
    return Disconnect(dbc);
}

// ---- Information and attributes ------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                            SQLSMALLINT* length)
{
    return GetInfo(dbc, type, value, capacity, length, false);
}

// Identical to SQLGetInfo apart from the trailing true, which marks the call as the W form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                                             SQLSMALLINT* length)
{
    return GetInfo(dbc, type, value, capacity, length, true);
}

// supported is written by the implementation, either one flag or an array depending on the
// function value.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* supported)
{
    return GetFunctions(dbc, function, supported);
}

// Connection attributes may hold text or integers in value, so the buffer is passed raw and only
// the trailing flag separates ANSI from W.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER length)
{
    // length passes through unchanged; the implementation interprets it.
    return SetConnectAttr(dbc, attribute, value, length, false);
}

// Same as SQLSetConnectAttr with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                    SQLINTEGER length)
{
    return SetConnectAttr(dbc, attribute, value, length, true);
}

// capacity and length describe the caller's buffer and the returned size; the trailing false marks
// the ANSI form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                   SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetConnectAttr(dbc, attribute, value, capacity, length, false);
}

// Same as SQLGetConnectAttr with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                                    SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetConnectAttr(dbc, attribute, value, capacity, length, true);
}

// Unlike the connect calls, these lengths are SQLINTEGER; the helpers widen them to SQLLEN in the
// same way.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                                              SQLINTEGER capacity, SQLINTEGER* outLength)
{
    // The SQL text goes in as TextIn and the translated text comes back through the TextTarget,
    // with its length reported via outLength.
    return NativeSql(dbc, Ansi(in, inLength), TextTarget::Ansi(out, capacity), outLength);
}

// The W form swaps in the Wide wrapper and the WideChars target; the rest of the call is the same.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                               SQLINTEGER capacity, SQLINTEGER* outLength)
{
    return NativeSql(dbc, Wide(in, inLength), TextTarget::WideChars(out, capacity), outLength);
}

// ---- Diagnostics ---------------------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                               SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                               SQLSMALLINT capacity, SQLSMALLINT* length)
{
    // The trailing false is passed in addition to the ANSI TextTarget, so the implementation also
    // knows the form when it writes state.
    return GetDiagRec(type, handle, record, state, native, TextTarget::Ansi(message, capacity), length, false);
}

// state is an SQLWCHAR pointer here, which matches the wide message target and the trailing true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                                SQLSMALLINT capacity, SQLSMALLINT* length)
{
    return GetDiagRec(type, handle, record, state, native, TextTarget::WideChars(message, capacity), length, true);
}

// info is untyped because a diagnostic field can be text or a number, so it is passed raw with
// capacity and length.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                 SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                                 SQLSMALLINT* length)
{
    return GetDiagField(type, handle, record, field, info, capacity, length, false);
}

// Same as SQLGetDiagField with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                                  SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                                  SQLSMALLINT* length)
{
    return GetDiagField(type, handle, record, field, info, capacity, length, true);
}

// ---- Statements (not built yet) ----------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt)
{
    // Fetch carries no text, so a single export serves both forms.
    return Fetch(stmt);
}
// orientation and offset are forwarded unchanged; FetchScroll reads them.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset)
{
    return FetchScroll(stmt, orientation, offset);
}
// rowsFetched and rowStatus are caller-owned outputs, passed through for the implementation to
// write.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                                  SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus)
{
    return ExtendedFetch(stmt, orientation, offset, rowsFetched, rowStatus);
}
// count is written by the implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count)
{
    return NumResultCols(stmt, count);
}
// The column name is the only text output, so it alone becomes a TextTarget; the type, size,
// digits and nullability pointers pass straight through.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                                SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                                                SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable)
{
    return DescribeCol(stmt, column, TextTarget::Ansi(name, capacity), nameLength, dataType, columnSize,
                       decimalDigits, nullable);
}
// Same as SQLDescribeCol except that the name target uses WideChars.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT column, SQLWCHAR* name,
                                                 SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* dataType,
                                                 SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable)
{
    return DescribeCol(stmt, column, TextTarget::WideChars(name, capacity), nameLength, dataType, columnSize,
                       decimalDigits, nullable);
}
// text is raw because the field may be text or numeric, and numeric receives integer results; the
// trailing false marks the ANSI form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                                 SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                                 SQLLEN* numeric)
{
    return ColAttribute(stmt, column, field, text, capacity, length, numeric, false);
}
// Same as SQLColAttribute with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field,
                                                  SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                                  SQLLEN* numeric)
{
    return ColAttribute(stmt, column, field, text, capacity, length, numeric, true);
}
// The bound buffer's format is set by cType rather than by ANSI or W, so only one form exists and
// the value is passed through untouched.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                            SQLLEN bufferLength, SQLLEN* lengthOrIndicator)
{
    return BindCol(stmt, column, cType, value, bufferLength, lengthOrIndicator);
}
// As with SQLBindCol, cType decides how value is filled, so no text conversion happens here.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value,
                                            SQLLEN bufferLength, SQLLEN* lengthOrIndicator)
{
    return GetData(stmt, column, cType, value, bufferLength, lengthOrIndicator);
}
// row, operation and lock are forwarded unchanged.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT stmt, SQLSETPOSIROW row, SQLUSMALLINT operation,
                                           SQLUSMALLINT lock)
{
    return SetPos(stmt, row, operation, lock);
}

// ---- Statement execution, parameters, attributes and descriptors ---------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    return Prepare(stmt, Ansi(text, length));
}
// Same as SQLPrepare but wraps the text as wide.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length)
{
    return Prepare(stmt, Wide(text, length));
}
// Passes its text in the same way as SQLPrepare; the difference between preparing and executing
// directly lies in the called implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length)
{
    return ExecDirect(stmt, Ansi(text, length));
}
// Wide counterpart of SQLExecDirect.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length)
{
    return ExecDirect(stmt, Wide(text, length));
}
// Execute takes no arguments beyond the handle, so it has no ANSI or W split.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt)
{
    return Execute(stmt);
}
// count is written by the implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count)
{
    return NumParams(stmt, count);
}
// number is the parameter position; the four output pointers are forwarded for the implementation
// to fill.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* type,
                                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    return DescribeParam(stmt, number, type, size, digits, nullable);
}
// All ten arguments are passed in their original order; value and lengthOrIndicator are
// caller-owned buffers.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                                  SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                                  SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                                  SQLLEN* lengthOrIndicator)
{
    return BindParameter(stmt, number, ioType, cType, sqlType, columnSize, digits, value, bufferLength,
                         lengthOrIndicator);
}
// value receives a pointer from the implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* value)
{
    return ParamData(stmt, value);
}
// data and length are forwarded without copying or conversion.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length)
{
    return PutData(stmt, data, length);
}
// count is written by the implementation.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count)
{
    return RowCount(stmt, count);
}
// MoreResults is forwarded with only the statement handle.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt)
{
    return MoreResults(stmt);
}
// CloseCursor is forwarded with only the statement handle.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt)
{
    return CloseCursor(stmt);
}
// Cancel takes only the handle and is forwarded without a wide flag.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt)
{
    return Cancel(stmt);
}
// Statement attributes follow the connection attribute pattern: raw value and length, plus a flag
// that is false here.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER length)
{
    return SetStmtAttr(stmt, attribute, value, length, false);
}
// Same as SQLSetStmtAttr with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                 SQLINTEGER length)
{
    return SetStmtAttr(stmt, attribute, value, length, true);
}
// capacity and length pass through unchanged; the trailing false marks the ANSI form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetStmtAttr(stmt, attribute, value, capacity, length, false);
}
// Same as SQLGetStmtAttr with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                                 SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetStmtAttr(stmt, attribute, value, capacity, length, true);
}
// record and field choose the descriptor entry, and value is raw because fields vary in type.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                                 SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetDescField(desc, record, field, value, capacity, length, false);
}
// Same as SQLGetDescField with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                                  SQLPOINTER value, SQLINTEGER capacity, SQLINTEGER* length)
{
    return GetDescField(desc, record, field, value, capacity, length, true);
}
// length passes through unchanged; the trailing false marks the ANSI form.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescField(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                                 SQLPOINTER value, SQLINTEGER length)
{
    return SetDescField(desc, record, field, value, length, false);
}
// Same as SQLSetDescField with the flag set to true.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT field,
                                                  SQLPOINTER value, SQLINTEGER length)
{
    return SetDescField(desc, record, field, value, length, true);
}
// The record name is the only text, so it becomes a TextTarget; the seven other outputs are
// forwarded as pointers.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLCHAR* name, SQLSMALLINT capacity,
                                               SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLSMALLINT* subType,
                                               SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                                               SQLSMALLINT* nullable)
{
    return GetDescRec(desc, record, TextTarget::Ansi(name, capacity), nameLength, type, subType, length, precision,
                      scale, nullable);
}
// Same as SQLGetDescRec except that the name target uses WideChars.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC desc, SQLSMALLINT record, SQLWCHAR* name,
                                                SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                                SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                                SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    return GetDescRec(desc, record, TextTarget::WideChars(name, capacity), nameLength, type, subType, length,
                      precision, scale, nullable);
}
// SetDescRec has no text arguments, so only this single form is exported.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC desc, SQLSMALLINT record, SQLSMALLINT type,
                                               SQLSMALLINT subType, SQLLEN length, SQLSMALLINT precision,
                                               SQLSMALLINT scale, SQLPOINTER data, SQLLEN* octetLengthPtr,
                                               SQLLEN* indicatorPtr)
{
    return SetDescRec(desc, record, type, subType, length, precision, scale, data, octetLengthPtr, indicatorPtr);
}
// source and target are forwarded in that order.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC source, SQLHDESC target)
{
    return CopyDesc(source, target);
}

// ---- Catalog functions ---------------------------------------------------------------------

CX_ODBC_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                           SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                           SQLCHAR* type, SQLSMALLINT typeLength)
{
    return Tables(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength),
                  Ansi(type, typeLength));
}
// Same four arguments and order as SQLTables, with the wide wrapper.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                            SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                            SQLSMALLINT tableLength, SQLWCHAR* type, SQLSMALLINT typeLength)
{
    return Tables(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength),
                  Wide(type, typeLength));
}

// Catalog, schema, table and column are wrapped in the order Columns expects.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength, SQLCHAR* schema,
                                            SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                            SQLCHAR* column, SQLSMALLINT columnLength)
{
    return Columns(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength),
                   Ansi(column, columnLength));
}
// Wide counterpart of SQLColumns.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                             SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                             SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength)
{
    return Columns(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength),
                   Wide(column, columnLength));
}

// Only catalog, schema and table are passed; there is no column pattern.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                                SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                                SQLSMALLINT tableLength)
{
    return PrimaryKeys(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength));
}
// Wide counterpart of SQLPrimaryKeys.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                 SQLSMALLINT tableLength)
{
    return PrimaryKeys(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength));
}

// The primary-key table's three names come first, then the foreign-key table's three, and the
// wrapped arguments keep that order.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                                SQLCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLCHAR* pkTable,
                                                SQLSMALLINT pkTableLength, SQLCHAR* fkCatalog,
                                                SQLSMALLINT fkCatalogLength, SQLCHAR* fkSchema,
                                                SQLSMALLINT fkSchemaLength, SQLCHAR* fkTable, SQLSMALLINT fkTableLength)
{
    return ForeignKeys(stmt, Ansi(pkCatalog, pkCatalogLength), Ansi(pkSchema, pkSchemaLength),
                       Ansi(pkTable, pkTableLength), Ansi(fkCatalog, fkCatalogLength), Ansi(fkSchema, fkSchemaLength),
                       Ansi(fkTable, fkTableLength));
}
// Wide counterpart of SQLForeignKeys, with the same six-name order.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCatalog, SQLSMALLINT pkCatalogLength,
                                                 SQLWCHAR* pkSchema, SQLSMALLINT pkSchemaLength, SQLWCHAR* pkTable,
                                                 SQLSMALLINT pkTableLength, SQLWCHAR* fkCatalog,
                                                 SQLSMALLINT fkCatalogLength, SQLWCHAR* fkSchema,
                                                 SQLSMALLINT fkSchemaLength, SQLWCHAR* fkTable,
                                                 SQLSMALLINT fkTableLength)
{
    return ForeignKeys(stmt, Wide(pkCatalog, pkCatalogLength), Wide(pkSchema, pkSchemaLength),
                       Wide(pkTable, pkTableLength), Wide(fkCatalog, fkCatalogLength), Wide(fkSchema, fkSchemaLength),
                       Wide(fkTable, fkTableLength));
}

// dataType is the only argument and is not text.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT dataType)
{
    return GetTypeInfo(stmt, dataType);
}
// The body is the same as SQLGetTypeInfo, because there is no text to convert and GetTypeInfo
// takes no wide flag.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT dataType)
{
    return GetTypeInfo(stmt, dataType);
}

// unique and reserved follow the three names unchanged.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                               SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT reserved)
{
    return Statistics(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength), unique,
                      reserved);
}
// Wide counterpart of SQLStatistics.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                SQLSMALLINT tableLength, SQLUSMALLINT unique, SQLUSMALLINT reserved)
{
    return Statistics(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength), unique,
                      reserved);
}

// identifierType comes before the names and scope and nullable after them, just as in the exported
// signature.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLCHAR* catalog,
                                                   SQLSMALLINT catalogLength, SQLCHAR* schema,
                                                   SQLSMALLINT schemaLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                                   SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    return SpecialColumns(stmt, identifierType, Ansi(catalog, catalogLength), Ansi(schema, schemaLength),
                          Ansi(table, tableLength), scope, nullable);
}
// Wide counterpart of SQLSpecialColumns.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT identifierType, SQLWCHAR* catalog,
                                                    SQLSMALLINT catalogLength, SQLWCHAR* schema,
                                                    SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                    SQLSMALLINT tableLength, SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    return SpecialColumns(stmt, identifierType, Wide(catalog, catalogLength), Wide(schema, schemaLength),
                          Wide(table, tableLength), scope, nullable);
}

// Procedures receives catalog, schema and procedure name.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLProcedures(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                               SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure,
                                               SQLSMALLINT procedureLength)
{
    return Procedures(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength),
                      Ansi(procedure, procedureLength));
}
// Wide counterpart of SQLProcedures.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                                SQLSMALLINT procedureLength)
{
    return Procedures(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength),
                      Wide(procedure, procedureLength));
}

// Four names are passed, with the column pattern last.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                                     SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* procedure,
                                                     SQLSMALLINT procedureLength, SQLCHAR* column,
                                                     SQLSMALLINT columnLength)
{
    return ProcedureColumns(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength),
                            Ansi(procedure, procedureLength), Ansi(column, columnLength));
}
// Wide counterpart of SQLProcedureColumns.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                      SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* procedure,
                                                      SQLSMALLINT procedureLength, SQLWCHAR* column,
                                                      SQLSMALLINT columnLength)
{
    return ProcedureColumns(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength),
                            Wide(procedure, procedureLength), Wide(column, columnLength));
}

// Three names are passed, with no column argument.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                                    SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                                    SQLSMALLINT tableLength)
{
    return TablePrivileges(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength));
}
// Wide counterpart of SQLTablePrivileges.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                     SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                     SQLSMALLINT tableLength)
{
    return TablePrivileges(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength));
}

// Four names are passed, with the column pattern last.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                                     SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                                     SQLSMALLINT tableLength, SQLCHAR* column,
                                                     SQLSMALLINT columnLength)
{
    return ColumnPrivileges(stmt, Ansi(catalog, catalogLength), Ansi(schema, schemaLength), Ansi(table, tableLength),
                            Ansi(column, columnLength));
}
// Wide counterpart of SQLColumnPrivileges.
CX_ODBC_EXPORT SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                                      SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                                      SQLSMALLINT tableLength, SQLWCHAR* column,
                                                      SQLSMALLINT columnLength)
{
    return ColumnPrivileges(stmt, Wide(catalog, catalogLength), Wide(schema, schemaLength), Wide(table, tableLength),
                            Wide(column, columnLength));
}
