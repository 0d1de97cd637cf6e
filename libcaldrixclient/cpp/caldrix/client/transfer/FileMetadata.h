#pragma once
// One record per transferred file, the table of compression types, and the listing of the
// files of an upload or a download. Sizes are 64-bit throughout: files over 4 GiB keep their size.

#include "caldrix/client/crypto/Crypto.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Caldrix {
namespace Client {

struct FileCompressionType;

struct FileMetadata {
    std::string sourcePath;
    int64_t sourceSize = 0;
    std::string uploadPath;
    int64_t uploadSize = 0;
    std::string targetName;
    int64_t targetSize = 0;
    std::string localPath;
    bool compressOnUpload = false;
    bool overwrite = false;
    Crypto::EncryptionMetadata encryption;
    std::string digest;
    const FileCompressionType* sourceCompressionType = nullptr;
    const FileCompressionType* targetCompressionType = nullptr;
};

struct FileCompressionType {
    const char* fileExtension;
    std::vector<std::vector<uint8_t>> magicNumbers;
    size_t magicLength;
    const char* name;
    bool isSupported;

    /// The thirteen rows that detection and lookup walk, in order, then the "none" row.
    static const std::vector<FileCompressionType>& table();
    static const FileCompressionType& gzip();
    static const FileCompressionType& none();

    /// By the first bytes of the file, or for brotli by the extension ".br" (case-sensitive).
    static const FileCompressionType& detectCompressionType(const FileMetadata& file);
    /// The first row whose name matches over at most four characters, case-insensitively;
    /// null when none does ("none" is never returned).
    static const FileCompressionType* findCompressionTypeByName(const std::string& name);
    static bool matchesMagic(const FileCompressionType& type, const uint8_t* header);
};

class IStorageClient;

/// Turns the plan's source locations into file records, sorted into small and large files.
class FileMetadataInitializer {
public:
    /// Uploads above this size are large (multipart).
    static constexpr int64_t UploadLargeThreshold = 64LL * 1024 * 1024;
    /// Downloads above this size are large (ranged parts).
    static constexpr int64_t DownloadLargeThreshold = 5LL * 1024 * 1024;

    FileMetadataInitializer(std::vector<FileMetadata>& smallFiles, std::vector<FileMetadata>& largeFiles);

    void setAutoCompress(bool autoCompress) { m_autoCompress = autoCompress; }
    void setSourceCompression(const std::string* sourceCompression) { m_sourceCompression = sourceCompression; }
    void setEncryptionMaterials(const std::vector<Crypto::EncryptionMaterial>* materials) { m_materials = materials; }

    /// One record per regular file matching the pattern's last component (wildcards * and ?),
    /// in name order. Directories, FIFOs, devices and sockets are skipped without being opened.
    void listUploadFiles(const std::string& pattern);
    void addUploadFile(const std::string& directory, const std::string& name, int64_t size);
    void initCompressionMetadata(FileMetadata& file);
    /// 0 success (one record appended), 1 failed, 2 token expired.
    int addDownloadFile(const std::string& stageRelativeName, const std::string& stageLocation,
                        IStorageClient& client, const Crypto::EncryptionMaterial& material);
    /// Key, IV, wrapped key, descriptor and encrypted size for an upload.
    void prepareEncryption(FileMetadata& file);

private:
    std::vector<FileMetadata>& m_smallFiles;
    std::vector<FileMetadata>& m_largeFiles;
    bool m_autoCompress = true;
    const std::string* m_sourceCompression = nullptr;
    const std::vector<Crypto::EncryptionMaterial>* m_materials = nullptr;
};

} // namespace Client
} // namespace Caldrix
