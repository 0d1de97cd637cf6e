#pragma once

#include "caldrix/client/IExternalLogger.h"
#include "caldrix/client/transfer/TransferPlan.h"

#include <memory>
#include <string>

namespace Caldrix {
namespace Client {

/// Executes PUT and GET commands: the host hands over the command text and its transfer
/// statement; the agent moves the files and reports one row per file.
class IFileTransferAgent {
public:
    virtual ~IFileTransferAgent() = default;

    /// One PUT or GET. CaldrixTransferException for a command that cannot run; a file that
    /// fails is reported in its row. The result stays valid until the next command or the
    /// agent's destruction.
    virtual ITransferResult* runCommand(const std::string& command) = 0;

    /// The statement and the configuration must outlive the agent.
    static std::unique_ptr<IFileTransferAgent> createAgent(ITransferStatement* transferStatement,
                                                           const TransferConfig* transferConfig);

    /// Routes every later message of the client library to `logger` (null: the library's own
    /// console logger). Announces itself through the new logger at INFO.
    static void injectExternalLogger(IExternalLogger* logger);
};

} // namespace Client
} // namespace Caldrix
