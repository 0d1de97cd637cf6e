/*
 * Tests how the transfer layer builds FileMetadata records. It covers compression detection from
 * leading bytes and extension, lookup of a compression type by name, the source and target
 * compression the initializer chooses, glob listing, the split into small and large lists by size,
 * encryption setup, and download records filled from remote metadata. Folder supplies a temporary
 * directory with plain or sparse files. Listing connects a FileMetadataInitializer to two output
 * vectors and a compression setting read through a pointer, and ScriptedMetadataClient answers the
 * metadata query. A last test checks the transfer exception's message format and length cap.
 */
#include "caldrix/client/transfer/FileMetadata.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/transfer/IStorageClient.h"
#include "caldrix/client/util/Base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Caldrix::Client;
using Bytes = std::vector<uint8_t>;

/// A private folder removed with its content at the end of the test.
class Folder {
public:
    // mkdtemp fills in the Xs. The trailing slash lets file names be appended directly.
    Folder()
    {
        char path[] = "/tmp/cxmetaXXXXXX";
        if (!mkdtemp(path))
            throw std::runtime_error("mkdtemp");
        m_path = std::string(path) + "/";
    }
    ~Folder() { cx_remove_directory_tree(m_path); }
    const std::string& path() const { return m_path; }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_path + name, std::ios::binary) << bytes;
        return m_path + name;
    }
    // ftruncate on the empty file sets its size without writing any data, so files of several
    // gigabytes cost almost nothing.
    std::string sparse(const std::string& name, off_t size) const
    {
        const int fd = ::open((m_path + name).c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
        return m_path + name;
    }

private:
    std::string m_path;
};

// small and large are declared before initializer, which holds them, so they exist when it is
// built. The compression string is read through a pointer, so a test can change it after
// construction.
struct Listing {
    std::vector<FileMetadata> small, large;
    FileMetadataInitializer initializer{small, large};
    std::string compression = "auto_detect";
    Listing() { initializer.setSourceCompression(&compression); }
};

TEST(FileCompressionType, DetectsByMagicAndBrotliByItsExactExtension)
{
    Folder folder;
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    // Per the table, detection uses leading bytes, and uses the extension only for an exact
    // lower-case ".br". ".BR", a missing extension, a single byte, an empty file and a raw_deflate
    // extension all give none.
    const Case cases[] = {
        {"a.dat", "\x1f\x8bxyz", "gzip"},
        {"b.dat", "\x78\x01..", "deflate"},
        {"c.dat", "\x78\x9c..", "deflate"},
        {"d.dat", "\x78\xda..", "deflate"},
        {"e.dat", "BZh9", "bzip2"},
        {"f.dat", "\x28\xb5\x2f\xfd", "zstd"},
        {"g.dat", "\xce\xb2\xcf\x81", "brotli"},
        {"h.dat", "ORC.", "orc"},
        {"i.dat", "PAR1", "parquet"},
        {"x.br", "plain", "brotli"},
        {"x.BR", "plain", "none"},
        {"noextension", "plain", "none"},
        {"short", "\x1f", "none"},
        {"empty.csv", "", "none"},
        {"raw.raw_deflate", "\x01\x02", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileMetadata file;
        file.sourcePath = folder.write(c.name, c.bytes);
        EXPECT_STREQ(FileCompressionType::detectCompressionType(file).name, c.type);
    }
}

TEST(FileCompressionType, LookupByNameComparesFourCharacters)
{
    // Case is ignored and only the first four characters count, so "parquet-file" finds parquet.
    // "gz" is too short, and "none" and "snappy" are unknown.
    const std::pair<const char*, const char*> cases[] = {
        {"gzip", "gzip"}, {"GZIP", "gzip"}, {"BROTLI", "brotli"}, {"Brotli", "brotli"}, {"parquet-file", "parquet"},
        {"xz", "xz"},     {"LZMA", "lzma"}, {"ZSTD", "zstd"},     {"raw_deflate", "raw_deflate"},
    };
    for (const auto& c : cases) {
        const FileCompressionType* type = FileCompressionType::findCompressionTypeByName(c.first);
        ASSERT_NE(type, nullptr) << c.first;
        EXPECT_STREQ(type->name, c.second);
    }
    for (const char* unknown : {"gz", "x", "", "none", "snappy"})
        EXPECT_EQ(FileCompressionType::findCompressionTypeByName(unknown), nullptr) << unknown;
}

TEST(FileMetadataInitializer, CompressionChoices)
{
    Folder folder;
    folder.write("report.csv", "a,b\n1,2\n");
    folder.write("report.dat", "\x1f\x8b rest");
    struct Case {
        const char* file;
        const char* compression;
        bool autoCompress;
        const char* source;
        const char* target;
        bool compress;
        const char* targetName;
    };
    // For plain text with autoCompress on, auto-detect picks gzip and appends .gz; with
    // autoCompress off it changes nothing. A file that is already gzip keeps its name. NONE still
    // compresses when autoCompress is on, while BROTLI is taken as the source type and not
    // compressed again.
    const Case cases[] = {
        {"report.csv", "auto_detect", true, "none", "gzip", true, "report.csv.gz"},
        {"report.csv", "AUTO", false, "none", "none", false, "report.csv"},
        {"report.dat", "auto_detect", true, "gzip", "gzip", false, "report.dat"},
        {"report.csv", "NONE", true, "none", "gzip", true, "report.csv.gz"},
        {"report.csv", "BROTLI", true, "brotli", "brotli", false, "report.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.compression);
        Listing listing;
        listing.compression = c.compression;
        listing.initializer.setAutoCompress(c.autoCompress);
        listing.initializer.addUploadFile(folder.path(), c.file, 10);
        ASSERT_EQ(listing.small.size(), 1u);
        const FileMetadata& file = listing.small[0];
        EXPECT_STREQ(file.sourceCompressionType->name, c.source);
        EXPECT_STREQ(file.targetCompressionType->name, c.target);
        EXPECT_EQ(file.compressOnUpload, c.compress);
        EXPECT_EQ(file.targetName, c.targetName);
    }
    // Each of these names is refused with TRANSFER_UNSUPPORTED_COMPRESSION before any record is
    // added.
    for (const char* refused : {"LZMA", "snappy", "xz"}) {
        Listing listing;
        listing.compression = refused;
        try {
            listing.initializer.addUploadFile(folder.path(), "report.csv", 10);
            ADD_FAILURE() << refused << " accepted";
        } catch (const CaldrixTransferException& e) {
            EXPECT_EQ(e.code(), TRANSFER_UNSUPPORTED_COMPRESSION);
            EXPECT_NE(std::string(e.what()).find("is either not supported"), std::string::npos);
        }
        EXPECT_TRUE(listing.small.empty());
    }
}

TEST(FileMetadataInitializer, ListsOnlyRegularFilesInNameOrder)
{
    Folder folder;
    folder.write("b.csv", "2");
    folder.write("a.csv", "1");
    folder.write("c.txt", "3");
    ASSERT_EQ(mkdir((folder.path() + "d.csv").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((folder.path() + "pipe.csv").c_str(), 0600), 0);
    Listing listing;
    // Only regular files are listed, so the directory and the FIFO that match *.csv are skipped.
    // Results come in name order, a before b, whatever the creation order.
    listing.initializer.listUploadFiles(folder.path() + "*.csv");
    ASSERT_EQ(listing.small.size(), 2u);
    EXPECT_EQ(listing.small[0].sourcePath, folder.path() + "a.csv");
    EXPECT_EQ(listing.small[1].sourcePath, folder.path() + "b.csv");
    EXPECT_EQ(listing.small[1].sourceSize, 1);

    Listing one;
    one.initializer.listUploadFiles(folder.path() + "c.txt");
    EXPECT_EQ(one.small.size(), 1u);
    // A pattern with no match and a missing folder both leave the lists empty without throwing.
    Listing none;
    none.initializer.listUploadFiles(folder.path() + "*.json");
    none.initializer.listUploadFiles(folder.path() + "missing/*.csv");
    EXPECT_TRUE(none.small.empty());
    EXPECT_TRUE(none.large.empty());
}

TEST(FileMetadataInitializer, SizesAre64BitAndSplitAtTheThresholds)
{
    Folder folder;
    // A file of exactly 64 MiB stays small and one byte more goes large. The 4 GiB + 1 file checks
    // that sizes beyond 32 bits are kept.
    folder.sparse("at.bin", 64LL << 20);
    folder.sparse("above.bin", (64LL << 20) + 1);
    folder.sparse("huge.bin", (4LL << 30) + 1);
    Listing listing;
    listing.compression = "none";
    listing.initializer.listUploadFiles(folder.path() + "*.bin");
    ASSERT_EQ(listing.small.size(), 1u);
    EXPECT_EQ(listing.small[0].sourceSize, 64LL << 20);
    ASSERT_EQ(listing.large.size(), 2u);
    EXPECT_EQ(listing.large[0].sourceSize, (64LL << 20) + 1);
    EXPECT_EQ(listing.large[1].sourceSize, (4LL << 30) + 1);

    const std::vector<Crypto::EncryptionMaterial> materials = {
        {Util::Base64::encodeWithPadding(Bytes(16, 4)), "q1", 7}};
    listing.initializer.setEncryptionMaterials(&materials);
    FileMetadata& huge = listing.large[1];
    // prepareEncryption works from uploadSize, which is set here by hand. Padding 4 GiB + 1 up to
    // the next 16-byte boundary gives 4 GiB + 16.
    huge.uploadSize = huge.sourceSize;
    listing.initializer.prepareEncryption(huge);
    EXPECT_EQ(huge.encryption.encryptedSize, (4LL << 30) + 16);
    EXPECT_EQ(huge.targetSize, huge.encryption.encryptedSize);
    EXPECT_EQ(huge.encryption.fileKey.bitLength, 128u);
    EXPECT_EQ(huge.encryption.materialDescriptor, "{\"queryId\":\"q1\", \"smkId\":\"7\", \"keySize\":\"128\"}");

    const std::vector<Crypto::EncryptionMaterial> empty;
    listing.initializer.setEncryptionMaterials(&empty);
    // With an empty material list, prepareEncryption throws std::out_of_range.
    EXPECT_THROW(listing.initializer.prepareEncryption(huge), std::out_of_range);
}

/// Answers the metadata request with a scripted outcome and a wrapped key.
class ScriptedMetadataClient : public IStorageClient {
public:
    RemoteStorageRequestOutcome outcome = OUTCOME_SUCCESS;
    int64_t size = 0;
    std::string wrappedKey;
    std::string askedPath;

    RemoteStorageRequestOutcome download(FileMetadata&, std::iostream&) override { return OUTCOME_FAILED; }
    RemoteStorageRequestOutcome upload(FileMetadata&, std::iostream&) override { return OUTCOME_FAILED; }
    // Records the path it was asked for and copies the scripted size and wrapped key into the
    // record before returning the scripted outcome.
    RemoteStorageRequestOutcome getRemoteMetadata(const std::string& path, FileMetadata& file) override
    {
        askedPath = path;
        file.sourceSize = size;
        file.encryption.wrappedKey = wrappedKey;
        return outcome;
    }
};

TEST(FileMetadataInitializer, DownloadRecordsFromRemoteMetadata)
{
    const Crypto::EncryptionMaterial material{Util::Base64::encodeWithPadding(Bytes(16, 4)), "q", 1};
    Crypto::EncryptionMetadata keys;
    Crypto::FileCrypto::newFileKey(keys, material);
    Crypto::FileCrypto::wrapFileKey(keys, material);

    ScriptedMetadataClient client;
    client.wrappedKey = keys.wrappedKey;
    Listing listing;
    // 5 MiB stays in the small list and one byte more goes to the large one, so downloads split at
    // a lower size than uploads.
    for (int64_t size : {5LL << 20, (5LL << 20) + 1}) {
        client.size = size;
        EXPECT_EQ(listing.initializer.addDownloadFile("dir/data.csv.gz", "bucket/stage/", client, material), 0);
    }
    // The remote path is the location prefix joined with the relative name, and targetName keeps
    // only the last component.
    EXPECT_EQ(client.askedPath, "bucket/stage/dir/data.csv.gz");
    ASSERT_EQ(listing.small.size(), 1u);
    ASSERT_EQ(listing.large.size(), 1u);
    EXPECT_EQ(listing.small[0].targetName, "data.csv.gz");
    EXPECT_EQ(listing.small[0].sourcePath, "bucket/stage/dir/data.csv.gz");
    // The record carries the key wrapped earlier, unwrapped again with the material.
    EXPECT_EQ(0, std::memcmp(listing.small[0].encryption.fileKey.bytes, keys.fileKey.bytes, 16));

    // An outcome other than success is returned unchanged and adds no record, so the total stays
    // at two.
    for (RemoteStorageRequestOutcome outcome : {OUTCOME_FAILED, OUTCOME_TOKEN_EXPIRED}) {
        client.outcome = outcome;
        EXPECT_EQ(listing.initializer.addDownloadFile("x", "bucket/", client, material), outcome);
    }
    EXPECT_EQ(listing.small.size() + listing.large.size(), 2u);
}

TEST(CaldrixTransferException, FormatsAndCutsTheMessage)
{
    // The message gives the error text, then the argument and the code.
    EXPECT_STREQ(CaldrixTransferException(TRANSFER_DIRECTORY_READ_ERROR, "/data/*.csv", 13).what(),
                 "Failed to read directory structure on disk, directory /data/*.csv, code 13");
    const std::string long_(2000, 'x');
    // A 2000-character argument is cut so that what() is 999 characters long.
    EXPECT_EQ(std::strlen(CaldrixTransferException(TRANSFER_INTERNAL_ERROR, long_.c_str()).what()), 999u);
}

} // namespace
