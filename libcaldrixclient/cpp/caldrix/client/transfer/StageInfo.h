#pragma once
// Where a stage lives and how its storage client reaches it.

#include <string>
#include <unordered_map>

namespace Caldrix {
namespace Client {

enum class StageType { S3 = 0, AZURE = 1, LOCAL_FS = 2, INJECTED = 3 };

struct StageInfo {
    StageType stageType = StageType::S3;
    /// Bucket (S3) or container (Azure), "/" and a name prefix; ends with "/".
    std::string location;
    std::string path;
    std::string region;
    std::string storageAccount;
    /// Azure: the blob host's suffix after the account name. S3: when set, the objects are
    /// addressed path-style under this base ("host:port" means https; a scheme may be given).
    std::string endPoint;
    /// Temporary stage credentials (secrets: never logged): AWS_KEY_ID, AWS_SECRET_KEY,
    /// AWS_TOKEN for S3; AZURE_SAS_KEY for Azure.
    std::unordered_map<std::string, std::string> credentials;
};

struct TransferConfig {
    /// PEM file of the certificate authorities for the storage TLS connections: the
    /// session's own bundle. Empty: the system's default.
    std::string caBundleFile;
};

} // namespace Client
} // namespace Caldrix
