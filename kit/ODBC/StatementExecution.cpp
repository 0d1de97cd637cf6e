/*
 * Runs a statement's prepared query with its bound parameters, including the data-at-execution
 * sequence. ExecuteStatement scans the APD for indicators that ask for data at execution. If it
 * finds any, it stores a DataAtExecution list on the statement and returns SQL_NEED_DATA;
 * NextParameterData then names each slot and PutParameterData collects that slot's bytes.
 * Otherwise, or once every slot has been named, RunAndSettle calls Run. Run builds one
 * BoundParameter per parameter from the APD and IPD records and converts every parameter set that
 * is not ignored into DSI parameter sources. It then hands them to the executor and publishes
 * per-set statuses and the processed count through the IPD.
 */
#include "ODBC/StatementExecution.h"

#include "Conversion/CToSqlConverter.h"
#include "Conversion/SqlConverterFactory.h"
#include "DSI/DSIConnection.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/Dispatch.h"
#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlucode.h>

#include <cstring>
#include <memory>

namespace Simba {
namespace ODBC {

using Support::ErrorException;

namespace {

// Only these two C types may be given as null-terminated (SQL_NTS) text.
bool IsCharacterCType(SQLSMALLINT cType)
{
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
}

// A variable C type takes its element size from the APD octet length and may come in several
// SQLPutData pieces; every other C type has a fixed size.
bool IsVariableCType(SQLSMALLINT cType)
{
    return IsCharacterCType(cType) || cType == SQL_C_BINARY;
}

/// The octet length of a null-terminated character value (SQL_NTS); -1 for other types.
SQLLEN TerminatedOctets(SQLSMALLINT cType, const void* buffer)
{
    if (cType == SQL_C_CHAR)
        return static_cast<SQLLEN>(std::strlen(static_cast<const char*>(buffer)));
    // For SQL_C_WCHAR the code units are counted up to a zero unit and scaled to bytes, so three
    // units with a 2-byte SQLWCHAR give 6.
    if (cType != SQL_C_WCHAR)
        return -1;
    const auto* units = static_cast<const SQLWCHAR*>(buffer);
    SQLLEN count = 0;
    while (units[count])
        ++count;
    return count * static_cast<SQLLEN>(sizeof(SQLWCHAR));
}

bool IsWideSqlType(SQLSMALLINT sqlType)
{
    return sqlType == SQL_WCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WLONGVARCHAR;
}

// Only these SQL types copy the IPD record's length into the target metadata.
bool HasLength(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}

/// The C type of a bound parameter, SQL_C_DEFAULT resolved from its SQL type.
SQLSMALLINT ParameterCType(StatementHandle& statement, SQLUSMALLINT number)
{
    // A parameter with no APD record yields SQL_C_DEFAULT; so does an SQL type that maps to no TDW
    // type.
    const DescriptorRecord* app = statement.Apd().Find(static_cast<SQLSMALLINT>(number));
    if (!app)
        return SQL_C_DEFAULT;
    if (app->conciseType != SQL_C_DEFAULT)
        return app->conciseType;
    const DescriptorRecord* imp = statement.Ipd().Find(static_cast<SQLSMALLINT>(number));
    // Without an IPD record the default C type is the one for SQL_VARCHAR.
    const auto sqlTdw = Support::SqlTypeToTDWType(imp ? imp->conciseType : SQL_VARCHAR, imp && imp->isUnsigned);
    if (sqlTdw == Support::TDW_SQL_NOTYPE)
        return SQL_C_DEFAULT;
    return Support::TDWTypeToCType(Support::TypeConversionInfo::GetCDefaultType(sqlTdw));
}

/// Posts the warnings a driver raises while it executes into the statement's diagnostics.
class StatementWarnings : public DSI::IWarningListener {
public:
    explicit StatementWarnings(StatementHandle& statement) : m_statement(statement) {}
    void PostWarning(const ErrorException& warning) override { m_statement.Diags().Post(warning); }

private:
    StatementHandle& m_statement;
};

/// How one bound parameter is read from the application's buffers and converted.
class BoundParameter {
public:
    // The APD and IPD records are copied and checked when the object is built. A parameter that is
    // unbound or described inconsistently throws here, before any set is read.
    BoundParameter(StatementHandle& statement, SQLUSMALLINT number) : m_descriptor(statement.Apd()), m_number(number)
    {
        const DescriptorRecord* app = statement.Apd().Find(static_cast<SQLSMALLINT>(number));
        if (!app || !app->IsBound())
            throw LayerError(Support::DIAG_WRONG_NUM_PARAMS, u"ParameterNotBound",
                             {simba_wstring(std::to_string(number))});
        m_app = *app;
        const DescriptorRecord* imp = statement.Ipd().Find(static_cast<SQLSMALLINT>(number));
        if (!imp)
            throw LayerError(Support::DIAG_INCONSISTENT_DESCRIPTOR, u"InconsistentDescriptor");
        m_imp = *imp;
        const SQLSMALLINT sqlType = m_imp.conciseType;
        // The target metadata describes the SQL value the converter produces; an unknown SQL type
        // gives TDW_SQL_NOTYPE and is rejected.
        m_target = Support::TypeFactories::SqlTypes().CreateNewSqlTypeMetadata(sqlType, m_imp.isUnsigned);
        if (m_target->GetTDWType() == Support::TDW_SQL_NOTYPE)
            throw LayerError(Support::DIAG_INCONSISTENT_DESCRIPTOR, u"InconsistentDescriptor");
        if (HasLength(sqlType))
            m_target->SetLengthOrIntervalPrecision(static_cast<uint32_t>(m_imp.length));
        if (sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL) {
            m_target->SetPrecision(m_imp.precision);
            m_target->SetScale(m_imp.scale);
        } else if (sqlType == SQL_TYPE_TIME || sqlType == SQL_TYPE_TIMESTAMP) {
            m_target->SetPrecision(m_imp.precision);
        }
        if (IsWideSqlType(sqlType))
            m_target->SetEncoding(Support::ENC_UTF16_LE);

        // A negative TDW code means the APD's C type is not one the type system knows.
        int16_t cTdw = Support::CTypeToTDWType(m_app.conciseType);
        if (cTdw < 0)
            throw LayerError(Support::DIAG_INCONSISTENT_DESCRIPTOR, u"InconsistentDescriptor");
        // SQL_C_DEFAULT is resolved from the target SQL type, so m_cType and the converter both
        // work with a concrete C type.
        if (cTdw == Support::TDW_C_DEFAULT)
            cTdw = Support::TypeConversionInfo::GetCDefaultType(m_target->GetTDWType());
        m_cType = Support::TDWTypeToCType(cTdw);
        m_converter = Support::SqlConverterFactory::Installed().CreateNewCToSqlConverter(cTdw, *m_target);
        // The element size is the stride Locate uses to reach this parameter's buffer for a given
        // set.
        m_elementSize = IsVariableCType(m_cType) ? m_app.octetLength : FixedCTypeSize(m_cType);
    }

    // Null when the application bound no indicator pointer.
    SQLLEN* Indicator(SQLULEN set) const { return m_descriptor.Locate(m_app.indicatorPtr, set, sizeof(SQLLEN)); }

    /// The parameter's source for one set.
    DSI::ParameterSource Source(SQLULEN set, const DataAtExecution* pushed, Diagnostics& warnings) const
    {
        auto value = Support::TypeFactories::SqlDatas().CreateNewSqlData(*m_target);
        const SQLLEN* cell = Indicator(set);
        // A missing indicator reads as 0, which falls through to the ordinary buffer branch below.
        const SQLLEN indicator = cell ? LoadLength(cell) : 0;
        bool isDefault = false;
        bool isPushed = false;
        if (cell && indicator == SQL_NULL_DATA) {
            value->SetNull();
        } else if (cell && indicator == SQL_DEFAULT_PARAM) {
            isDefault = true;
        } else if (cell && IsDataAtExecution(indicator)) {
            isPushed = true;
            // A data-at-execution parameter must have a slot for this set; executing without
            // pushed data, or without a matching slot, is a function sequence error.
            const DataAtExecution::Slot* slot = pushed ? pushed->Find(set, m_number) : nullptr;
            if (!slot)
                throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
            isDefault = slot->isDefault;
            if (!slot->isNull && !slot->isDefault)
                Convert(slot->bytes.data(), static_cast<SQLLEN>(slot->bytes.size()), *value, warnings);
        } else {
            const void* buffer = m_descriptor.Locate(m_app.dataPtr, set, m_elementSize);
            RequirePointer(buffer);
            Convert(buffer, Length(set, buffer), *value, warnings);
        }
        DSI::ParameterSource source(m_number, std::move(value));
        // A name is attached only when the IPD marks the parameter SQL_NAMED.
        if (m_imp.unnamed == SQL_NAMED)
            source.SetName(m_imp.name);
        source.SetPushedValue(isPushed);
        source.SetInputDefaultValue(isDefault);
        return source;
    }

private:
    /// The octet length of the value in the application's buffer.
    SQLLEN Length(SQLULEN set, const void* buffer) const
    {
        const SQLLEN* given = m_descriptor.Locate(m_app.octetLengthPtr, set, sizeof(SQLLEN));
        // A fixed-size C type always takes its type size; the octet length pointer is ignored.
        if (!IsVariableCType(m_cType))
            return FixedCTypeSize(m_cType);
        // With no length pointer, SQL_C_CHAR or SQL_C_WCHAR counts as SQL_NTS and is measured by
        // its terminator, and SQL_C_BINARY uses the APD octet length.
        SQLLEN length = given ? LoadLength(given) : (IsCharacterCType(m_cType) ? SQL_NTS : m_app.octetLength);
        if (length == SQL_NTS)
            length = TerminatedOctets(m_cType, buffer);
        // Any negative length left over, such as a length/indicator code that is not SQL_NTS, is
        // rejected.
        if (length < 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        return length;
    }

    void Convert(const void* buffer, SQLLEN length, Support::SqlData& value, Diagnostics& warnings) const
    {
        // A failed conversion throws, while a partial one is only a warning and the converted
        // value is kept.
        const Support::ConversionOutcome outcome = m_converter->Convert(buffer, length, value);
        if (outcome.result == Support::CONV_SUCCESS)
            return;
        ErrorException problem = LayerError(Support::DiagStateOfConversion(outcome.result), u"ParamConversionFailed",
                                             {simba_wstring(std::to_string(m_number))});
        if (Support::IsConversionError(outcome.result))
            throw problem;
        warnings.Post(problem);   // the value went in cut (01004) or without some fraction (01S07)
    }

    const Descriptor& m_descriptor;
    SQLUSMALLINT m_number;
    DescriptorRecord m_app;
    DescriptorRecord m_imp;
    std::unique_ptr<Support::SqlTypeMetadata> m_target;
    std::unique_ptr<Support::CToSqlConverter> m_converter;
    SQLSMALLINT m_cType = SQL_C_DEFAULT;
    SQLLEN m_elementSize = 0;
};

// Sets marked SQL_PARAM_IGNORE are skipped entirely: they are not processed, not built, and keep
// SQL_PARAM_UNUSED.
bool IsIgnored(const Descriptor& apd, SQLULEN set)
{
    return apd.arrayStatusPtr && apd.arrayStatusPtr[set] == SQL_PARAM_IGNORE;
}

/// The status array and the processed count as the application reads them.
class ParameterStatuses {
public:
    // Statuses are kept privately, starting at SQL_PARAM_UNUSED, and reach the IPD arrays only
    // when Publish is called.
    ParameterStatuses(StatementHandle& statement, SQLULEN sets)
        : m_ipd(statement.Ipd()), m_statuses(sets, SQL_PARAM_UNUSED)
    {
    }
    void Set(SQLULEN set, SQLUSMALLINT status) { m_statuses[set] = status; }
    SQLUSMALLINT Get(SQLULEN set) const { return m_statuses[set]; }
    // Run calls this on every exit path except the early constructor throws, so the application
    // sees statuses even when the call fails.
    void Publish(SQLULEN processed) const
    {
        if (m_ipd.arrayStatusPtr)
            std::copy(m_statuses.begin(), m_statuses.end(), m_ipd.arrayStatusPtr);
        if (m_ipd.rowsProcessedPtr)
            *m_ipd.rowsProcessedPtr = processed;
    }

private:
    Descriptor& m_ipd;
    std::vector<SQLUSMALLINT> m_statuses;
};

SQLRETURN Run(StatementHandle& statement, const DataAtExecution* pushed)
{
    DSI::IQueryExecutor& executor = *statement.Executor();
    const uint16_t count = executor.GetNumParams();
    std::vector<BoundParameter> parameters;
    parameters.reserve(count);
    // All parameters are validated before any set is converted, so a binding error throws with no
    // statuses published.
    for (uint16_t number = 1; number <= count; ++number)
        parameters.emplace_back(statement, number);

    // An array size of 0 is treated as one set.
    const SQLULEN sets = std::max<SQLULEN>(statement.Apd().arraySize, 1);
    ParameterStatuses statuses(statement, sets);
    std::vector<DSI::ParameterSet> built;
    // Ignored sets and failed sets are absent from `built`, so this maps each built index back to
    // its application set.
    std::vector<SQLULEN> applicationSet;   // the application's set number of each built set
    SQLULEN processed = 0;
    for (SQLULEN set = 0; set < sets; ++set) {
        if (IsIgnored(statement.Apd(), set))
            continue;
        ++processed;
        try {
            DSI::ParameterSet values;
            values.reserve(count);
            for (const BoundParameter& parameter : parameters)
                values.push_back(parameter.Source(set, pushed, statement.Diags()));
            built.push_back(std::move(values));
            applicationSet.push_back(set);
        } catch (ErrorException& error) {
            statuses.Set(set, SQL_PARAM_ERROR);
            // With one set the error becomes the call's own error. With several, it is posted with
            // a 1-based row number and the loop goes on; a failure in set index 2 reports row 3.
            if (sets == 1) {
                statuses.Publish(processed);
                throw;
            }
            error.SetRowNumber(static_cast<int64_t>(set + 1));
            statement.Diags().Post(error);
        }
    }
    // For example, three processed sets with two built give SQL_SUCCESS_WITH_INFO at the end, even
    // if execution succeeds.
    const bool someFailed = built.size() < processed;
    // When every processed set failed, the executor is never called. When every set was ignored,
    // processed is 0 and execution still runs with no sets.
    if (built.empty() && processed > 0) {
        statuses.Publish(processed);
        return SQL_ERROR;
    }

    DSI::ParameterSetIterator inputs(std::move(built));
    DSI::ParameterSetStatusSet executed(inputs.GetNumberOfSets());
    StatementWarnings warnings(statement);
    executor.ClearCancel();
    executor.FinalizePushedParamData();
    try {
        // The guard spans Execute only, and its destructor runs on both normal and exceptional
        // exit.
        const StatementHandle::Running running(statement);
        executor.Execute(&warnings, inputs, executed);
    } catch (...) {
        // The executor does not say which sets ran before it failed.
        const SQLUSMALLINT unknown = applicationSet.size() > 1 ? SQL_PARAM_DIAG_UNAVAILABLE : SQL_PARAM_ERROR;
        for (size_t i = 0; i < applicationSet.size(); ++i)
            statuses.Set(applicationSet[i], executed.Get(i) == DSI::PARAM_SET_ERROR ? SQL_PARAM_ERROR : unknown);
        statuses.Publish(processed);
        throw;
    }
    bool setFailed = false;
    for (size_t i = 0; i < applicationSet.size(); ++i) {
        // The executor's per-set status is stored as the application's status for the matching
        // set.
        statuses.Set(applicationSet[i], executed.Get(i));
        setFailed = setFailed || executed.Get(i) == DSI::PARAM_SET_ERROR;
    }
    statuses.Publish(processed);
    // The first result becomes current only when execution returned normally.
    statement.OpenResults(executor.GetResults());
    return someFailed || setFailed ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

/// The parameters bound for data at execution whose values SQLPutData must send.
std::unique_ptr<DataAtExecution> FindDataAtExecution(StatementHandle& statement)
{
    // Slots are ordered set by set, then by parameter number, which is the order NextParameterData
    // names them; null means nothing needs data.
    auto pending = std::make_unique<DataAtExecution>();
    const uint16_t count = statement.Executor()->GetNumParams();
    const SQLULEN sets = std::max<SQLULEN>(statement.Apd().arraySize, 1);
    for (SQLULEN set = 0; set < sets; ++set) {
        if (IsIgnored(statement.Apd(), set))
            continue;
        for (uint16_t number = 1; number <= count; ++number) {
            const DescriptorRecord* app = statement.Apd().Find(static_cast<SQLSMALLINT>(number));
            if (!app)
                continue;
            const SQLLEN* indicator = statement.Apd().Locate(app->indicatorPtr, set, sizeof(SQLLEN));
            if (indicator && IsDataAtExecution(LoadLength(indicator))) {
                DataAtExecution::Slot slot;
                slot.set = set;
                slot.number = number;
                pending->slots.push_back(std::move(slot));
            }
        }
    }
    return pending->slots.empty() ? nullptr : std::move(pending);
}

// The statement is told the execution failed both on an SQL_ERROR return and on any exception,
// which is rethrown.
SQLRETURN RunAndSettle(StatementHandle& statement, const DataAtExecution* pushed)
{
    try {
        const SQLRETURN result = Run(statement, pushed);
        if (result == SQL_ERROR)
            statement.ExecutionFailed();
        return result;
    } catch (...) {
        statement.ExecutionFailed();
        throw;
    }
}

} // namespace

// Linear search; null when no slot matches the set and parameter number.
const DataAtExecution::Slot* DataAtExecution::Find(SQLULEN set, SQLUSMALLINT number) const
{
    for (const Slot& slot : slots)
        if (slot.set == set && slot.number == number)
            return &slot;
    return nullptr;
}

SQLRETURN ExecuteStatement(StatementHandle& statement)
{
    statement.BeginExecution();
    if (std::unique_ptr<DataAtExecution> pending = FindDataAtExecution(statement)) {
        statement.AwaitParameterData(std::move(pending));
        return SQL_NEED_DATA;
    }
    return RunAndSettle(statement, nullptr);
}

SQLRETURN NextParameterData(StatementHandle& statement, SQLPOINTER* value)
{
    // Only reachable inside a data-at-execution sequence.
    if (statement.State() != StatementState::NeedData && statement.State() != StatementState::PuttingData)
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
    DataAtExecution& pending = *statement.ParameterData();
    // Each call names one more slot. With two slots, the first two calls return SQL_NEED_DATA and
    // the third executes.
    if (pending.named < pending.slots.size()) {
        const DataAtExecution::Slot& slot = pending.slots[pending.named++];
        const DescriptorRecord* app = statement.Apd().Find(static_cast<SQLSMALLINT>(slot.number));
        // The application gets the bound data pointer for that slot's set, which identifies the
        // parameter being asked for.
        if (value) {
            const SQLSMALLINT cType = ParameterCType(statement, slot.number);
            const SQLLEN size = IsVariableCType(cType) ? app->octetLength : FixedCTypeSize(cType);
            *value = app ? statement.Apd().Locate(app->dataPtr, slot.set, size) : nullptr;
        }
        statement.ParameterNamed();
        return SQL_NEED_DATA;
    }
    // Every value has come: execute with them; the sequence ends whatever the outcome.
    const std::unique_ptr<DataAtExecution> done = statement.TakeParameterData();
    return RunAndSettle(statement, done.get());
}

void PutParameterData(StatementHandle& statement, SQLPOINTER data, SQLLEN length)
{
    if (statement.State() != StatementState::PuttingData)
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
    DataAtExecution::Slot& slot = statement.ParameterData()->Current();
    const SQLSMALLINT cType = ParameterCType(statement, slot.number);
    // NULL or default must be the first and only piece for the slot.
    if (length == SQL_NULL_DATA || length == SQL_DEFAULT_PARAM) {
        if (slot.pieces > 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
        slot.isNull = length == SQL_NULL_DATA;
        slot.isDefault = length == SQL_DEFAULT_PARAM;
        ++slot.pieces;
        return;
    }
    // No data may follow a NULL or default piece.
    if (slot.isNull || slot.isDefault)
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"FuncSeqErr");
    // A fixed-size value must arrive in a single piece.
    if (!IsVariableCType(cType) && slot.pieces > 0)
        throw LayerError(Support::DIAG_NON_CHAR_BINARY_IN_PIECES, u"NonCharDataInPieces");
    RequirePointer(data);
    if (!IsVariableCType(cType)) {
        // The given length is replaced by the type's size; a size of 0 is rejected as invalid.
        length = FixedCTypeSize(cType);
        if (length == 0)
            throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
    } else if (length == SQL_NTS) {
        length = TerminatedOctets(cType, data);
    }
    if (length < 0)
        throw LayerError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
    // Pieces are concatenated, so "ab" followed by "cd" gives "abcd".
    slot.bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
    ++slot.pieces;
}

} // namespace ODBC
} // namespace Simba
