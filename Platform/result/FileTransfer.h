#pragma once
// PUT and GET through a statement: the transfer statement that runs the command and turns the
// service's reply into the agent's plan, and the result set of the agent's per-file rows.

#include "Platform/result/ResultSet.h"
#include "Platform/http/RestResponse.h"

#include "caldrix/client/transfer/TransferPlan.h"

#include <memory>
#include <string>
#include <vector>

namespace cx {

class Statement;

class TransferStatement : public Caldrix::Client::ITransferStatement {
public:
    explicit TransferStatement(Statement& statement) : m_statement(statement) {}

    /// Runs the command (its errors propagate) and fills the plan from the reply's "data".
    bool parseTransferCommand(const std::string& command, Caldrix::Client::TransferPlan& plan) override;

    /// Fills the plan from a transfer reply's "data"; false for a command that is neither an
    /// upload nor a download.
    static bool fillPlan(const picojson::value& data, Caldrix::Client::TransferPlan& plan);

private:
    Statement& m_statement;
    RestResponse m_reply;
};

/// Copies of every cell of the agent's result; text and number columns as the service types
/// them.
class FileTransferResultSet : public IResultSet {
public:
    FileTransferResultSet(IResultSetSession* session, Caldrix::Client::ITransferResult& result,
                          const TypeMappingFlags& flags);

    bool next() override;
    std::string getString(uint32_t column) override { return m_rows.at(m_currentRow).at(column); }
    StringView getStringView(uint32_t column) override { return StringView(m_rows.at(m_currentRow).at(column)); }
    bool isNull(uint32_t) override { return false; }
    uint32_t getRowCount() override { return static_cast<uint32_t>(m_rows.size()); }
    int32_t getNumberOfBinds() override { return 0; }

    /// The rowtype of the upload or download columns.
    static picojson::value rowtypeOf(Caldrix::Client::CommandType command);

private:
    std::vector<std::vector<std::string>> m_rows;
    size_t m_currentRow = SIZE_MAX;
};

} // namespace cx
