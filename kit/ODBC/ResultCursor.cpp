/*
 * Implements the result-set cursor. The constructor describes the result's columns into the IRD.
 * Fetch fills a rowset of the ARD's bound buffers and row statuses, and GetData reads one column
 * of the current row in parts. Each fetch rebuilds Bound entries from the ARD, each pointing at a
 * cached Target (C-type metadata plus a converter) for its column. Rows then go either through the
 * connection's bulk converters, wrapped per column, or row by row, with each cell retrieved into a
 * reused SqlData and converted. Conversion problems become diagnostics carrying row and column
 * numbers and mark the row's status, from which Fetch derives its return code.
 */
#include "ODBC/ResultCursor.h"

#include "Conversion/SqlConverterFactory.h"
#include "ODBC/ColumnAttributes.h"
#include "ODBC/Handles.h"
#include "Support/DiagState.h"
#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlext.h>

#include <algorithm>
#include <string>

namespace Simba {
namespace ODBC {

using Support::ConversionResult;
using Support::ErrorException;

// Every kit error of the result functions is built here, under the kit's component id, with a
// message key and its parameters.
ErrorException ResultError(Support::DiagState state, const char16_t* key, std::vector<simba_wstring> parameters)
{
    return ErrorException(state, Support::KIT_COMPONENT_ID, simba_wstring(key), std::move(parameters));
}

namespace {

simba_wstring Number(uint64_t n)
{
    return simba_wstring(std::to_string(n));
}

/// The diagnostic of a conversion outcome in a column (1-based).
ErrorException ConversionProblem(ConversionResult result, uint16_t column)
{
    // Results not named below keep the generic key, while the diagnostic state still comes from
    // DiagStateOfConversion. `column` is 1-based, both in the message and in the diagnostic's
    // column field.
    const char16_t* key = u"ColumnConversionFailed";
    switch (result) {
    case Support::CONV_STR_RIGHT_TRUNC: key = u"ColumnDataTruncated"; break;
    case Support::CONV_FRACTIONAL_TRUNC: key = u"ColumnFractionTruncated"; break;
    case Support::CONV_NUMERIC_OUT_OF_RANGE: key = u"ColumnValueOutOfRange"; break;
    case Support::CONV_INVALID_CHAR_VALUE: key = u"ColumnInvalidCharValue"; break;
    case Support::CONV_DATETIME_OVERFLOW: key = u"ColumnDatetimeOverflow"; break;
    case Support::CONV_NULL_INDICATOR_REQUIRED: key = u"ColumnIndicatorRequired"; break;
    case Support::CONV_REFUSED_VALUE: key = u"ColumnValueRefused"; break;
    default: break;
    }
    ErrorException error = ResultError(Support::DiagStateOfConversion(result), key, {Number(column)});
    error.SetColumnNumber(column);
    return error;
}

// CONV_NO_DATA ends a value read in parts, so it is not reported as a problem.
bool IsProblem(ConversionResult result)
{
    return result != Support::CONV_SUCCESS && result != Support::CONV_NO_DATA;
}

} // namespace

// The IRD is described as soon as the cursor exists. The per-column vectors are indexed by 0-based
// column position; their cells and targets are created on first use.
ResultCursor::ResultCursor(StatementHandle& statement, DSI::DSISimpleResultSet& resultSet)
    : m_statement(statement), m_resultSet(resultSet)
{
    const DSI::DSIResultSetColumns& columns = resultSet.GetSelectColumns();
    DescribeColumns(statement.Ird(), columns, statement.Conn().Env().odbcVersion);
    m_cells.resize(columns.GetColumnCount());
    m_targets.resize(columns.GetColumnCount());
}

ResultCursor::~ResultCursor()
{
    m_resultSet.CloseCursor();
}

// The value is created from the column's metadata on the first use and then reused for every row,
// and for SQLGetData.
Support::SqlData& ResultCursor::Cell(uint16_t column)
{
    std::unique_ptr<Support::SqlData>& cell = m_cells[column];
    if (!cell)
        cell = Support::TypeFactories::SqlDatas().CreateNewSqlData(Columns().GetColumn(column).GetMetadata());
    return *cell;
}

// Targets are matched on the requested cType, precision and scale, so SQL_C_DEFAULT is cached as
// it was requested. Each target is held by a unique_ptr so its address survives the vector
// growing; Bound entries and m_wrapperTargets keep raw pointers to targets.
const ResultCursor::Target& ResultCursor::TargetFor(uint16_t column, SQLSMALLINT cType, SQLSMALLINT precision,
                                                    SQLSMALLINT scale)
{
    for (const auto& target : m_targets[column])
        if (target->cType == cType && target->precision == precision && target->scale == scale)
            return *target;
    const Support::SqlTypeMetadata& source = Columns().GetColumn(column).GetMetadata();
    SQLSMALLINT concrete = cType;
    // SQL_C_DEFAULT becomes the default C type of the column's own type.
    if (Support::CTypeToTDWType(cType) == Support::TDW_C_DEFAULT)
        concrete = Support::TDWTypeToCType(Support::TypeConversionInfo::GetCDefaultType(source.GetTDWType()));
    auto target = std::make_unique<Target>();
    target->cType = cType;
    target->precision = precision;
    target->scale = scale;
    target->metadata = Support::TypeFactories::CTypes().CreateNewSqlCTypeMetadata(concrete);
    // Precision and scale are applied only to numeric and timestamp targets, and only when one is
    // asked for.
    if (precision > 0 && (concrete == SQL_C_NUMERIC || concrete == SQL_C_TYPE_TIMESTAMP)) {
        target->metadata->SetPrecision(precision);
        target->metadata->SetScale(scale);
    }
    target->converter = Support::SqlConverterFactory::Installed().CreateNewSqlToCConverter(source, *target->metadata);
    m_targets[column].push_back(std::move(target));
    return *m_targets[column].back();
}

void ResultCursor::CollectBindings()
{
    // The bindings are rebuilt on every fetch, so binds and unbinds made between fetches take
    // effect.
    m_bound.clear();
    const Descriptor& ard = m_statement.Ard();
    // ARD records past the result's columns are skipped. For example, an ARD count of 5 over 3
    // columns checks only records 1 to 3.
    const SQLSMALLINT last = std::min<SQLSMALLINT>(ard.Count(), static_cast<SQLSMALLINT>(Columns().GetColumnCount()));
    for (SQLSMALLINT number = 1; number <= last; ++number) {
        const DescriptorRecord* record = ard.Find(number);
        if (!record || !record->IsBound())
            continue;
        const auto column = static_cast<uint16_t>(number - 1);
        const Target& target = TargetFor(column, record->conciseType, record->precision, record->scale);
        // A fixed-size C type has its own length. A variable one takes the bound buffer's length
        // into the shared target's metadata, so its converter sees the buffer's size.
        const int64_t fixedSize = target.metadata->IsFixedSize() ? target.metadata->GetOctetLength() : 0;
        m_bound.push_back({ColumnBinding::Of(ard, *record, column, target.metadata->GetTDWType(), fixedSize), &target,
                           record->octetLength});
        if (fixedSize == 0)
            target.metadata->SetOctetLength(record->octetLength);
    }
}

SQLRETURN ResultCursor::Fetch(SQLULEN rowsetSize, SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus)
{
    // Clearing the SQLGetData column makes the next SQLGetData read the new row from the start.
    m_getDataColumn = 0;
    // A rowset size of 0 is treated as 1.
    const SQLULEN arraySize = std::max<SQLULEN>(1, rowsetSize);
    m_rowsetSize = arraySize;
    SQLULEN limit = arraySize;
    // SQL_ATTR_MAX_ROWS caps the rows over the cursor's whole life. With a maximum of 10 rows, 8
    // already delivered and a rowset size of 5, the limit is 2; once 10 are delivered the limit is
    // 0, and Fetch returns SQL_NO_DATA.
    if (m_statement.maxRows > 0)
        limit = std::min(limit, m_statement.maxRows > m_rowsDelivered ? m_statement.maxRows - m_rowsDelivered : 0);
    // Rows of the rowset that are never fetched keep SQL_ROW_NOROW.
    m_status.assign(arraySize, SQL_ROW_NOROW);

    SQLULEN fetched = 0;
    // Once the end has been reached, the driver is not asked again.
    if (!m_atEnd && limit > 0) {
        CollectBindings();
        fetched = PrepareBulk(limit) ? FetchInBulk(limit) : FetchValueByValue(limit);
    }
    // The current row of a rowset is its first one.
    m_statement.rowNumber = fetched > 0 ? m_rowsDelivered + 1 : 0;
    m_rowsDelivered += fetched;
    if (rowsFetched)
        *rowsFetched = fetched;
    if (rowStatus)
        std::copy(m_status.begin(), m_status.end(), rowStatus);
    if (fetched == 0)
        return SQL_NO_DATA;

    const auto errors = static_cast<SQLULEN>(std::count(m_status.begin(), m_status.end(), SQL_ROW_ERROR));
    const bool warned = std::find(m_status.begin(), m_status.end(), SQL_ROW_SUCCESS_WITH_INFO) != m_status.end();
    // For example, with 3 rows fetched and 3 in error the result is SQL_ERROR; with 1 in error it
    // is SQL_SUCCESS_WITH_INFO, plus an ErrorInRow diagnostic for that row.
    if (errors == fetched)
        return SQL_ERROR;
    if (errors > 0 && arraySize > 1) {
        for (SQLULEN row = 0; row < fetched; ++row) {
            if (m_status[row] != SQL_ROW_ERROR)
                continue;
            ErrorException inRow = ResultError(Support::DIAG_ERROR_IN_ROW, u"ErrorInRow", {Number(row + 1)});
            inRow.SetRowNumber(static_cast<int64_t>(row + 1));
            m_statement.Diags().Post(inRow);
        }
    }
    return errors > 0 || warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLULEN ResultCursor::FetchValueByValue(SQLULEN limit)
{
    // Each row is marked as a success before its cells are converted, so RowProblem can lower its
    // status.
    SQLULEN row = 0;
    for (; row < limit; ++row) {
        // A failed move marks the end, so later fetches return SQL_NO_DATA without asking the
        // driver.
        if (!m_resultSet.Move(DSI::FETCH_NEXT, 0)) {
            m_atEnd = true;
            break;
        }
        m_status[row] = SQL_ROW_SUCCESS;
        for (const Bound& bound : m_bound)
            ConvertCell(bound, row);
    }
    return row;
}

void ResultCursor::ConvertCell(const Bound& bound, SQLULEN row)
{
    const uint16_t column = bound.binding.column;
    Support::SqlData& cell = Cell(column);
    try {
        // A failed retrieval is recorded against the row and column, and the cell is not
        // converted.
        m_resultSet.RetrieveData(column, cell, 0, -1);
    } catch (const ErrorException& error) {
        RowProblem(row, column, error);
        return;
    }
    // A fresh retrieval state makes each row convert its value from the start, unlike SQLGetData.
    Support::RetrievalState fresh;
    const Support::ConversionOutcome outcome =
        bound.target->converter->Convert(cell, bound.binding.DataAt(row), bound.binding.capacity, fresh);
    // When the length cannot be stored, the row gets the indicator-required problem instead of the
    // conversion's own result.
    if (!Support::IsConversionError(outcome.result) && !bound.binding.StoreLength(row, outcome.length)) {
        RowProblem(row, column, ConversionProblem(Support::CONV_NULL_INDICATOR_REQUIRED, column + 1));
        return;
    }
    if (IsProblem(outcome.result))
        RowProblem(row, column, ConversionProblem(outcome.result, column + 1));
}

void ResultCursor::RowProblem(SQLULEN row, uint16_t column, ErrorException problem)
{
    problem.SetRowNumber(static_cast<int64_t>(row + 1));
    problem.SetColumnNumber(column + 1);
    // A warning never overrides an earlier error: a row's status moves from success to
    // success-with-info to error and never back. The diagnostic is posted either way.
    const bool warning = Support::IsWarningState(problem.GetSqlState());
    m_statement.Diags().Post(problem);
    if (!warning)
        m_status[row] = SQL_ROW_ERROR;
    else if (m_status[row] != SQL_ROW_ERROR)
        m_status[row] = SQL_ROW_SUCCESS_WITH_INFO;
}

bool ResultCursor::PrepareBulk(SQLULEN rowsetSize)
{
    // Bulk fetching needs a block rowset, some bound column, a size that fits 32 bits, and no
    // earlier builder failure.
    if (rowsetSize <= 1 || m_bulkOff || m_bound.empty() || rowsetSize > UINT32_MAX)
        return false;
    // The builder is the connection's: other statements of the connection may use it at once.
    const std::lock_guard<std::recursive_mutex> connectionGuard(m_statement.Conn().Lock());
    Support::IBulkConverterBuilder* builder = m_statement.Conn().Dsi().GetBulkConverterBuilder();
    if (!builder || !m_resultSet.IsBulkFetchEnabled(static_cast<uint32_t>(rowsetSize)))
        return false;
    std::vector<const Target*> targets;
    for (const Bound& bound : m_bound)
        targets.push_back(bound.target);
    // Targets are cached per type, so unchanged binding types give the same pointers and keep the
    // wrappers.
    if (targets != m_wrapperTargets) {
        // The bound types changed: one new converter per bound column, or none at all.
        m_wrappers.clear();
        m_wrapperList.clear();
        m_wrapperTargets = targets;
        m_wrappersComplete = true;
        try {
            for (const Bound& bound : m_bound) {
                std::unique_ptr<Support::ISqlToCBulkConverter> converter;
                builder->Build(converter, Columns().GetColumn(bound.binding.column).GetMetadata(),
                               *bound.target->metadata);
                // A column without a bulk converter leaves the set incomplete. That set is kept,
                // so every later fetch falls back to row-by-row conversion until the bound types
                // change.
                if (!converter) {
                    m_wrappersComplete = false;
                    break;
                }
                m_wrappers.push_back(std::make_unique<SqlToCBulkConverterWrapper>(bound.binding, std::move(converter)));
                m_wrapperList.push_back(m_wrappers.back().get());
            }
        } catch (const ErrorException&) {
            m_bulkOff = true;   // the builder failed: this cursor converts value by value
            m_wrappers.clear();
            m_wrapperList.clear();
            return false;
        }
    }
    if (!m_wrappersComplete)
        return false;
    // m_wrappers lines up with m_bound only because a complete set has one wrapper per bound
    // column, in order. Each rowset restarts the wrappers with the bindings rebuilt for this
    // fetch.
    for (size_t i = 0; i < m_bound.size(); ++i)
        m_wrappers[i]->StartRowset(m_bound[i].binding);
    return true;
}

SQLULEN ResultCursor::FetchInBulk(SQLULEN limit)
{
    SQLULEN fetched = 0;
    while (fetched < limit) {
        // BulkFetch may return fewer rows than asked, so the loop asks again for the rest. A
        // return of 0 marks the end; with a limit of 10, a 6-row return followed by 0 leaves 6
        // rows fetched.
        const uint32_t rows = m_resultSet.BulkFetch(static_cast<uint32_t>(limit - fetched), m_wrapperList);
        if (rows == 0) {
            m_atEnd = true;
            break;
        }
        // The statuses are clamped to the limit in case a call returns more rows than were asked
        // for.
        std::fill(m_status.begin() + static_cast<std::ptrdiff_t>(fetched),
                  m_status.begin() + static_cast<std::ptrdiff_t>(std::min<SQLULEN>(fetched + rows, limit)),
                  SQL_ROW_SUCCESS);
        fetched += rows;
    }
    fetched = std::min(fetched, limit);
    // The wrappers gather failures and conversion outcomes during the rowset. Only those in
    // fetched rows become row problems, with the wrapper's 0-based column.
    for (const SqlToCBulkConverterWrapper* wrapper : m_wrapperList) {
        for (const SqlToCBulkConverterWrapper::Failed& failed : wrapper->GetFailed())
            if (failed.row < fetched)
                RowProblem(failed.row, wrapper->GetColumnNumber(), failed.error);
        for (const SqlToCBulkConverterWrapper::Posted& posted : wrapper->GetPosted())
            if (posted.row < fetched)
                RowProblem(posted.row, wrapper->GetColumnNumber(),
                           ConversionProblem(posted.result, static_cast<uint16_t>(wrapper->GetColumnNumber() + 1)));
    }
    return fetched;
}

SQLRETURN ResultCursor::GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                SQLLEN* lengthOrIndicator)
{
    const Descriptor& ard = m_statement.Ard();
    // Column 0 is refused because bookmarks are not supported.
    if (column == 0 || column > Columns().GetColumnCount())
        throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidColumnNum", {Number(column)});
    if (const DescriptorRecord* record = ard.Find(static_cast<SQLSMALLINT>(column)); record && record->IsBound())
        throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"GetDataOnBoundColumn", {Number(column)});
    // SQLGetData is refused while the last fetch asked for a block rowset.
    if (m_rowsetSize > 1)
        throw ResultError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"GetDataWithBlockCursor");
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    // SQL_ARD_TYPE takes the C type, precision and scale from the column's ARD record, which must
    // exist.
    if (cType == SQL_ARD_TYPE) {
        const DescriptorRecord* record = ard.Find(static_cast<SQLSMALLINT>(column));
        if (!record)
            throw ResultError(Support::DIAG_INVALID_DESC_INDEX, u"InvalidColumnNum", {Number(column)});
        cType = record->conciseType;
        precision = record->precision;
        scale = record->scale;
    }
    if (Support::CTypeToTDWType(cType) < 0)
        throw ResultError(Support::DIAG_INVALID_APP_BUFFER_TYPE, u"InvalidAppBufferType", {Number(static_cast<uint16_t>(cType))});
    if (bufferLength < 0)
        throw ResultError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");

    const auto index = static_cast<uint16_t>(column - 1);
    const Target& target = TargetFor(index, cType, precision, scale);
    Support::SqlData& cell = Cell(index);
    // A different column, or the first call after a fetch, retrieves the whole value and restarts
    // the reading state. Reading column 2 in parts, then column 3, then column 2 again starts
    // column 2 over from its beginning.
    if (column != m_getDataColumn) {
        // A column read from its start: the whole value once, then handed out in parts.
        m_getDataColumn = 0;
        m_resultSet.RetrieveData(index, cell, 0, -1);
        m_getDataColumn = column;
        m_getDataState = Support::RetrievalState();
    }
    // A fixed-size C type uses its own length, whatever bufferLength says.
    const int64_t capacity = target.metadata->IsFixedSize() ? target.metadata->GetOctetLength() : bufferLength;
    const Support::ConversionOutcome outcome = target.converter->Convert(cell, value, capacity, m_getDataState);
    // After the last part has been handed out, further calls return SQL_NO_DATA.
    if (outcome.result == Support::CONV_NO_DATA)
        return SQL_NO_DATA;
    if (Support::IsConversionError(outcome.result))
        throw ConversionProblem(outcome.result, column);
    // A NULL value needs an indicator pointer to report it.
    if (outcome.length == SQL_NULL_DATA && !lengthOrIndicator)
        throw ConversionProblem(Support::CONV_NULL_INDICATOR_REQUIRED, column);
    if (lengthOrIndicator)
        *lengthOrIndicator = static_cast<SQLLEN>(outcome.length);
    // Warnings such as truncation are posted as diagnostics, and m_getDataState keeps the position
    // for the next call.
    if (outcome.result != Support::CONV_SUCCESS)
        m_statement.Diags().Post(ConversionProblem(outcome.result, column));
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
