#pragma once
// One prepared command of the test driver. A SELECT is described at prepare (its result set is
// there before the first execution) and reads a fresh snapshot at each execution; WAIT blocks
// until its time is up, the query timeout expires (HYT00) or CancelExecute ends it (HY008).
#include "DSI/IQueryExecutor.h"
#include "TDCommand.h"
#include "TDTable.h"

#include <condition_variable>
#include <mutex>

namespace Simba {
namespace DSI {
class DSIStatement;
}
namespace TestDriver {

class TDQueryExecutor : public DSI::IQueryExecutor {
public:
    /// Throws the command's syntax error, or 42S02 for a table the connection does not have.
    TDQueryExecutor(TableStore& tables, DSI::DSIStatement& statement, Command command);

    void CancelExecute() override;
    void ClearCancel() override;
    uint16_t GetNumParams() override { return m_command.parameterCount; }
    /// An INSERT's parameters are described by the table's columns.
    void PopulateParameters(DSI::ParameterManager& manager) override;
    void FinalizePushedParamData() override {}
    void Execute(DSI::IWarningListener* warnings, DSI::ParameterSetIterator& inputs,
                 DSI::ParameterSetStatusSet& statuses) override;
    DSI::IResults& GetResults() override { return m_results; }

private:
    void DescribeSelect();
    void Insert(DSI::IWarningListener* warnings, DSI::ParameterSetIterator& inputs, DSI::ParameterSetStatusSet& statuses);
    void Wait();

    TableStore& m_tables;
    DSI::DSIStatement& m_statement;
    const Command m_command;
    DSI::IResults m_results;

    std::mutex m_cancelLock;
    std::condition_variable m_cancelSignal;
    bool m_canceled = false;
};

} // namespace TestDriver
} // namespace Simba
