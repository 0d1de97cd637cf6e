/*
 * Runs one parsed Command against a connection's TableStore. The constructor checks the command at
 * prepare time: a SELECT builds its result set, an INSERT compares its markers with the table's
 * columns, and a DELETE looks up its table. Execute dispatches on the kind and replaces m_results
 * each time. INSERT sets its own per-set statuses, and every other kind marks all sets successful.
 * WAIT shares m_cancelLock, m_cancelSignal and m_canceled with CancelExecute and ClearCancel,
 * which may run on another thread.
 */
#include "TDQueryExecutor.h"

#include "DSI/DSIConnection.h"
#include "DSI/DSIStatement.h"
#include "Support/Exceptions.h"
#include "TDBuiltinTables.h"
#include "TDErrors.h"
#include "TDResultSet.h"

#include <chrono>

namespace Simba {
namespace TestDriver {

using Support::ErrorException;

TDQueryExecutor::TDQueryExecutor(TableStore& tables, DSI::DSIStatement& statement, Command command)
    : m_tables(tables), m_statement(statement), m_command(std::move(command))
{
    switch (m_command.kind) {
    case CommandKind::Select: DescribeSelect(); break;
    case CommandKind::Insert: {
        // Snapshot throws 42S02 for an unknown table, so prepare fails before any parameter is
        // described. For example, a table with 3 columns and an INSERT with 2 markers throws 21S01
        // with the table name and "3".
        const size_t columns = m_tables.Snapshot(m_command.table)->columns.size();
        if (columns != m_command.parameterCount)
            throw DriverError("21S01", u"TDInsertValueCount",
                              {simba_wstring(m_command.table), simba_wstring(std::to_string(columns))});
        break;
    }
    // The snapshot is discarded; the call is made only for its throw on a missing table.
    case CommandKind::Delete: m_tables.Snapshot(m_command.table); break;
    default: break;
    }
}

void TDQueryExecutor::DescribeSelect()
{
    m_results.Clear();
    // Built-in names are checked first. generatedRows is passed as parsed, which is 0 when the
    // command gave no count.
    std::shared_ptr<const RowSource> source =
        IsBuiltinTable(m_command.table) ? BuiltinSource(m_command.table, m_command.generatedRows)
                                        : std::make_shared<StoredRows>(m_tables.Snapshot(m_command.table));
    // A fresh snapshot is taken on each call, so a re-executed SELECT sees rows appended since the
    // last run. Result sets made earlier keep their old snapshot.
    m_results.Add(std::make_unique<TDResultSet>(std::move(source)));
}

void TDQueryExecutor::CancelExecute()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    // The flag is set under the lock, so Wait's predicate cannot miss it between checking and
    // sleeping.
    m_canceled = true;
    m_cancelSignal.notify_all();
}

void TDQueryExecutor::ClearCancel()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    // Nothing is notified here. While m_canceled stays true, any later WAIT returns at once as
    // canceled; clearing it stops an earlier cancel from cutting a later wait short.
    m_canceled = false;
}

void TDQueryExecutor::PopulateParameters(DSI::ParameterManager& manager)
{
    if (m_command.kind != CommandKind::Insert)
        return;
    const auto table = m_tables.Snapshot(m_command.table);
    // Parameter numbers are 1-based. The loop stops at the smaller of the manager's count and the
    // table's column count.
    for (uint16_t number = 1; number <= manager.Count() && number <= table->columns.size(); ++number) {
        const ColumnSpec& column = table->columns[number - 1];
        // A temporary result-set column is built so that a parameter's size and decimal digits
        // come out the same as those of a selected column of that type.
        const DSI::DSIResultSetColumn described(simba_wstring(column.name), column.Metadata());
        DSI::ParameterDescription& description = manager.Get(number);
        description.sqlType = column.sqlType;
        description.length = static_cast<uint64_t>(described.GetColumnSize());
        description.decimalDigits = described.GetDecimalDigits();
        description.nullable = true;
    }
}

void TDQueryExecutor::Execute(DSI::IWarningListener* warnings, DSI::ParameterSetIterator& inputs,
                              DSI::ParameterSetStatusSet& statuses)
{
    switch (m_command.kind) {
    case CommandKind::Select: DescribeSelect(); break;
    case CommandKind::CreateTable:
        m_tables.Create(m_command.table, m_command.columns);
        m_results.Clear();
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>(0));
        break;
    // The return skips the status loop below, because Insert has already set a status for each
    // set.
    case CommandKind::Insert: Insert(warnings, inputs, statuses); return;
    case CommandKind::Delete:
        m_results.Clear();
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>(m_tables.Clear(m_command.table)));
        break;
    case CommandKind::Wait:
        Wait();
        m_results.Clear();
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>(0));
        break;
    case CommandKind::Multi:
        m_results.Clear();
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>(2));
        m_results.Add(std::make_unique<TDResultSet>(MultiSource()));
        break;
    }
    // For commands without parameters, statuses may be empty, and then nothing is set.
    for (size_t set = 0; set < statuses.Size(); ++set)
        statuses.Set(set, DSI::PARAM_SET_SUCCESS);
}

void TDQueryExecutor::Insert(DSI::IWarningListener* warnings, DSI::ParameterSetIterator& inputs,
                             DSI::ParameterSetStatusSet& statuses)
{
    const auto table = m_tables.Snapshot(m_command.table);
    // With a single set, a bad set aborts the whole statement; with several sets, each bad set is
    // only reported.
    const bool manySets = inputs.GetNumberOfSets() > 1;
    std::vector<Row> rows;
    inputs.Reset();
    size_t setIndex = 0;
    // setIndex advances together with Next, so it stays the zero-based index of the current set
    // even when that set throws.
    for (const DSI::ParameterSet* set = inputs.Next(); set != nullptr; set = inputs.Next(), ++setIndex) {
        try {
            Row row(table->columns.size());
            std::vector<bool> present(table->columns.size(), false);
            for (const DSI::ParameterSource& parameter : *set) {
                const uint16_t number = parameter.GetNumber();
                // Parameter numbers outside 1 to the column count are skipped, not rejected.
                if (number == 0 || number > table->columns.size())
                    continue;
                row[number - 1] = CellForColumn(parameter.GetInputData(), table->columns[number - 1], number);
                present[number - 1] = true;
            }
            // Each column needs a value. With 3 columns and only parameters 1 and 3 supplied, the
            // set fails with TDParameterMissing naming "2".
            for (size_t i = 0; i < present.size(); ++i)
                if (!present[i])
                    throw DriverError(Support::DIAG_WRONG_NUM_PARAMS, u"TDParameterMissing",
                                      {simba_wstring(std::to_string(i + 1))});
            rows.push_back(std::move(row));
            // statuses may hold fewer entries than there are sets, so each write is
            // bounds-checked.
            if (setIndex < statuses.Size())
                statuses.Set(setIndex, DSI::PARAM_SET_SUCCESS);
        } catch (ErrorException& error) {
            // With an array of sets a bad set is reported against its row and the others go in.
            if (!manySets)
                throw;
            if (setIndex < statuses.Size())
                statuses.Set(setIndex, DSI::PARAM_SET_ERROR);
            // Row numbers are 1-based: the third set (setIndex 2) is reported as row 3.
            error.SetRowNumber(static_cast<int64_t>(setIndex) + 1);
            if (warnings != nullptr)
                warnings->PostWarning(error);
        }
    }
    // Only good rows are counted. With one set, an error leaves before this point and nothing is
    // appended. If every set of an array fails, an empty vector is appended and the count is 0.
    const uint64_t inserted = rows.size();
    // All good rows go in through a single copy-on-write Append, after every set has been checked.
    m_tables.Append(m_command.table, std::move(rows));
    m_results.Clear();
    m_results.Add(std::make_unique<DSI::DSIRowCountResult>(inserted));
}

void TDQueryExecutor::Wait()
{
    const auto timeout = m_statement.GetProperty(DSI::DSI_STMT_QUERY_TIMEOUT);
    const uint64_t timeoutSeconds = timeout ? timeout->GetNativeUIntValue() : 0;
    int64_t waitMs = m_command.waitMilliseconds;
    // A timeout of 0 means no limit. For example, with a 2-second timeout and a 5000 ms WAIT, 2000
    // < 5000, so the wait is cut to 2000 ms and then reports HYT00.
    const bool timesOut = timeoutSeconds > 0 && static_cast<int64_t>(timeoutSeconds) * 1000 < waitMs;
    if (timesOut)
        waitMs = static_cast<int64_t>(timeoutSeconds) * 1000;
    std::unique_lock<std::mutex> lock(m_cancelLock);
    // The predicate is tested before sleeping too, so a cancel that came before the wait started
    // also ends it. Cancellation is checked before the timeout flag, so a cancel wins over an
    // expiring timeout.
    if (m_cancelSignal.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return m_canceled; }))
        throw Support::OperationCanceledException();
    // The timeout error is raised only after the full shortened wait has passed uncanceled.
    if (timesOut)
        throw DriverError(Support::DIAG_TIMEOUT_EXPIRED, u"TDQueryTimeout",
                          {simba_wstring(std::to_string(timeoutSeconds))});
}

} // namespace TestDriver
} // namespace Simba
