#pragma once
// The storage client of S3 stages, on libcurl with Signature V4: existence check, single and
// multipart upload, single and ranged download, the object's size and keys.

#include "caldrix/client/storage/PartPool.h"
#include "caldrix/client/storage/StorageHttp.h"
#include "caldrix/client/transfer/IStorageClient.h"
#include "caldrix/client/transfer/StageInfo.h"

#include <string>

namespace Caldrix {
namespace Client {

/// The sizes that decide single or multipart transfers, and the part sizes.
struct S3TransferSizes {
    int64_t uploadMultipartThreshold = 64LL * 1024 * 1024;
    size_t uploadPartSize = 64 * 1024 * 1024;
    int64_t downloadRangedThreshold = 5LL * 1024 * 1024;
    size_t downloadPartSize = 5 * 1024 * 1024;
};

class CaldrixS3Client : public IStorageClient {
public:
    /// Copies what it uses from the stage: a renewal that replaces the plan's texts does not
    /// touch a client in use. std::out_of_range when a credential is missing.
    CaldrixS3Client(const StageInfo& stageInfo, unsigned parallel, const TransferConfig* config,
                    S3TransferSizes sizes = S3TransferSizes());

    RemoteStorageRequestOutcome download(FileMetadata& file, std::iostream& target) override;
    RemoteStorageRequestOutcome upload(FileMetadata& file, std::iostream& source) override;
    RemoteStorageRequestOutcome getRemoteMetadata(const std::string& stagePath, FileMetadata& file) override;

    /// Bucket: the text before the first "/"; key: the rest. A path without "/" is both.
    static void splitBucketAndKey(const std::string& path, std::string& bucket, std::string& key);
    /// The object's URL: virtual-host style under the region, or path-style under the stage's
    /// endpoint. std::invalid_argument for a bucket or region that is no DNS name.
    std::string objectUrl(const std::string& bucket, const std::string& key) const;

    /// Connection timeouts (tests shorten them).
    Storage::ConnectionSettings& connectionSettings() { return m_settings; }
    const std::string& caBundleFile() const { return m_settings.caBundleFile; }

private:
    struct Target {
        std::string bucket;
        std::string key;
        std::string url;
    };
    Target targetOf(const std::string& stagePath) const;
    Storage::StorageRequest request(const std::string& method, const std::string& url) const;
    std::vector<std::string> metadataHeaders(const FileMetadata& file) const;
    /// 2 for ExpiredToken, else 1; logs the failure.
    RemoteStorageRequestOutcome outcomeOf(const Storage::StorageResponse& response, const Target& target) const;
    /// A HEAD reply carries no error body: a failed HEAD other than 404 asks again with a
    /// one-byte GET whose body names the error.
    Storage::StorageResponse head(const Target& target) const;

    RemoteStorageRequestOutcome putSinglePart(FileMetadata& file, std::iostream& source, const Target& target);
    RemoteStorageRequestOutcome putMultiPart(FileMetadata& file, std::iostream& source, const Target& target);
    RemoteStorageRequestOutcome getSinglePart(FileMetadata& file, std::iostream& target, const Target& object);
    RemoteStorageRequestOutcome getMultiPart(FileMetadata& file, std::iostream& target, const Target& object);

    std::string m_location;
    std::string m_region;
    std::string m_endPoint;
    std::string m_securityToken;
    Storage::ConnectionSettings m_settings;
    S3TransferSizes m_sizes;
    Storage::PartPool m_partPool;
};

} // namespace Client
} // namespace Caldrix
