#pragma once
// The rows of one PUT or GET: one per file, its names, sizes, compression types, status and
// message as text.

#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/transfer/TransferPlan.h"

#include <vector>

namespace Caldrix {
namespace Client {

class FileTransferExecutionResult : public ITransferResult {
public:
    FileTransferExecutionResult(CommandType command, uint32_t rows);

    /// The agent registers the file of each row (the record stays the agent's) and its outcome.
    void setFileMetadata(uint32_t row, const FileMetadata* file) { m_files.at(row) = file; }
    void setOutcome(uint32_t row, int outcome) { m_outcomes.at(row) = outcome; }
    int outcome(uint32_t row) const { return m_outcomes.at(row); }

    bool advance() override;
    uint32_t rowCount() const override { return static_cast<uint32_t>(m_files.size()); }
    int32_t columnCount() const override;
    const char* columnName(int32_t index) const override;
    void columnText(int32_t index, std::string& out) const override;
    CommandType transferKind() const override { return m_command; }
    int32_t columnIndexOf(const char* name, size_t length) const override;

private:
    const std::vector<const char*>& names() const;
    std::string uploadCell(int32_t index, const FileMetadata& file, int outcome) const;
    std::string downloadCell(int32_t index, const FileMetadata& file, int outcome) const;

    CommandType m_command;
    std::vector<const FileMetadata*> m_files;
    std::vector<int> m_outcomes;
    int64_t m_cursor = -1;
};

} // namespace Client
} // namespace Caldrix
