#pragma once
// A stage's object store: upload a file's encrypted stream, download into a decrypting stream,
// read an object's size and keys.

#include <iostream>
#include <string>

namespace Caldrix {
namespace Client {

struct FileMetadata;

enum RemoteStorageRequestOutcome { OUTCOME_SUCCESS = 0, OUTCOME_FAILED = 1, OUTCOME_TOKEN_EXPIRED = 2, OUTCOME_SKIPPED = 3 };

class IStorageClient {
public:
    virtual ~IStorageClient() = default;
    /// Writes the object into `target` and flushes it once after the last byte (a decrypting
    /// stream finalizes there); a stream that fails gives outcome 1.
    virtual RemoteStorageRequestOutcome download(FileMetadata& file, std::iostream& target) = 0;
    virtual RemoteStorageRequestOutcome upload(FileMetadata& file, std::iostream& source) = 0;
    /// Fills sourceSize, the IV and the wrapped key (and on some stores encryptedSize).
    virtual RemoteStorageRequestOutcome getRemoteMetadata(const std::string& stagePath, FileMetadata& file) = 0;
};

} // namespace Client
} // namespace Caldrix
