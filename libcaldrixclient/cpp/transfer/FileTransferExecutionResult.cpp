/*
 * Presents a finished upload or download as a cursor over rows. Each row points at the agent's
 * FileMetadata for one file and holds that file's outcome. The column set depends on the command,
 * and columnText renders a cell of the current row as text, or leaves the output untouched when
 * there is no valid cell.
 */
#include "caldrix/client/transfer/FileTransferExecutionResult.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/transfer/IStorageClient.h"

namespace Caldrix {
namespace Client {

namespace {

// Nine upload columns: indices 0 to 7 have their own case in uploadCell, and index 8, message,
// falls to its default.
const std::vector<const char*> UploadColumns = {"source", "target", "source_size", "target_size",
                                                "source_compression", "target_compression", "status",
                                                "encryption", "message"};
const std::vector<const char*> DownloadColumns = {"file", "size", "status", "encryption", "message"};
// Used for any other command, so columnCount is 0 and every columnName call throws.
const std::vector<const char*> NoColumns;

// Success reads UPLOADED or DOWNLOADED by command, OUTCOME_SKIPPED reads SKIPPED, and every other
// outcome reads ERROR.
const char* statusText(CommandType command, int outcome)
{
    if (outcome == OUTCOME_SUCCESS)
        return command == UPLOAD ? "UPLOADED" : "DOWNLOADED";
    return outcome == OUTCOME_SKIPPED ? "SKIPPED" : "ERROR";
}

const char* compressionName(const FileCompressionType* type)
{
    return type ? type->name : FileCompressionType::none().name;
}

} // namespace

// Every row starts with no file and OUTCOME_FAILED, so a row that is never filled renders nothing
// and one filled without an outcome shows ERROR.
FileTransferExecutionResult::FileTransferExecutionResult(CommandType command, uint32_t rows)
    : m_command(command), m_files(rows, nullptr), m_outcomes(rows, OUTCOME_FAILED)
{
}

const std::vector<const char*>& FileTransferExecutionResult::names() const
{
    return m_command == UPLOAD ? UploadColumns : m_command == DOWNLOAD ? DownloadColumns : NoColumns;
}

bool FileTransferExecutionResult::advance()
{
    // Moves the cursor, then reports whether it sits on a row; with 3 rows it returns true at
    // cursors 0, 1 and 2 and false after that.
    ++m_cursor;
    return m_cursor < static_cast<int64_t>(m_files.size());
}

int32_t FileTransferExecutionResult::columnCount() const
{
    return static_cast<int32_t>(names().size());
}

const char* FileTransferExecutionResult::columnName(int32_t index) const
{
    if (index < 0 || index >= columnCount())
        throw CaldrixTransferException(TRANSFER_COLUMN_INDEX_OUT_OF_RANGE, index, columnCount());
    return names()[static_cast<size_t>(index)];
}

int32_t FileTransferExecutionResult::columnIndexOf(const char* name, size_t length) const
{
    const auto& columns = names();
    // Compares only the first length characters with cx_strncasecmp and returns the first column
    // that agrees, or -1 if none does.
    for (size_t i = 0; i < columns.size(); ++i)
        if (cx_strncasecmp(name, columns[i], length) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

void FileTransferExecutionResult::columnText(int32_t index, std::string& out) const
{
    // Out-of-range indexes and cursors leave out unchanged instead of throwing.
    if (index < 0 || index >= columnCount() || m_cursor < 0 || m_cursor >= static_cast<int64_t>(m_files.size()))
        return;
    const FileMetadata* file = m_files[static_cast<size_t>(m_cursor)];
    if (!file)
        return;
    const int outcome = m_outcomes[static_cast<size_t>(m_cursor)];
    out = m_command == UPLOAD ? uploadCell(index, *file, outcome) : downloadCell(index, *file, outcome);
}

std::string FileTransferExecutionResult::uploadCell(int32_t index, const FileMetadata& file, int outcome) const
{
    switch (index) {
    case 0: return cx_file_basename(file.sourcePath.c_str());
    case 1: return file.targetName;
    case 2: return std::to_string(file.sourceSize);
    case 3: return std::to_string(file.targetSize);
    case 4: return compressionName(file.sourceCompressionType);
    case 5: return compressionName(file.targetCompressionType);
    case 6: return statusText(m_command, outcome);
    case 7: return "ENCRYPTED";
    default: return outcome == OUTCOME_SKIPPED ? "File with same name already exists. SKIPPED" : "";
    }
}

std::string FileTransferExecutionResult::downloadCell(int32_t index, const FileMetadata& file, int outcome) const
{
    switch (index) {
    case 0: return file.targetName;
    case 1: return std::to_string(file.sourceSize);
    case 2: return statusText(m_command, outcome);
    case 3: return "DECRYPTED";
    default: return "";
    }
}

} // namespace Client
} // namespace Caldrix
