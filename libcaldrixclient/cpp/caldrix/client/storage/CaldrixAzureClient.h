#pragma once
// The storage client of Azure stages, on libcurl with the stage's shared-access signature:
// Put Blob, blocks and a block list above the multipart size, ranged download pinned to the
// blob's ETag, the blob's size and keys from its metadata.

#include "caldrix/client/storage/PartPool.h"
#include "caldrix/client/storage/StorageHttp.h"
#include "caldrix/client/transfer/IStorageClient.h"
#include "caldrix/client/transfer/StageInfo.h"

#include <string>

namespace Caldrix {
namespace Client {

struct AzureTransferSizes {
    int64_t uploadMultipartThreshold = 64LL * 1024 * 1024;
    size_t uploadBlockSize = 8 * 1024 * 1024;
    int64_t downloadRangedThreshold = 5LL * 1024 * 1024;
    size_t downloadPartSize = 5 * 1024 * 1024;
};

class CaldrixAzureClient : public IStorageClient {
public:
    /// The CA bundle: the transfer configuration's, else $CALDRIX_TEST_CA_BUNDLE_FILE.
    /// std::out_of_range without an AZURE_SAS_KEY credential.
    CaldrixAzureClient(const StageInfo& stageInfo, unsigned parallel, const TransferConfig* config,
                       AzureTransferSizes sizes = AzureTransferSizes());

    RemoteStorageRequestOutcome download(FileMetadata& file, std::iostream& target) override;
    RemoteStorageRequestOutcome upload(FileMetadata& file, std::iostream& source) override;
    RemoteStorageRequestOutcome getRemoteMetadata(const std::string& stagePath, FileMetadata& file) override;

    /// The one-line encryption data stored with a blob.
    static std::string encryptionDataJson(const std::string& wrappedKey, const std::string& ivBase64);

    Storage::ConnectionSettings& connectionSettings() { return m_settings; }
    const std::string& caBundleFile() const { return m_settings.caBundleFile; }

private:
    /// "https://<account>.<endPoint>/<container>/<blob>"; an endPoint with a scheme addresses
    /// the account as the first path segment (as emulators do).
    std::string blobUrl(const std::string& container, const std::string& blob) const;
    std::string withSas(const std::string& url, const std::string& query = "") const;
    Storage::StorageRequest request(const std::string& method, const std::string& url) const;
    RemoteStorageRequestOutcome failure(const Storage::StorageResponse& response, const std::string& blob) const;
    RemoteStorageRequestOutcome putBlocks(FileMetadata& file, std::iostream& source, const std::string& url,
                                          const std::vector<std::string>& metadata);

    std::string m_location;
    std::string m_account;
    std::string m_endPoint;
    std::string m_sas;
    Storage::ConnectionSettings m_settings;
    AzureTransferSizes m_sizes;
    Storage::PartPool m_partPool;
};

} // namespace Client
} // namespace Caldrix
