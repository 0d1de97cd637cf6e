#pragma once
// One prepared SQL text. A statement of the query kind (SELECT, DML, COPY) or of no known type is
// described when it is prepared (its columns and parameter count are known before it runs); every
// statement runs on the service at each execution, with the bound parameters as "bindings". The
// result is the rows of a statement that has them, else a row count (DML) or none.
#include "DSI/IQueryExecutor.h"
#include "DataEngine/StatementClassifier.h"
#include "Platform/result/ResultSet.h"
#include "Platform/result/Statement.h"

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Simba {
namespace Caldrix {

class CXConnection;
class CXStatement;

class CXQueryExecutor : public DSI::IQueryExecutor {
public:
    /// Classifies the text and describes it when it is of the query kind; failures of the
    /// describe request (other than the service refusing to describe) leave the constructor.
    CXQueryExecutor(const simba_wstring& sql, CXConnection& connection, CXStatement& statement);
    ~CXQueryExecutor() override;

    /// Ends a running execution (HY008), or the next one when it has not reached the service yet.
    void CancelExecute() override;
    void ClearCancel() override;

    uint16_t GetNumParams() override { return m_parameterCount; }
    /// Every parameter is an input VARCHAR of 16 MiB: the service does not describe them.
    void PopulateParameters(DSI::ParameterManager& manager) override;
    void FinalizePushedParamData() override {}

    /// One request with every parameter set; the sets' statuses are set once it succeeded.
    void Execute(DSI::IWarningListener* warnings, DSI::ParameterSetIterator& inputs,
                 DSI::ParameterSetStatusSet& statuses) override;
    DSI::IResults& GetResults() override { return m_results; }

    const cx::StatementType& Type() const { return m_type; }

    /// The DML row count: the sum of every cell of the reply's rows, as 64-bit integers.
    static uint64_t SumRowCounts(cx::IResultSet& rows);

private:
    /// PUT or GET: run by the file-transfer agent.
    bool IsTransfer() const;
    cx::Connection& Session() const;
    /// Runs the text as the running statement, where a cancel reaches it.
    std::unique_ptr<cx::IResultSet> Run(const picojson::value& bindings, bool describeOnly);
    void Describe();
    /// The result object of an executed reply.
    void TakeResult(std::unique_ptr<cx::IResultSet> rows);

    CXConnection& m_connection;
    CXStatement& m_statement;
    const std::string m_sql;
    cx::StatementType m_type;
    const uint32_t m_queryTimeout;
    uint16_t m_parameterCount = 0;
    std::string m_describedJobId;   ///< the query id of the describe-only request
    DSI::IResults m_results;

    std::mutex m_runningLock;   // what a cancel from another thread shares with Execute
    std::shared_ptr<cx::Statement> m_running;
    bool m_canceled = false;
};

/// The "?" markers of a text outside literals, quoted names and comments.
uint16_t CountParameterMarkers(const std::string& sql);

} // namespace Caldrix
} // namespace Simba
