// Statement functions: preparing and executing, parameters, results in turn, closing the
// cursor, cancelling, and the statement attributes.
#include "DSI/DSIDriver.h"
#include "ODBC/Api.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/Dispatch.h"
#include "ODBC/ResultCursor.h"
#include "ODBC/StatementExecution.h"
#include "SqlEngine/OdbcEscapes.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlucode.h>

#include <algorithm>

namespace Simba {
namespace ODBC {

using Support::AttributeData;

namespace {

// Gives a function sequence error while the statement waits for or takes data-at-execution values,
// so binding, attribute changes and SQL_CLOSE cannot alter it midway.
void RequireNotInDataAtExecution(StatementHandle& statement)
{
    if (statement.State() == StatementState::NeedData || statement.State() == StatementState::PuttingData)
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
}

// Executing or describing parameters needs the executor left by an earlier prepare; without one
// the call is a sequence error.
void RequireExecutor(StatementHandle& statement)
{
    if (!statement.Executor())
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
}

/// The SQL text as the driver receives it: through its native-SQL translation when it asks so,
/// then with the ODBC escapes the translation left rewritten, unless SQL_ATTR_NOSCAN is on.
simba_wstring DriverText(StatementHandle& statement, const simba_wstring& text)
{
    // Translation runs only when the driver property is a 32-bit integer equal to 1; any other
    // type or value leaves the text as given.
    const auto translate = statement.Conn().Env().Driver().GetProperty(DSI::DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE);
    simba_wstring native = text;
    if (translate && translate->GetAttributeType() == Support::ATTR_INT32 && translate->GetInt32Value() == 1) {
        // The connection's lock is held for the translation, which goes through the connection's
        // driver object.
        const std::lock_guard<std::recursive_mutex> connectionGuard(statement.Conn().Lock());
        statement.Conn().Dsi().ToNativeSQL(text, native);
    }
    // When SQL_ATTR_NOSCAN was never set or is off, escapes are processed.
    const auto noScan = statement.layerAttributes.find(SQL_ATTR_NOSCAN);
    if (noScan != statement.layerAttributes.end() && noScan->second == SQL_NOSCAN_ON)
        return native;
    return SQLEngine::ProcessOdbcEscapes(native);
}

/// SQLPrepare and the first half of SQLExecDirect.
void PrepareText(StatementHandle& statement, TextIn sql, Preparation preparation, const char* function)
{
    // Checks run in this order, so a missing driver statement or a wrong state is reported before
    // a null text pointer.
    statement.RequireDriverStatement(function);
    RequireState(statement.State(), StatementFunction::Prepare);
    RequirePointer(sql.text);
    // Only SQL_NTS or a positive length passes; 0 and every other negative length give an invalid
    // string or buffer length.
    if (sql.length != SQL_NTS && sql.length <= 0)
        throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
    // The statement receives the translated, escape-processed text rather than the application's
    // own.
    statement.Prepare(DriverText(statement, sql.Get()), preparation, function);
}

// Only input parameters are supported; SQLBindParameter reports other known directions as not
// implemented and unknown ones as an invalid parameter type.
bool IsSupportedInputOutputType(SQLSMALLINT type)
{
    return type == SQL_PARAM_INPUT;
}

bool IsKnownInputOutputType(SQLSMALLINT type)
{
    return type == SQL_PARAM_INPUT || type == SQL_PARAM_INPUT_OUTPUT || type == SQL_PARAM_OUTPUT ||
           type == SQL_PARAM_INPUT_OUTPUT_STREAM || type == SQL_PARAM_OUTPUT_STREAM;
}

/// The IPD record's precision, length and scale from SQLBindParameter's column size and digits.
void DescribeBoundType(DescriptorRecord& record, SQLULEN columnSize, SQLSMALLINT digits)
{
    // For SQL_DECIMAL with column size 10 and digits 2, precision becomes 10 and scale 2.
    switch (record.conciseType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        record.precision = static_cast<SQLSMALLINT>(columnSize);
        record.scale = digits;
        break;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE: record.precision = static_cast<SQLSMALLINT>(columnSize); break;
    // For time and timestamp the decimal digits are the fractional-seconds precision.
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: record.precision = digits; break;
    default:
        // Interval types take digits as their precision; every other type stores the column size
        // as its length, e.g. SQL_VARCHAR of size 50 gets length 50.
        if (record.type == SQL_INTERVAL)
            record.precision = digits;
        else
            record.length = columnSize;
        break;
    }
}

// ---- Statement attributes ----------------------------------------------------------------

/// The attributes that are header fields of one of the statement's descriptors.
struct HeaderAttribute {
    SQLINTEGER attribute;
    DescriptorKind descriptor;
    SQLSMALLINT field;
};

// These statement attributes have no storage of their own: SQLSetStmtAttr and SQLGetStmtAttr read
// and write the named header field of the descriptor in use, so setting the attribute and setting
// that field are the same change.
constexpr HeaderAttribute kHeaderAttributes[] = {
    {SQL_ATTR_ROW_ARRAY_SIZE, DescriptorKind::AppRow, SQL_DESC_ARRAY_SIZE},
    {SQL_ATTR_ROW_BIND_TYPE, DescriptorKind::AppRow, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_ROW_BIND_OFFSET_PTR, DescriptorKind::AppRow, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_ROW_OPERATION_PTR, DescriptorKind::AppRow, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROW_STATUS_PTR, DescriptorKind::ImpRow, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_ROWS_FETCHED_PTR, DescriptorKind::ImpRow, SQL_DESC_ROWS_PROCESSED_PTR},
    {SQL_ATTR_PARAMSET_SIZE, DescriptorKind::AppParam, SQL_DESC_ARRAY_SIZE},
    {SQL_ATTR_PARAM_BIND_TYPE, DescriptorKind::AppParam, SQL_DESC_BIND_TYPE},
    {SQL_ATTR_PARAM_BIND_OFFSET_PTR, DescriptorKind::AppParam, SQL_DESC_BIND_OFFSET_PTR},
    {SQL_ATTR_PARAM_OPERATION_PTR, DescriptorKind::AppParam, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAM_STATUS_PTR, DescriptorKind::ImpParam, SQL_DESC_ARRAY_STATUS_PTR},
    {SQL_ATTR_PARAMS_PROCESSED_PTR, DescriptorKind::ImpParam, SQL_DESC_ROWS_PROCESSED_PTR},
};

// A null result means the attribute is not a descriptor header field.
const HeaderAttribute* FindHeaderAttribute(SQLINTEGER attribute)
{
    for (const auto& entry : kHeaderAttributes)
        if (entry.attribute == attribute)
            return &entry;
    return nullptr;
}

// The return after the switch only serves an enum value outside the four kinds.
Descriptor& InUse(StatementHandle& statement, DescriptorKind kind)
{
    switch (kind) {
    case DescriptorKind::AppRow: return statement.Ard();
    case DescriptorKind::AppParam: return statement.Apd();
    case DescriptorKind::ImpRow: return statement.Ird();
    case DescriptorKind::ImpParam: return statement.Ipd();
    }
    return statement.Ard();
}

/// What an attribute the ODBC layer keeps accepts: the values it takes as they are, and what
/// happens to any other value (the default kept with 01S02, or HYC00).
struct LayerRule {
    SQLINTEGER attribute;
    std::initializer_list<SQLULEN> accepted;   // empty: any value
    bool otherIsUnsupported;                    // HYC00 rather than 01S02
    bool onlyBeforePrepare;                     // HY011 once a statement is prepared
};

// The first accepted value is also the default SQLGetStmtAttr reports before any set; an empty
// list accepts any value.
const LayerRule kLayerRules[] = {
    {SQL_ATTR_CURSOR_TYPE, {SQL_CURSOR_FORWARD_ONLY}, false, true},
    {SQL_ATTR_CONCURRENCY, {SQL_CONCUR_READ_ONLY}, false, true},
    {SQL_ATTR_CURSOR_SCROLLABLE, {SQL_NONSCROLLABLE}, true, true},
    {SQL_ATTR_CURSOR_SENSITIVITY, {SQL_UNSPECIFIED, SQL_INSENSITIVE}, true, true},
    {SQL_ATTR_USE_BOOKMARKS, {SQL_UB_OFF}, true, true},
    {SQL_ATTR_ASYNC_ENABLE, {SQL_ASYNC_ENABLE_OFF}, true, false},
    {SQL_ATTR_ENABLE_AUTO_IPD, {SQL_FALSE}, true, false},
    {SQL_ATTR_METADATA_ID, {SQL_FALSE, SQL_TRUE}, false, false},
    {SQL_ATTR_NOSCAN, {SQL_NOSCAN_OFF, SQL_NOSCAN_ON}, false, false},
    {SQL_ATTR_RETRIEVE_DATA, {SQL_RD_ON}, false, false},
    {SQL_ATTR_MAX_LENGTH, {0}, false, false},
    {SQL_ATTR_KEYSET_SIZE, {0}, false, false},
    {SQL_ATTR_SIMULATE_CURSOR, {SQL_SC_NON_UNIQUE}, false, false},
    {SQL_ROWSET_SIZE, {}, false, false},
    {SQL_ATTR_FETCH_BOOKMARK_PTR, {}, false, false},
};

const LayerRule* FindLayerRule(SQLINTEGER attribute)
{
    for (const auto& rule : kLayerRules)
        if (rule.attribute == attribute)
            return &rule;
    return nullptr;
}

// SQL_ATTR_CURSOR_TYPE set to a static cursor before prepare is neither accepted nor unsupported,
// so 01S02 is posted and the stored value stays, leaving forward-only reported.
void SetLayerAttribute(StatementHandle& statement, const LayerRule& rule, SQLULEN value)
{
    // These attributes can change only while the statement is in the allocated state.
    if (rule.onlyBeforePrepare && statement.State() != StatementState::Allocated)
        throw LayerError(Support::DIAG_ATTR_CANT_BE_SET_NOW, u"AttributeCannotBeSetNow");
    // SQL_ROWSET_SIZE has no accepted list, so zero is the one value it rejects.
    if (rule.attribute == SQL_ROWSET_SIZE && value == 0)
        throw LayerError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
    const bool accepted = rule.accepted.size() == 0 ||
                          std::find(rule.accepted.begin(), rule.accepted.end(), value) != rule.accepted.end();
    if (accepted) {
        statement.layerAttributes[rule.attribute] = value;
        return;
    }
    if (rule.otherIsUnsupported)
        throw LayerError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"OptionalFeatureNotImplemented");
    // The warning is posted and the call still returns normally; the previous value is not
    // replaced.
    statement.Diags().Post(LayerError(Support::DIAG_OPT_VAL_CHANGED, u"OptionValueChanged"));
}

// An explicit application descriptor in use is returned by its own handle; otherwise a handle for
// the implicit descriptor is registered on first request and cached, so later calls return the
// same handle.
SQLHANDLE DescriptorHandleOf(StatementHandle& statement, DescriptorKind kind)
{
    if (kind == DescriptorKind::AppRow && statement.appRowDescHandle)
        return HandleRegistry::ValueOf(statement.appRowDescHandle.get());
    if (kind == DescriptorKind::AppParam && statement.appParamDescHandle)
        return HandleRegistry::ValueOf(statement.appParamDescHandle.get());
    SQLHANDLE& handle = statement.implicitDescHandles[static_cast<int>(kind)];
    if (!handle) {
        // The registry lookup gives a shared owner of this statement for the new descriptor handle
        // to hold.
        const auto self = std::static_pointer_cast<StatementHandle>(
            HandleRegistry::Find(HandleRegistry::ValueOf(&statement), SQL_HANDLE_STMT));
        handle = HandleRegistry::Add(std::make_shared<DescriptorHandle>(self, statement.Implicit(kind)));
    }
    return handle;
}

/// SQL_ATTR_APP_ROW_DESC / SQL_ATTR_APP_PARAM_DESC: an explicit descriptor of the same
/// connection, or the statement's own implicit one (or null) to go back to it.
void UseApplicationDescriptor(StatementHandle& statement, DescriptorKind kind, SQLHANDLE value)
{
    Descriptor*& inUse = kind == DescriptorKind::AppRow ? statement.appRowDesc : statement.appParamDesc;
    std::shared_ptr<DescriptorHandle>& owner =
        kind == DescriptorKind::AppRow ? statement.appRowDescHandle : statement.appParamDescHandle;
    // Passing the statement's own implicit handle acts like null: the explicit descriptor is
    // dropped and the implicit one is used again.
    if (value == SQL_NULL_HANDLE || value == statement.implicitDescHandles[static_cast<int>(kind)]) {
        inUse = nullptr;
        owner.reset();
        return;
    }
    // Every check comes before any change, so a rejected handle leaves the current descriptor in
    // place.
    const auto found = std::static_pointer_cast<DescriptorHandle>(HandleRegistry::Find(value, SQL_HANDLE_DESC));
    if (!found)
        throw LayerError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
    // Implicit descriptors, including another statement's, cannot be set this way.
    if (!found->IsExplicit())
        throw LayerError(Support::DIAG_INVALID_USE_OF_AUTO_DESC, u"InvalidUseOfAutoDesc");
    if (found->Parent() != &statement.Conn())
        throw LayerError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
    const auto self = std::static_pointer_cast<StatementHandle>(
        HandleRegistry::Find(HandleRegistry::ValueOf(&statement), SQL_HANDLE_STMT));
    // The descriptor records this statement as a user, and holding its shared handle keeps it
    // alive while in use.
    found->AddUser(self);
    inUse = &found->Desc();
    owner = found;
}

std::unique_ptr<AttributeData> CustomValue(Support::AttributeType type, SQLPOINTER value, SQLINTEGER length, bool wide)
{
    // Integer attributes arrive in the pointer itself, so the number is the pointer's value
    // narrowed to the property's type.
    const SQLULEN number = AttributeNumber(value);
    switch (type) {
    case Support::ATTR_WSTRING: return AttributeData::MakeWStringType(AttributeText(value, length, wide));
    case Support::ATTR_INT16: return AttributeData::MakeInt16Type(static_cast<int16_t>(number));
    case Support::ATTR_UINT16: return AttributeData::MakeUInt16Type(static_cast<uint16_t>(number));
    case Support::ATTR_INT32: return AttributeData::MakeInt32Type(static_cast<int32_t>(number));
    case Support::ATTR_UINT32: return AttributeData::MakeUInt32Type(static_cast<uint32_t>(number));
    case Support::ATTR_INT64: return AttributeData::MakeInt64Type(static_cast<int64_t>(number));
    case Support::ATTR_NATIVE_UINT: return AttributeData::MakeNativeUIntType(number);
    case Support::ATTR_NATIVE_INT: return AttributeData::MakeNativeIntType(static_cast<int64_t>(number));
    // Pointer properties keep the value as given; a type outside these cases also ends here.
    case Support::ATTR_POINTER: break;
    }
    return AttributeData::MakePointerType(value);
}

void WriteCustomValue(StatementHandle& statement, const AttributeData* data, Support::AttributeType type, SQLPOINTER value,
                      SQLINTEGER capacity, SQLINTEGER* length, bool wide)
{
    // A missing stored value is written as empty text or zero.
    switch (type) {
    case Support::ATTR_WSTRING:
        // Only text output checks capacity; a negative capacity is rejected before anything is
        // written.
        if (capacity < 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        PutText(statement.Diags(), wide ? TextTarget::WideBytes(value, capacity) : TextTarget::Ansi(value, capacity),
                data ? data->GetWStringValue() : simba_wstring(u""), length);
        return;
    case Support::ATTR_INT16:
    case Support::ATTR_UINT16:
        // 16-bit values are written only when a buffer is given, but the length is reported either
        // way.
        if (value)
            *static_cast<SQLUSMALLINT*>(value) =
                data ? (type == Support::ATTR_INT16 ? static_cast<SQLUSMALLINT>(data->GetInt16Value())
                                                    : data->GetUInt16Value())
                     : 0;
        StoreLength(length, sizeof(SQLUSMALLINT));
        return;
    case Support::ATTR_INT32:
        // Signed values pass on their bit pattern: an INT32 of -1 is handed over as 0xFFFFFFFF
        // with size four.
        WriteNumber(value, length, data ? static_cast<SQLUINTEGER>(data->GetInt32Value()) : 0, sizeof(SQLUINTEGER));
        return;
    case Support::ATTR_UINT32:
        WriteNumber(value, length, data ? data->GetUInt32Value() : 0, sizeof(SQLUINTEGER));
        return;
    case Support::ATTR_INT64:
        WriteNumber(value, length, data ? static_cast<SQLULEN>(data->GetInt64Value()) : 0, sizeof(SQLULEN));
        return;
    case Support::ATTR_NATIVE_UINT:
        WriteNumber(value, length, data ? data->GetNativeUIntValue() : 0, sizeof(SQLULEN));
        return;
    case Support::ATTR_NATIVE_INT:
        WriteNumber(value, length, data ? static_cast<SQLULEN>(data->GetNativeIntValue()) : 0, sizeof(SQLULEN));
        return;
    case Support::ATTR_POINTER: break;
    }
    WriteNumber(value, length, data ? reinterpret_cast<uintptr_t>(data->GetPointerValue()) : 0, sizeof(SQLULEN));
}

[[noreturn]] void UnknownAttribute(SQLINTEGER attribute)
{
    // The error carries the attribute number as text.
    throw LayerError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidAttrIdentifier",
                     {simba_wstring(std::to_string(attribute))});
}

} // namespace

SQLRETURN StatementNotSupported(SQLHSTMT statement, const char* function)
{
    // The lambda never returns normally; its error names the function the application called.
    return OnStatement(statement, [&](StatementHandle&) -> SQLRETURN {
        throw LayerError(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, u"FuncNotSupportedYet", {simba_wstring(function)});
    });
}

SQLRETURN Prepare(SQLHSTMT handle, TextIn sql)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // Kept preparation serves later SQLExecute calls; SQLExecDirect passes Direct and executes
        // at once.
        PrepareText(statement, sql, Preparation::Kept, "SQLPrepare");
        return SQL_SUCCESS;
    });
}

SQLRETURN ExecDirect(SQLHSTMT handle, TextIn sql)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        PrepareText(statement, sql, Preparation::Direct, "SQLExecDirect");
        return ExecuteStatement(statement);
    });
}

SQLRETURN Execute(SQLHSTMT handle)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // No text is given here, so a prepared executor must already exist.
        statement.RequireDriverStatement("SQLExecute");
        RequireState(statement.State(), StatementFunction::Execute);
        RequireExecutor(statement);
        return ExecuteStatement(statement);
    });
}

SQLRETURN NumParams(SQLHSTMT handle, SQLSMALLINT* count)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::NumParams);
        RequireExecutor(statement);
        // A null count pointer is allowed; the call then only checks the state and executor.
        if (count)
            *count = static_cast<SQLSMALLINT>(statement.Executor()->GetNumParams());
        return SQL_SUCCESS;
    });
}

SQLRETURN DescribeParam(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                        SQLSMALLINT* nullable)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::NumParams);
        RequireExecutor(statement);
        // The manager is sized from the parameter count, so the number is checked against it
        // before the driver fills it.
        DSI::ParameterManager manager(statement.Executor()->GetNumParams());
        if (number < 1 || number > manager.Count())
            throw LayerError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidParamNumber",
                             {simba_wstring(std::to_string(number))});
        statement.Executor()->PopulateParameters(manager);
        const DSI::ParameterDescription& description = manager.Get(number);
        // A parameter the driver leaves undescribed is offered as text, which every value converts to;
        // SQL_UNKNOWN_TYPE would only make the application's next SQLBindParameter fail.
        const SQLSMALLINT described = description.sqlType == SQL_UNKNOWN_TYPE ? SQL_VARCHAR : description.sqlType;
        if (type)
            *type = Support::PresentSqlType(described, statement.Conn().Env().odbcVersion);
        if (size)
            *size = static_cast<SQLULEN>(description.length);
        if (digits)
            *digits = description.decimalDigits;
        if (nullable)
            *nullable = description.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        return SQL_SUCCESS;
    });
}

SQLRETURN BindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                        SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                        SQLLEN bufferLength, SQLLEN* lengthOrIndicator)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireNotInDataAtExecution(statement);
        if (number < 1)
            throw LayerError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidParamNumber",
                             {simba_wstring(std::to_string(number))});
        // Unknown directions fail first as an invalid parameter type; known non-input directions
        // then fail as not implemented.
        if (!IsKnownInputOutputType(ioType))
            throw LayerError(Support::DIAG_INVALID_PARAM_TYPE, u"InvalidParamType");
        if (!IsSupportedInputOutputType(ioType))
            throw LayerError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"OutputParamsNotSupported");
        if (Support::CTypeToTDWType(cType) < 0)
            throw LayerError(Support::DIAG_INVALID_APP_BUFFER_TYPE, u"InvalidAppBufferType",
                             {simba_wstring(std::to_string(cType))});
        if (Support::SqlTypeToTDWType(sqlType, false) == Support::TDW_SQL_NOTYPE)
            throw LayerError(Support::DIAG_INVALID_SQL_DATA_TYPE, u"InvalidSqlDataType",
                             {simba_wstring(std::to_string(sqlType))});
        if (bufferLength < 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        if (!value && !lengthOrIndicator)
            throw NullPointerError();
        // Precision must be 1 to 38 and scale 0 to the precision: size 10 with digits 12 is
        // rejected.
        if ((sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) &&
            (columnSize < 1 || columnSize > 38 || digits < 0 || static_cast<SQLULEN>(digits) > columnSize))
            throw LayerError(Support::DIAG_INVALID_PRECISION_OR_SCALE, u"InvalidPrecisionOrScale");

        DescriptorRecord& app = statement.Apd().Record(static_cast<SQLSMALLINT>(number));
        SetConciseType(app, cType);
        // SQL_C_NUMERIC buffers also carry precision and scale taken from column size and digits.
        if (cType == SQL_C_NUMERIC) {
            app.precision = static_cast<SQLSMALLINT>(columnSize);
            app.scale = digits;
        }
        app.octetLength = bufferLength;
        // One application variable serves as both octet length and indicator.
        app.octetLengthPtr = lengthOrIndicator;
        app.indicatorPtr = lengthOrIndicator;
        app.dataPtr = value;

        // The IPD record holds the parameter's SQL type, its precision or length, and its
        // direction.
        DescriptorRecord& imp = statement.Ipd().Record(static_cast<SQLSMALLINT>(number));
        SetConciseType(imp, sqlType);
        DescribeBoundType(imp, columnSize, digits);
        imp.parameterType = ioType;
        return SQL_SUCCESS;
    });
}

SQLRETURN ParamData(SQLHSTMT handle, SQLPOINTER* value)
{
    return OnStatement(handle, [&](StatementHandle& statement) { return NextParameterData(statement, value); });
}

SQLRETURN PutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        PutParameterData(statement, data, length);
        return SQL_SUCCESS;
    });
}

SQLRETURN RowCount(SQLHSTMT handle, SQLLEN* count)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::RowCount);
        RequirePointer(count);
        // -1 is reported unless the current result is a row count that has one, including when
        // there are no results.
        const DSI::IResult* current = statement.Results() ? statement.Results()->GetCurrentResult() : nullptr;
        *count = -1;
        if (current && current->GetResultType() == DSI::RESULT_ROW_COUNT && current->HasRowCount())
            *count = static_cast<SQLLEN>(current->GetRowCount());
        return SQL_SUCCESS;
    });
}

SQLRETURN MoreResults(SQLHSTMT handle)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::MoreResults);
        // When no further result exists the call returns SQL_NO_DATA.
        return statement.NextResult() ? SQL_SUCCESS : SQL_NO_DATA;
    });
}

SQLRETURN CloseCursor(SQLHSTMT handle)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireState(statement.State(), StatementFunction::CloseCursor);
        statement.CloseCursor();
        return SQL_SUCCESS;
    });
}

SQLRETURN FreeStatementResources(SQLHSTMT handle, SQLUSMALLINT option)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        switch (option) {
        // Only closing the cursor is blocked during data at execution; unbinding and resetting
        // parameters clear the ARD or APD with no state check.
        case SQL_CLOSE:
            RequireNotInDataAtExecution(statement);
            statement.CloseCursor();
            return SQL_SUCCESS;
        case SQL_UNBIND: statement.Ard().Clear(); return SQL_SUCCESS;
        case SQL_RESET_PARAMS: statement.Apd().Clear(); return SQL_SUCCESS;
        // Any other option is reported as an optional feature not implemented.
        default: throw LayerError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"InvalidFreeStmtOption");
        }
    });
}

SQLRETURN Cancel(SQLHSTMT handle)
{
    // The statement is looked up directly so its lock can be tried rather than waited for.
    std::shared_ptr<Handle> found;
    try {
        found = HandleRegistry::Find(handle, SQL_HANDLE_STMT);
    } catch (...) {
        return SQL_ERROR;
    }
    if (!found)
        return SQL_INVALID_HANDLE;
    auto& statement = static_cast<StatementHandle&>(*found);
    // Failing to get the lock means another call is running on the statement.
    std::unique_lock<std::recursive_mutex> lock(statement.Lock(), std::try_to_lock);
    if (!lock.owns_lock()) {
        // Another call holds the statement's lock; only the small cancel lock is taken.
        try {
            statement.CancelCall();
            return SQL_SUCCESS;
        } catch (...) {
            return SQL_ERROR;   // the diagnostics belong to the running call
        }
    }
    // The lock is released before the idle path runs through OnStatement.
    lock.unlock();
    // Nothing runs: ends a data-at-execution sequence, else has no effect.
    return OnStatement(handle, [&](StatementHandle& idle) {
        idle.AbandonParameterData();
        return SQL_SUCCESS;
    });
}

SQLRETURN SetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide)
{
    // Attributes are dispatched to descriptor header fields first, then to the rules the layer
    // keeps, then to the fixed cases, and last to the driver's custom properties; the first that
    // knows the attribute handles it.
    return OnStatement(handle, [&](StatementHandle& statement) {
        RequireNotInDataAtExecution(statement);
        // For integer attributes the value argument carries the number itself.
        const SQLULEN number = AttributeNumber(value);
        if (const HeaderAttribute* header = FindHeaderAttribute(attribute)) {
            InUse(statement, header->descriptor).SetHeaderField(header->field, number);
            return SQL_SUCCESS;
        }
        if (const LayerRule* rule = FindLayerRule(attribute)) {
            SetLayerAttribute(statement, *rule, number);
            return SQL_SUCCESS;
        }
        switch (attribute) {
        case SQL_ATTR_APP_ROW_DESC: UseApplicationDescriptor(statement, DescriptorKind::AppRow, value); return SQL_SUCCESS;
        case SQL_ATTR_APP_PARAM_DESC: UseApplicationDescriptor(statement, DescriptorKind::AppParam, value); return SQL_SUCCESS;
        case SQL_ATTR_IMP_ROW_DESC:
        case SQL_ATTR_IMP_PARAM_DESC: throw LayerError(Support::DIAG_INVALID_USE_OF_AUTO_DESC, u"InvalidUseOfAutoDesc");
        case SQL_ATTR_ROW_NUMBER: throw LayerError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"ReadOnlyAttribute");
        // SQL_ATTR_MAX_ROWS is kept on the statement without checking its value.
        case SQL_ATTR_MAX_ROWS: statement.maxRows = number; return SQL_SUCCESS;
        case SQL_ATTR_QUERY_TIMEOUT:
            statement.RequireDriverStatement("SQLSetStmtAttr");
            // The timeout goes to the driver statement, so one must exist.
            statement.Dsi()->SetProperty(DSI::DSI_STMT_QUERY_TIMEOUT, AttributeData::MakeNativeUIntType(number));
            return SQL_SUCCESS;
        default: break;
        }
        DSI::DSIStatement* dsi = statement.Dsi();
        if (!dsi || !dsi->IsCustomProperty(attribute))
            UnknownAttribute(attribute);
        // The driver's declared type decides whether value is read as text of the given length or
        // as a number.
        dsi->SetCustomProperty(attribute, CustomValue(dsi->GetCustomPropertyType(attribute), value, length, wide));
        return SQL_SUCCESS;
    });
}

SQLRETURN GetStmtAttr(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                      SQLINTEGER* length, bool wide)
{
    return OnStatement(handle, [&](StatementHandle& statement) {
        // Every answer is written with SQLULEN size, including 32-bit attributes.
        auto answer = [&](SQLULEN number) {
            WriteNumber(value, length, number, sizeof(SQLULEN));
            return SQL_SUCCESS;
        };
        if (const HeaderAttribute* header = FindHeaderAttribute(attribute))
            return answer(InUse(statement, header->descriptor).HeaderField(header->field));
        if (const LayerRule* rule = FindLayerRule(attribute)) {
            const auto kept = statement.layerAttributes.find(rule->attribute);
            // When never set, the answer is the first accepted value, else 1 for SQL_ROWSET_SIZE,
            // else 0, so SQL_ATTR_FETCH_BOOKMARK_PTR reads 0.
            return answer(kept != statement.layerAttributes.end() ? kept->second
                          : rule->accepted.size() > 0         ? *rule->accepted.begin()
                          : rule->attribute == SQL_ROWSET_SIZE ? 1
                                                               : 0);
        }
        switch (attribute) {
        case SQL_ATTR_APP_ROW_DESC:
            // Descriptor handles are returned as their numeric value.
            return answer(reinterpret_cast<uintptr_t>(DescriptorHandleOf(statement, DescriptorKind::AppRow)));
        case SQL_ATTR_APP_PARAM_DESC:
            return answer(reinterpret_cast<uintptr_t>(DescriptorHandleOf(statement, DescriptorKind::AppParam)));
        case SQL_ATTR_IMP_ROW_DESC:
            return answer(reinterpret_cast<uintptr_t>(DescriptorHandleOf(statement, DescriptorKind::ImpRow)));
        case SQL_ATTR_IMP_PARAM_DESC:
            return answer(reinterpret_cast<uintptr_t>(DescriptorHandleOf(statement, DescriptorKind::ImpParam)));
        case SQL_ATTR_MAX_ROWS: return answer(statement.maxRows);
        case SQL_ATTR_ROW_NUMBER:
            // The row number is only available while fetching; otherwise the call reports an
            // invalid cursor state.
            if (statement.State() != StatementState::Fetching)
                throw LayerError(Support::DIAG_INVALID_CURSOR_STATE, u"InvalidCursorState");
            return answer(statement.rowNumber);
        case SQL_ATTR_QUERY_TIMEOUT: {
            statement.RequireDriverStatement("SQLGetStmtAttr");
            const auto timeout = statement.Dsi()->GetProperty(DSI::DSI_STMT_QUERY_TIMEOUT);
            // With no timeout property set, the answer is 0.
            return answer(timeout ? timeout->GetNativeUIntValue() : 0);
        }
        default: break;
        }
        DSI::DSIStatement* dsi = statement.Dsi();
        if (!dsi || !dsi->IsCustomProperty(attribute))
            UnknownAttribute(attribute);
        const Support::AttributeType type = dsi->GetCustomPropertyType(attribute);
        // A custom property with no stored value is written as zero or empty text.
        WriteCustomValue(statement, dsi->GetCustomProperty(attribute), type, value, capacity, length, wide);
        return SQL_SUCCESS;
    });
}

} // namespace ODBC
} // namespace Simba
