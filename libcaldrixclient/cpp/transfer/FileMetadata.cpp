/*
 * Turns local upload patterns and remote download paths into FileMetadata entries, split into
 * small and large lists by size. Upload files are listed from one directory with a shell-style
 * name pattern. Each gets a source compression from auto detection, a name lookup or none. Its
 * target compression adds gzip when auto compression is on and the source is uncompressed.
 * Compression types come from one static table whose row order the lookups depend on. Download
 * entries take remote metadata from the storage client and have their file key unwrapped, and
 * prepareEncryption fills an upload's key material and encrypted size.
 */
#include "caldrix/client/transfer/FileMetadata.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/ClientLog.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/transfer/IStorageClient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace Caldrix {
namespace Client {

namespace {

// This is the number of rows before the final none row; detection and name lookup scan only these,
// and none() sits at this index.
constexpr size_t DetectedRows = 13;
constexpr size_t HeaderBytes = 4;

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    // This compares a.size() characters, so the length check keeps a prefix such as AUTO from
    // equalling AUTO_DETECT.
    return a.size() == std::strlen(b) && cx_strncasecmp(a.c_str(), b, a.size()) == 0;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};

} // namespace

const std::vector<FileCompressionType>& FileCompressionType::table()
{
    // Order matters: gzip() takes row 0, none() takes the last row, the brotli name rule uses row
    // 5, and the first row whose magic matches wins. Rows without magic bytes are never detected
    // from content.
    static const std::vector<FileCompressionType> rows = {
        {".gz", {{0x1F, 0x8B}}, 2, "gzip", true},
        {".deflate", {{0x78, 0x01}, {0x78, 0x9C}, {0x78, 0xDA}}, 2, "deflate", true},
        {".raw_deflate", {}, 0, "raw_deflate", true},
        {".bz2", {{0x42, 0x5A}}, 2, "bzip2", true},
        {".zst", {{0x28, 0xB5, 0x2F, 0xFD}}, 4, "zstd", true},
        {".br", {{0xCE, 0xB2, 0xCF, 0x81}}, 4, "brotli", true},
        {".lz", {}, 0, "lzip", false},
        {".lzma", {}, 0, "lzma", false},
        {".lzo", {}, 0, "lzop", false},
        {".xz", {}, 0, "xz", false},
        {".Z", {}, 0, "compress", false},
        {".orc", {{0x4F, 0x52, 0x43}}, 3, "orc", true},
        {".parquet", {{0x50, 0x41, 0x52, 0x31}}, 4, "parquet", true},
        {"", {}, 0, "none", true},
    };
    return rows;
}

const FileCompressionType& FileCompressionType::gzip()
{
    return table()[0];
}

const FileCompressionType& FileCompressionType::none()
{
    return table()[DetectedRows];
}

bool FileCompressionType::matchesMagic(const FileCompressionType& type, const uint8_t* header)
{
    for (const auto& magic : type.magicNumbers)
        if (std::equal(magic.begin(), magic.begin() + static_cast<long>(type.magicLength), header))
            return true;
    return false;
}

const FileCompressionType& FileCompressionType::detectCompressionType(const FileMetadata& file)
{
    uint8_t header[HeaderBytes] = {};
    // If the file cannot be opened, the header stays all zero, and no listed magic starts with a
    // zero byte.
    if (FILE* stream = std::fopen(file.sourcePath.c_str(), "rb")) {
        const size_t got = std::fread(header, 1, HeaderBytes, stream);
        (void)got; // a shorter file leaves zero bytes
        std::fclose(stream);
    }
    const size_t dot = file.sourcePath.rfind('.');
    // Only an exact, case-sensitive .br suffix counts, and only once rows 0 to 4 have failed on
    // their magic bytes; data.csv.br holding plain text gives brotli, while data.csv gives none.
    const bool brotliName = dot != std::string::npos && file.sourcePath.compare(dot, std::string::npos, ".br") == 0;
    const auto& rows = table();
    for (size_t i = 0; i < DetectedRows; ++i) {
        if (matchesMagic(rows[i], header))
            return rows[i];
        if (i == 5 && brotliName)
            return rows[i];
    }
    return none();
}

const FileCompressionType* FileCompressionType::findCompressionTypeByName(const std::string& name)
{
    const auto& rows = table();
    for (size_t i = 0; i < DetectedRows; ++i)
        if (cx_strncasecmp(name.c_str(), rows[i].name, 4) == 0)
            return &rows[i];
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

FileMetadataInitializer::FileMetadataInitializer(std::vector<FileMetadata>& smallFiles,
                                                 std::vector<FileMetadata>& largeFiles)
    : m_smallFiles(smallFiles), m_largeFiles(largeFiles)
{
}

void FileMetadataInitializer::listUploadFiles(const std::string& pattern)
{
    const size_t slash = pattern.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);

    std::unique_ptr<DIR, DirectoryCloser> listing(opendir(directory.empty() ? "." : directory.c_str()));
    if (!listing) {
        const int error = errno;
        // A missing directory only logs, as a pattern that matches nothing does; other opendir
        // errors throw.
        if (error == ENOENT || error == ENOTDIR) {
            CXC_LOG(CLIENT_ERROR, "No file matching pattern %s has been found. Error: %d", pattern.c_str(), error);
            return;
        }
        CXC_LOG(CLIENT_ERROR, "Failed on opendir. Error: %d", error);
        throw CaldrixTransferException(TRANSFER_DIRECTORY_READ_ERROR, pattern.c_str(), error);
    }
    struct Entry {
        std::string name;
        int64_t size;
    };
    std::vector<Entry> entries;
    // errno is cleared before each readdir, so a nonzero value after the loop means readdir failed
    // rather than reached the end.
    errno = 0;
    while (const dirent* entry = readdir(listing.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
            fnmatch(namePattern.c_str(), entry->d_name, 0) != 0)
            continue;
        // stat, never open: a FIFO among the files must not block the listing.
        struct stat info;
        const std::string path = directory + entry->d_name;
        // Only regular files are kept; stat follows symlinks, and entries that fail stat are
        // skipped.
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            entries.push_back({entry->d_name, static_cast<int64_t>(info.st_size)});
        errno = 0;
    }
    if (errno != 0) {
        const int error = errno;
        CXC_LOG(CLIENT_ERROR, "Failed on readdir. Error: %d", error);
        throw CaldrixTransferException(TRANSFER_DIRECTORY_READ_ERROR, pattern.c_str(), error);
    }
    if (entries.empty())
        CXC_LOG(CLIENT_ERROR, "No file matching pattern %s has been found. Error: %d", pattern.c_str(), ENOENT);
    // Name order, so the result rows come in a stable order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries)
        addUploadFile(directory, entry.name, entry.size);
}

void FileMetadataInitializer::addUploadFile(const std::string& directory, const std::string& name, int64_t size)
{
    // A file of exactly UploadLargeThreshold bytes still counts as small.
    std::vector<FileMetadata>& files = size > UploadLargeThreshold ? m_largeFiles : m_smallFiles;
    FileMetadata file;
    file.sourcePath = directory + name;
    file.sourceSize = size;
    file.targetName = name;
    // This may throw, and then the file is not added.
    initCompressionMetadata(file);
    files.push_back(std::move(file));
}

void FileMetadataInitializer::initCompressionMetadata(FileMetadata& file)
{
    CXC_LOG(CLIENT_DEBUG, "Init compression metadata for file %s", file.sourcePath.c_str());
    // An unset option means auto detection; all three keywords are matched in full, ignoring case.
    const std::string sourceCompression = m_sourceCompression ? *m_sourceCompression : "AUTO_DETECT";
    if (equalsIgnoringCase(sourceCompression, "AUTO_DETECT") || equalsIgnoringCase(sourceCompression, "AUTO")) {
        CXC_LOG(CLIENT_INFO, "Auto detect on compression type");
        file.sourceCompressionType = &FileCompressionType::detectCompressionType(file);
    } else if (!equalsIgnoringCase(sourceCompression, "NONE")) {
        CXC_LOG(CLIENT_INFO, "Compression type lookup by name.");
        file.sourceCompressionType = FileCompressionType::findCompressionTypeByName(sourceCompression);
        if (!file.sourceCompressionType) {
            CXC_LOG(CLIENT_INFO, "Compression type %s not found.", sourceCompression.c_str());
            throw CaldrixTransferException(TRANSFER_UNSUPPORTED_COMPRESSION, sourceCompression.c_str());
        }
    } else {
        CXC_LOG(CLIENT_INFO, "No compression in source file");
        file.sourceCompressionType = &FileCompressionType::none();
    }

    // Pointer comparison works because every branch above points into the one static table.
    if (file.sourceCompressionType == &FileCompressionType::none()) {
        file.compressOnUpload = m_autoCompress;
        file.targetCompressionType = m_autoCompress ? &FileCompressionType::gzip() : &FileCompressionType::none();
        // Example: a.csv with auto compression is uploaded as a.csv.gz.
        if (m_autoCompress)
            file.targetName += FileCompressionType::gzip().fileExtension;
    } else if (!file.sourceCompressionType->isSupported) {
        // This is reached when a name lookup picks a row such as lzip, which detection never
        // returns.
        throw CaldrixTransferException(TRANSFER_UNSUPPORTED_COMPRESSION, file.sourceCompressionType->name);
    } else {
        file.compressOnUpload = false;
        file.targetCompressionType = file.sourceCompressionType;
    }
}

int FileMetadataInitializer::addDownloadFile(const std::string& stageRelativeName, const std::string& stageLocation,
                                             IStorageClient& client, const Crypto::EncryptionMaterial& material)
{
    const std::string fullPath = stageLocation + stageRelativeName;
    FileMetadata file;
    const RemoteStorageRequestOutcome outcome = client.getRemoteMetadata(fullPath, file);
    // On failure the outcome is returned as it is, and nothing is added.
    if (outcome != OUTCOME_SUCCESS)
        return outcome;
    CXC_LOG(CLIENT_DEBUG, "Success on getting remote file metadata");
    file.sourcePath = fullPath;
    file.targetName = cx_file_basename(fullPath.c_str());
    // The file key is unwrapped with the query stage master key before the entry is queued.
    Crypto::FileCrypto::unwrapFileKey(file.encryption, material.queryStageMasterKey);
    std::vector<FileMetadata>& files = file.sourceSize > DownloadLargeThreshold ? m_largeFiles : m_smallFiles;
    files.push_back(std::move(file));
    return OUTCOME_SUCCESS;
}

void FileMetadataInitializer::prepareEncryption(FileMetadata& file)
{
    // At least one material is required, and only the first is used.
    if (!m_materials || m_materials->empty())
        throw std::out_of_range("invalid vector<T> subscript");
    const Crypto::EncryptionMaterial& material = m_materials->front();
    Crypto::FileCrypto::newFileKey(file.encryption, material);
    Crypto::FileCrypto::wrapFileKey(file.encryption, material);
    Crypto::FileCrypto::materialDescriptorJson(file.encryption, material);
    // uploadSize must be set before this call; the target size becomes the encrypted size.
    file.encryption.encryptedSize = Crypto::encryptedSizeOf(file.uploadSize);
    file.targetSize = file.encryption.encryptedSize;
}

} // namespace Client
} // namespace Caldrix
