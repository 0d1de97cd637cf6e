#pragma once
// Executes one PUT or GET: asks the host's transfer statement for the plan, lists the files,
// compresses, digests, encrypts and uploads them, or downloads and decrypts them, and renews
// expired stage credentials by running the command again.

#include "caldrix/client/IFileTransferAgent.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/transfer/FileTransferExecutionResult.h"
#include "caldrix/client/transfer/IStorageClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Caldrix {
namespace Client {

class StorageClientFactory {
public:
    /// The client of the stage type: a new S3 or Azure client, or the injected one. Code 3 for
    /// any other type.
    static std::shared_ptr<IStorageClient> getClient(const StageInfo& stageInfo, int32_t parallel,
                                                     const TransferConfig* config);
    /// The client of stage type INJECTED (a host's test stage), shared by every agent; null
    /// removes it.
    static void injectClient(std::shared_ptr<IStorageClient> client);
};

/// The local path of the user's own command: the pattern of a PUT, the folder of a GET, taken
/// from its "file://" argument. The service reply is checked against it.
std::string localPathOfCommand(const std::string& command);

class FileTransferAgent : public IFileTransferAgent {
public:
    /// Seconds since the epoch (tests inject their own).
    using Clock = std::function<int64_t()>;
    /// Credentials renewed less than this many seconds ago are not renewed again.
    static constexpr int64_t RenewalIntervalSeconds = 600;

    FileTransferAgent(ITransferStatement* transferStatement, const TransferConfig* transferConfig,
                      Clock clock = Clock());

    ITransferResult* runCommand(const std::string& command) override;

private:
    struct ClientInUse {
        std::shared_ptr<IStorageClient> client;
        uint64_t generation;
    };

    void reset();
    void initFileMetadata(const std::string& command, const std::string& userPath);
    void checkDownloadTarget(const std::string& userFolder) const;
    void upload(const std::string& command);
    void download(const std::string& command);
    /// Large files one by one on this thread, then the small ones on `parallel` workers.
    void transferAll(const std::string& command, const std::function<int(IStorageClient&, FileMetadata&)>& one);
    /// Retries the file with renewed credentials while the stage reports them expired.
    int withRenewal(const std::string& command, const std::function<int(IStorageClient&)>& attempt);
    ClientInUse currentClient();
    /// True when a client newer than `usedGeneration` is in place (renewed now or by another
    /// worker); false when the credentials were renewed too recently to renew again.
    bool renewToken(const std::string& command, uint64_t usedGeneration);

    int uploadSingleFile(IStorageClient& client, FileMetadata& file);
    void compressSourceFile(FileMetadata& file);
    void computeDigest(FileMetadata& file);
    int downloadSingleFile(IStorageClient& client, FileMetadata& file);

    ITransferStatement* m_transferStatement;
    const TransferConfig* m_transferConfig;
    Clock m_clock;
    TransferPlan m_plan;
    std::vector<FileMetadata> m_largeFiles;
    std::vector<FileMetadata> m_smallFiles;
    /// Downloads whose object could not be read: rows that say so.
    std::vector<FileMetadata> m_failedFiles;
    FileMetadataInitializer m_initializer{m_smallFiles, m_largeFiles};
    std::unique_ptr<FileTransferExecutionResult> m_result;

    std::mutex m_clientLock;          ///< guards m_client and m_generation
    std::shared_ptr<IStorageClient> m_client;
    uint64_t m_generation = 0;
    std::mutex m_renewLock;           ///< one renewal at a time
    bool m_renewed = false;
    int64_t m_lastRenewalTime = 0;
};

} // namespace Client
} // namespace Caldrix
