#pragma once

#include "caldrix/client/IExternalLogger.h"

namespace Caldrix {
namespace Client {

/// The client library's file-transfer agent. For now only its process-wide logger hook.
class IFileTransferAgent {
public:
    virtual ~IFileTransferAgent() = default;

    /// Routes every later message of the client library to `logger` (null: the library's own
    /// console logger). Announces itself through the new logger at INFO.
    static void injectExternalLogger(IExternalLogger* logger);
};

} // namespace Client
} // namespace Caldrix
