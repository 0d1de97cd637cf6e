// SQLGetDiagRec and SQLGetDiagField. They read a handle's diagnostics and never change them.
#include "ODBC/Api.h"
#include "ODBC/Dispatch.h"

namespace Simba {
namespace ODBC {

namespace {

bool IsDiagHandleType(SQLSMALLINT type)
{
    // Only the four handle kinds that carry diagnostics pass; any other type gives
    // SQL_INVALID_HANDLE before the handle value is looked at.
    return type == SQL_HANDLE_ENV || type == SQL_HANDLE_DBC || type == SQL_HANDLE_STMT || type == SQL_HANDLE_DESC;
}

/// "ODBC 3.0" for the classes and subclasses ODBC defines, "ISO 9075" for the SQL standard's.
simba_wstring Origin(const std::string& sqlState, bool subclass)
{
    const std::string cls = sqlState.substr(0, 2);
    // For example 42S02 has class origin ISO 9075, since 42 is not IM or HY, but subclass origin
    // ODBC 3.0, since its third character is S; HY000 is ODBC 3.0 for both.
    bool odbc = cls == "IM" || cls == "HY";
    if (subclass && sqlState.size() >= 3 && sqlState[2] == 'S')
        odbc = true;
    return simba_wstring(odbc ? u"ODBC 3.0" : u"ISO 9075");
}

SQLRETURN FromWritten(const Written& written)
{
    // A truncated text turns the result into SQL_SUCCESS_WITH_INFO, but no record is posted for
    // it, since diagnostics are only read here.
    return written.truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

template <typename T>
SQLRETURN PutNumber(SQLPOINTER value, SQLSMALLINT* length, T number)
{
    // A null target skips the store, but the length is still reported, as sizeof(T).
    if (value)
        *static_cast<T*>(value) = number;
    StoreLength(length, sizeof(T));
    return SQL_SUCCESS;
}

} // namespace

SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE value, SQLSMALLINT record, void* sqlState, SQLINTEGER* nativeError,
                     const TextTarget& message, SQLSMALLINT* messageLength, bool wide)
{
    if (!IsDiagHandleType(type))
        return SQL_INVALID_HANDLE;
    // Diag::Keep leaves the records in place for the next reading call, and a thrown exception
    // gives SQL_ERROR without posting a record.
    return Dispatch<Handle>(value, type, [&](Handle& handle) -> SQLRETURN {
        const Diagnostics& diags = handle.Diags();
        // A record number below 1 or a negative buffer size fails with SQL_ERROR and no record,
        // since this call never posts one.
        if (record <= 0 || message.capacity < 0)
            return SQL_ERROR;
        if (static_cast<size_t>(record) > diags.Count())
            return SQL_NO_DATA;
        const DiagRecord& rec = diags.Record(static_cast<size_t>(record));
        // The state buffer holds 6 characters, the five of a SQLSTATE and a terminator, counted in
        // characters for both widths.
        if (sqlState)
            WriteText(wide ? TextTarget::WideChars(sqlState, 6) : TextTarget::Ansi(sqlState, 6),
                      simba_wstring(rec.sqlState));
        if (nativeError)
            *nativeError = rec.nativeError;
        const Written written = WriteText(message, rec.message);
        StoreLength(messageLength, written.length);
        return FromWritten(written);
    }, Diag::Keep);
}

SQLRETURN GetDiagField(SQLSMALLINT type, SQLHANDLE value, SQLSMALLINT record, SQLSMALLINT field, SQLPOINTER info,
                       SQLSMALLINT capacity, SQLSMALLINT* length, bool wide)
{
    if (!IsDiagHandleType(type))
        return SQL_INVALID_HANDLE;
    return Dispatch<Handle>(value, type, [&](Handle& handle) -> SQLRETURN {
        const Diagnostics& diags = handle.Diags();
        // Unlike GetDiagRec's message buffer, capacity here counts bytes for wide text, as
        // TextTarget::WideBytes takes it.
        auto putText = [&](const simba_wstring& text) -> SQLRETURN {
            if (capacity < 0)
                return SQL_ERROR;
            const Written written =
                WriteText(wide ? TextTarget::WideBytes(info, capacity) : TextTarget::Ansi(info, capacity), text);
            StoreLength(length, written.length);
            return FromWritten(written);
        };
        // Header fields.
        switch (field) {
        // Header fields are answered before the record number is checked, so any record value
        // works for them.
        case SQL_DIAG_NUMBER: return PutNumber<SQLINTEGER>(info, length, static_cast<SQLINTEGER>(diags.Count()));
        case SQL_DIAG_RETURNCODE: return PutNumber<SQLRETURN>(info, length, diags.GetReturnCode());
        case SQL_DIAG_CURSOR_ROW_COUNT:
        case SQL_DIAG_ROW_COUNT:
            // No row count is tracked: a statement always reads 0, and any other handle gets
            // SQL_ERROR.
            return type == SQL_HANDLE_STMT ? PutNumber<SQLLEN>(info, length, 0) : SQL_ERROR;
        case SQL_DIAG_DYNAMIC_FUNCTION:
            return type == SQL_HANDLE_STMT ? putText(simba_wstring(u"")) : SQL_ERROR;
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            return type == SQL_HANDLE_STMT ? PutNumber<SQLINTEGER>(info, length, SQL_DIAG_UNKNOWN_STATEMENT)
                                           : SQL_ERROR;
        default: break;
        }
        // Record fields.
        if (record <= 0)
            return SQL_ERROR;
        if (static_cast<size_t>(record) > diags.Count())
            return SQL_NO_DATA;
        const DiagRecord& rec = diags.Record(static_cast<size_t>(record));
        switch (field) {
        case SQL_DIAG_SQLSTATE: return putText(simba_wstring(rec.sqlState));
        case SQL_DIAG_NATIVE: return PutNumber<SQLINTEGER>(info, length, rec.nativeError);
        case SQL_DIAG_MESSAGE_TEXT: return putText(rec.message);
        case SQL_DIAG_CLASS_ORIGIN: return putText(Origin(rec.sqlState, false));
        case SQL_DIAG_SUBCLASS_ORIGIN: return putText(Origin(rec.sqlState, true));
        case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME: return putText(simba_wstring(u""));
        case SQL_DIAG_ROW_NUMBER:
            // A negative stored row number, such as the DiagRecord default of -1, is reported as
            // SQL_NO_ROW_NUMBER; column numbers are treated the same way.
            return type == SQL_HANDLE_STMT
                       ? PutNumber<SQLLEN>(info, length, rec.rowNumber < 0 ? SQL_NO_ROW_NUMBER : rec.rowNumber)
                       : SQL_ERROR;
        case SQL_DIAG_COLUMN_NUMBER:
            return type == SQL_HANDLE_STMT
                       ? PutNumber<SQLINTEGER>(info, length,
                                               rec.columnNumber < 0 ? SQL_NO_COLUMN_NUMBER : rec.columnNumber)
                       : SQL_ERROR;
        // Unknown fields fail with SQL_ERROR and, under Diag::Keep, leave no record.
        default: return SQL_ERROR;
        }
    }, Diag::Keep);
}

} // namespace ODBC
} // namespace Simba
