#pragma once
// What the storage-client tests do around a client: make and compare large files, and move a
// file through a client encrypted on the way up and decrypted on the way down, as the transfer
// agent does.

#include "caldrix/client/crypto/Crypto.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/transfer/IStorageClient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace CaldrixTest {

/// A file of `size` bytes whose content depends on `seed` and the offset.
inline void writePattern(const std::string& path, int64_t size, uint32_t seed)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint32_t state = seed * 2654435761u + 1;
    for (int64_t written = 0; written < size;) {
        for (char& c : block) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        const int64_t n = std::min<int64_t>(size - written, static_cast<int64_t>(block.size()));
        out.write(block.data(), n);
        written += n;
    }
}

inline bool sameFiles(const std::string& a, const std::string& b)
{
    std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
    std::vector<char> x(1 << 20), y(1 << 20);
    while (true) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() || std::memcmp(x.data(), y.data(), static_cast<size_t>(left.gcount())) != 0)
            return false;
        if (left.gcount() == 0)
            return true;
    }
}

/// Encrypts the local file `path` under `material` and uploads it as `name`; `digest` is the
/// plaintext's digest for the stores that keep one.
inline Caldrix::Client::RemoteStorageRequestOutcome uploadEncrypted(Caldrix::Client::IStorageClient& client,
                                                                    const Caldrix::Client::Crypto::EncryptionMaterial& material,
                                                                    const std::string& path, const std::string& name,
                                                                    bool overwrite, const std::string& digest = "")
{
    using namespace Caldrix::Client;
    FileMetadata file;
    file.uploadPath = path;
    file.targetName = name;
    file.overwrite = overwrite;
    std::ifstream probe(path, std::ios::binary | std::ios::ate);
    file.sourceSize = file.uploadSize = static_cast<int64_t>(probe.tellg());
    std::vector<FileMetadata> small, large;
    FileMetadataInitializer initializer(small, large);
    const std::vector<Crypto::EncryptionMaterial> materials{material};
    initializer.setEncryptionMaterials(&materials);
    initializer.prepareEncryption(file);
    file.digest = digest;
    std::filebuf plain;
    plain.open(path, std::ios::in | std::ios::binary);
    Crypto::CipherIOStream encrypting(&plain, Crypto::CIPHER_ENCRYPT, file.encryption.fileKey, file.encryption.iv);
    return client.upload(file, encrypting);
}

/// Reads the keys of the object at `stagePath`, then downloads and decrypts it into `path`;
/// `metadata` receives the object's file entry as the download left it.
inline Caldrix::Client::RemoteStorageRequestOutcome downloadDecrypted(Caldrix::Client::IStorageClient& client,
                                                                      const Caldrix::Client::Crypto::EncryptionMaterial& material,
                                                                      const std::string& stagePath, const std::string& path,
                                                                      Caldrix::Client::FileMetadata* metadata)
{
    using namespace Caldrix::Client;
    FileMetadata file;
    const RemoteStorageRequestOutcome found = client.getRemoteMetadata(stagePath, file);
    if (found != OUTCOME_SUCCESS)
        return found;
    file.sourcePath = stagePath;
    Crypto::FileCrypto::unwrapFileKey(file.encryption, material.queryStageMasterKey);
    std::filebuf plain;
    plain.open(path, std::ios::out | std::ios::binary | std::ios::trunc);
    Crypto::CipherIOStream decrypting(&plain, Crypto::CIPHER_DECRYPT, file.encryption.fileKey, file.encryption.iv);
    const RemoteStorageRequestOutcome outcome = client.download(file, decrypting);
    if (metadata)
        *metadata = file;
    return outcome;
}

} // namespace CaldrixTest
