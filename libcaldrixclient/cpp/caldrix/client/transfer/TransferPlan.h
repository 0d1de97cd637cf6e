#pragma once
// What the service answers for one PUT or GET, as the host's transfer statement fills it in,
// and the two interfaces between the host and the file-transfer agent.

#include "caldrix/client/crypto/Crypto.h"
#include "caldrix/client/transfer/StageInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Caldrix {
namespace Client {

enum CommandType : int32_t { UPLOAD = 0, DOWNLOAD = 1, COMMAND_INVALID = 2 };

struct TransferPlan {
    int32_t parallel = 4;
    bool autoCompress = true;
    bool overwrite = false;
    std::string sourceCompression = "auto_detect";
    /// Download only: the local folder that receives the files.
    std::string localLocation;
    CommandType command = COMMAND_INVALID;
    /// Upload: local file patterns; download: stage-relative names.
    std::vector<std::string> srcLocations;
    /// Upload: one entry; download: one per source location, same order.
    std::vector<Crypto::EncryptionMaterial> encryptionMaterials;
    StageInfo stageInfo;
};

/// The host's side: runs the command against the service and fills the plan from the reply.
class ITransferStatement {
public:
    virtual ~ITransferStatement() = default;
    /// Replaces everything an earlier call left in the plan; false when the reply's command is
    /// neither an upload nor a download. Called again for fresh stage credentials.
    virtual bool parseTransferCommand(const std::string& command, TransferPlan& plan) = 0;
};

/// The per-file outcome of a command, read row by row.
class ITransferResult {
public:
    virtual ~ITransferResult() = default;
    /// Moves to the next row (the cursor starts before the first); true while on a row.
    virtual bool advance() = 0;
    virtual uint32_t rowCount() const = 0;
    virtual int32_t columnCount() const = 0;
    /// CaldrixTransferException code 4 for an index at or beyond the column count.
    virtual const char* columnName(int32_t index) const = 0;
    /// The text of the column in the current row; an index out of range leaves `out` as it is.
    virtual void columnText(int32_t index, std::string& out) const = 0;
    virtual CommandType transferKind() const = 0;
    /// The first column whose name equals `name` case-insensitively over `length` characters, or -1.
    virtual int32_t columnIndexOf(const char* name, size_t length) const = 0;
};

} // namespace Client
} // namespace Caldrix
