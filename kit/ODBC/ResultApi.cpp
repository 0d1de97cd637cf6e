// The result-set functions of a statement: describing the columns, binding them, fetching
// rowsets and reading the current row's values.
#include "ODBC/Api.h"
#include "ODBC/ColumnAttributes.h"
#include "ODBC/Dispatch.h"
#include "ODBC/ResultCursor.h"
#include "Support/Exceptions.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace Simba {
namespace ODBC {

namespace {

// Decimal text of a number, used as a parameter of a diagnostic message, such as the column number
// of InvalidColumnNum.
simba_wstring Number(int64_t n)
{
    return simba_wstring(std::to_string(n));
}

/// The columns the statement's result describes: the open cursor's, or those of a prepared
/// query whose result set is known before execution; null when the statement has none.
const DSI::DSIResultSetColumns* DescribedColumns(StatementHandle& statement)
{
    // An open cursor wins over a prepared result, so after execution the cursor's columns are the
    // ones described.
    if (statement.Cursor())
        return &statement.Cursor()->Columns();
    // A prepared statement describes columns only when its executor's current result is a
    // RESULT_SET; a current result of any other type describes none.
    if (statement.State() == StatementState::Prepared && statement.Executor()) {
        DSI::IResult* result = statement.Executor()->GetResults().GetCurrentResult();
        // The downcast happens only after GetResultType has reported RESULT_SET.
        if (result && result->GetResultType() == DSI::RESULT_SET)
            return &static_cast<DSI::DSISimpleResultSet*>(result)->GetSelectColumns();
    }
    // A null here makes SQLNumResultCols and the count field of SQLColAttribute answer 0, and
    // makes DescribedColumn raise its no-result-set error.
    return nullptr;
}

/// The column (1-based) of a statement that describes a result set: 07005 without one,
/// 07009 for column 0 (no bookmarks) and beyond the last.
const DSI::DSIResultSetColumn& DescribedColumn(StatementHandle& statement, SQLUSMALLINT number)
{
    // The state check comes first, so a call out of sequence reports the state error rather than a
    // column error.
    RequireState(statement.State(), StatementFunction::DescribeResult);
    const DSI::DSIResultSetColumns* columns = DescribedColumns(statement);
    if (!columns)
        throw ResultError(Support::DIAG_PREP_STMT_NOT_CURSOR_SPEC, u"NoResultSetStatement");
    // Numbers are 1-based: with 3 columns, 0 and 4 are refused and 3 reads GetColumn(2).
    if (number == 0 || number > columns->GetColumnCount())
        throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidColumnNum", {Number(number)});
    return columns->GetColumn(static_cast<uint16_t>(number - 1));
}

// Checks the statement's state for `function`, then requires an open cursor, raising an
// invalid-cursor-state error without one.
ResultCursor& OpenCursor(StatementHandle& statement, StatementFunction function)
{
    RequireState(statement.State(), function);
    if (!statement.Cursor())
        throw ResultError(Support::DIAG_INVALID_CURSOR_STATE, u"InvalidCursorState");
    return *statement.Cursor();
}

/// The forward-only cursor moves to the next rowset and nowhere else.
void RequireNext(SQLSMALLINT orientation)
{
    // Any other orientation is refused, and its value is named in the message.
    if (orientation != SQL_FETCH_NEXT)
        throw Support::DSIException(u"ResultSetTraverseDirNotSupported", {Number(orientation)},
                                    Support::DIAG_FETCH_TYPE_OUT_OF_RANGE);
}

// Fetch, FetchScroll and ExtendedFetch all end here; only the rowset size and the output pointers
// differ between them.
SQLRETURN FetchRowset(StatementHandle& statement, SQLULEN rowsetSize, SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus)
{
    OpenCursor(statement, StatementFunction::Fetch);
    return statement.FetchRowset(rowsetSize, rowsFetched, rowStatus);
}

/// The verbose type and the datetime code an ARD record gets for a C type.
void SetRecordType(DescriptorRecord& record, SQLSMALLINT cType)
{
    // The concise and verbose types start equal; only datetime and interval C types split them
    // into a verbose type and a subcode. For example, SQL_C_TYPE_TIMESTAMP (93) gets SQL_DATETIME
    // and code 93 - 91 + 1 = 3, and SQL_C_INTERVAL_YEAR (101) gets SQL_INTERVAL and code 1.
    record.conciseType = cType;
    record.type = cType;
    record.datetimeIntervalCode = 0;
    if (cType == SQL_C_TYPE_DATE || cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP) {
        record.type = SQL_DATETIME;
        record.datetimeIntervalCode = static_cast<SQLSMALLINT>(cType - SQL_C_TYPE_DATE + SQL_CODE_DATE);
    } else if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        record.type = SQL_INTERVAL;
        record.datetimeIntervalCode = static_cast<SQLSMALLINT>(cType - 100);
    }
}

/// A text field of SQLColAttribute; null when `field` is not one.
bool TextAttribute(const DSI::DSIResultSetColumn& column, SQLUSMALLINT field, simba_wstring* out)
{
    // Returning false sends the field on to NumericAttribute. SQL_DESC_BASE_COLUMN_NAME is
    // answered with the column's name, and SQL_DESC_BASE_TABLE_NAME with its table name.
    switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
    case SQL_DESC_BASE_COLUMN_NAME: *out = column.GetName(); return true;
    case SQL_DESC_LABEL: *out = column.GetLabel(); return true;
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_TABLE_NAME: *out = column.tableName; return true;
    case SQL_DESC_CATALOG_NAME: *out = column.catalogName; return true;
    case SQL_DESC_SCHEMA_NAME: *out = column.schemaName; return true;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME: *out = simba_wstring(TypeNameOf(column)); return true;
    case SQL_DESC_LITERAL_PREFIX: *out = simba_wstring(LiteralPrefixOf(column)); return true;
    case SQL_DESC_LITERAL_SUFFIX: *out = simba_wstring(LiteralSuffixOf(column)); return true;
    default: return false;
    }
}

/// A numeric field of SQLColAttribute (ODBC 3 and the ODBC 2 SQL_COLUMN_* ones); HY091 for
/// anything else.
SQLLEN NumericAttribute(const DSI::DSIResultSetColumn& column, SQLUSMALLINT field, SQLINTEGER odbcVersion)
{
    // The type answers depend on the environment's ODBC version. The ODBC 2 fields map onto
    // different members than their ODBC 3 neighbours: SQL_COLUMN_PRECISION answers the column
    // size, and SQL_COLUMN_SCALE answers the decimal digits.
    const ColumnTypeInfo info = TypeInfoOf(column, odbcVersion);
    switch (field) {
    case SQL_DESC_AUTO_UNIQUE_VALUE: return column.IsAutoUnique() ? SQL_TRUE : SQL_FALSE;
    case SQL_DESC_CASE_SENSITIVE: return column.IsCaseSensitive() ? SQL_TRUE : SQL_FALSE;
    case SQL_DESC_CONCISE_TYPE: return info.conciseType;
    case SQL_DESC_TYPE: return info.verboseType;
    case SQL_DESC_DATETIME_INTERVAL_CODE: return info.intervalCode;
    case SQL_DESC_DISPLAY_SIZE: return info.displaySize;
    case SQL_DESC_FIXED_PREC_SCALE: return SQL_FALSE;
    case SQL_DESC_LENGTH: return info.columnSize;
    case SQL_COLUMN_LENGTH:
    case SQL_DESC_OCTET_LENGTH: return info.octetLength;
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE: return column.GetNullable();
    case SQL_DESC_NUM_PREC_RADIX: return info.numPrecRadix;
    case SQL_DESC_PRECISION: return info.precision;
    case SQL_COLUMN_PRECISION: return info.columnSize;
    case SQL_DESC_SCALE: return info.scale;
    case SQL_COLUMN_SCALE: return info.decimalDigits;
    case SQL_DESC_SEARCHABLE: return column.GetSearchable();
    case SQL_DESC_UNNAMED: return column.IsUnnamed() ? SQL_UNNAMED : SQL_NAMED;
    case SQL_DESC_UNSIGNED: return info.isUnsigned ? SQL_TRUE : SQL_FALSE;
    case SQL_DESC_UPDATABLE: return column.GetUpdatable();
    default:
        throw ResultError(Support::DIAG_INVALID_DESC_FIELD_ID, u"InvalidDescFieldId", {Number(field)});
    }
}

} // namespace

// A statement without a result answers 0 rather than an error. The state is checked before the
// output pointer.
SQLRETURN NumResultCols(SQLHSTMT handle, SQLSMALLINT* count)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::DescribeResult);
        RequirePointer(count);
        const DSI::DSIResultSetColumns* columns = DescribedColumns(statement);
        *count = columns ? static_cast<SQLSMALLINT>(columns->GetColumnCount()) : 0;
        return SQL_SUCCESS;
    });
}

// Each numeric output pointer is optional. The name is written through PutText, which reports its
// length through nameLength.
SQLRETURN DescribeCol(SQLHSTMT handle, SQLUSMALLINT number, const TextTarget& name, SQLSMALLINT* nameLength,
                      SQLSMALLINT* dataType, SQLULEN* columnSize, SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        const DSI::DSIResultSetColumn& column = DescribedColumn(statement, number);
        const ColumnTypeInfo info = TypeInfoOf(column, statement.Conn().Env().odbcVersion);
        if (dataType)
            *dataType = info.conciseType;
        if (columnSize)
            *columnSize = static_cast<SQLULEN>(info.columnSize);
        if (decimalDigits)
            *decimalDigits = info.decimalDigits;
        if (nullable)
            *nullable = static_cast<SQLSMALLINT>(column.GetNullable());
        PutText(statement.Diags(), name, column.GetName(), nameLength);
        return SQL_SUCCESS;
    });
}

// Text fields are written to `text` as wide bytes or ANSI according to `wide`, with `capacity` as
// the buffer size. Numeric fields are written to `numeric` when it is not null.
SQLRETURN ColAttribute(SQLHSTMT handle, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric, bool wide)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // The count fields are handled before the column lookup, so they ignore `number`,
        // including 0. A statement with no described result answers 0.
        if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
            RequireState(statement.State(), StatementFunction::DescribeResult);
            const DSI::DSIResultSetColumns* columns = DescribedColumns(statement);
            if (numeric)
                *numeric = columns ? columns->GetColumnCount() : 0;
            return SQL_SUCCESS;
        }
        const DSI::DSIResultSetColumn& column = DescribedColumn(statement, number);
        simba_wstring value;
        if (TextAttribute(column, field, &value)) {
            PutText(statement.Diags(), wide ? TextTarget::WideBytes(text, capacity) : TextTarget::Ansi(text, capacity),
                    value, length);
            return SQL_SUCCESS;
        }
        // An unknown field raises its error here even when `numeric` is null.
        const SQLLEN answer = NumericAttribute(column, field, statement.Conn().Env().odbcVersion);
        if (numeric)
            *numeric = answer;
        return SQL_SUCCESS;
    });
}

// Binds or unbinds a column in the ARD.
SQLRETURN BindCol(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // Column 0 is the bookmark column, which is not supported.
        if (number == 0)
            throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"BookmarksNotSupported");
        // The upper bound is checked only when a cursor is open, so before execution any number
        // from 1 is accepted and recorded.
        const DSI::DSIResultSetColumns* columns = statement.Cursor() ? &statement.Cursor()->Columns() : nullptr;
        if (columns && number > columns->GetColumnCount())
            throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidColumnNum", {Number(number)});
        Descriptor& ard = statement.Ard();
        // Null data and indicator pointers together unbind the column, before the type and length
        // are checked.
        if (!value && !lengthOrIndicator) {
            ard.Unbind(static_cast<SQLSMALLINT>(number));
            return SQL_SUCCESS;
        }
        if (Support::CTypeToTDWType(cType) < 0)
            throw ResultError(Support::DIAG_INVALID_APP_BUFFER_TYPE, u"InvalidAppBufferType", {Number(cType)});
        if (bufferLength < 0)
            throw ResultError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        DescriptorRecord& record = ard.Record(static_cast<SQLSMALLINT>(number));
        SetRecordType(record, cType);
        record.octetLength = bufferLength;
        // Precision and scale are reset to 0, so the cursor's converter for this binding takes the
        // C type's own precision.
        record.precision = 0;
        record.scale = 0;
        record.dataPtr = value;
        record.octetLengthPtr = lengthOrIndicator;
        // The same pointer serves as both the length and the indicator.
        record.indicatorPtr = lengthOrIndicator;
        return SQL_SUCCESS;
    });
}

// The rowset size is the ARD's array size, and the counts and statuses go to the IRD's pointers.
SQLRETURN Fetch(SQLHSTMT handle)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        return FetchRowset(statement, statement.Ard().arraySize, statement.Ird().rowsProcessedPtr,
                           statement.Ird().arrayStatusPtr);
    });
}

// The offset is ignored because only SQL_FETCH_NEXT passes RequireNext. The cursor is checked
// before the orientation, so a statement without a cursor reports that first.
SQLRETURN FetchScroll(SQLHSTMT handle, SQLSMALLINT orientation, SQLLEN)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        OpenCursor(statement, StatementFunction::Fetch);
        RequireNext(orientation);
        return FetchRowset(statement, statement.Ard().arraySize, statement.Ird().rowsProcessedPtr,
                           statement.Ird().arrayStatusPtr);
    });
}

// The counts and statuses go to the caller's own pointers rather than the IRD's. A statement with
// no SQL_ROWSET_SIZE set fetches one row.
SQLRETURN ExtendedFetch(SQLHSTMT handle, SQLUSMALLINT orientation, SQLLEN, SQLULEN* rowsFetched,
                        SQLUSMALLINT* rowStatus)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        OpenCursor(statement, StatementFunction::Fetch);
        RequireNext(static_cast<SQLSMALLINT>(orientation));
        // The ODBC 2 block cursor: its rowset size is SQL_ROWSET_SIZE, not the ARD's array size.
        const auto rowset = statement.layerAttributes.find(SQL_ROWSET_SIZE);
        return FetchRowset(statement, rowset != statement.layerAttributes.end() ? rowset->second : 1, rowsFetched,
                           rowStatus);
    });
}

// The range, binding, type and in-part reading rules all live in ResultCursor::GetData.
SQLRETURN GetData(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                  SQLLEN* lengthOrIndicator)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        return OpenCursor(statement, StatementFunction::GetData)
            .GetData(number, cType, value, bufferLength, lengthOrIndicator);
    });
}

SQLRETURN SetPos(SQLHSTMT handle, SQLSETPOSIROW row, SQLUSMALLINT operation, SQLUSMALLINT)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // SQLSetPos is checked against the same states as SQLGetData.
        const ResultCursor& cursor = OpenCursor(statement, StatementFunction::GetData);
        // Positioning on the one row of a single-row rowset changes nothing; the cursor is
        // read-only and forward-only, so every other use is refused.
        if (operation == SQL_POSITION && row <= 1 && cursor.RowsetSize() <= 1)
            return SQL_SUCCESS;
        throw ResultError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"PositionedOperationNotSupported");
    });
}

} // namespace ODBC
} // namespace Simba
