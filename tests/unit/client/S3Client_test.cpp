#include "caldrix/client/storage/CaldrixS3Client.h"

#include "StorageEmulators.h"
#include "StorageTransfers.h"
#include "support/TempDir.h"
#include "caldrix/client/crypto/Crypto.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/util/Base64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Caldrix::Client;
using Bytes = std::vector<uint8_t>;
using CaldrixTest::sameFiles;
using CaldrixTest::writePattern;

constexpr int64_t MiB = 1024 * 1024;
const char* const Bucket = "stage-bucket";

std::string sha256Base64(const std::string& path)
{
    auto digest = Crypto::CryptoEngine::getInstance().createDigest(Crypto::DigestType::SHA256);
    digest->initialize();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 16);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        digest->update(block.data(), static_cast<size_t>(in.gcount()));
    Bytes out(32);
    digest->finalize(out.data());
    return Util::Base64::encodeWithPadding(out);
}

const Crypto::EncryptionMaterial kMaterial{Util::Base64::encodeWithPadding(Bytes(16, 0x42)), "01ab-query", 1234};

class S3ClientTest : public ::testing::Test {
protected:
    cxtest::TempDir folder;
    CaldrixTest::S3Emulator emulator{folder.path(), Bucket};

    StageInfo stageAt(const std::string& endpoint) const
    {
        StageInfo stage;
        stage.location = std::string(Bucket) + "/stage dir/";
        stage.region = "us-west-2";
        stage.endPoint = endpoint;
        stage.credentials = {{"AWS_KEY_ID", "S3RVER"}, {"AWS_SECRET_KEY", "wJalrXUtnFEMI"},
                             {"AWS_TOKEN", "session-token-1"}};
        return stage;
    }

    /// Encrypts and uploads the local file as `name`, with the plaintext's digest.
    RemoteStorageRequestOutcome upload(CaldrixS3Client& client, const std::string& path, const std::string& name,
                                       bool overwrite = true)
    {
        return CaldrixTest::uploadEncrypted(client, kMaterial, path, name, overwrite, sha256Base64(path));
    }

    RemoteStorageRequestOutcome download(CaldrixS3Client& client, const std::string& name, const std::string& path,
                                         FileMetadata* metadata = nullptr)
    {
        return CaldrixTest::downloadDecrypted(client, kMaterial, std::string(Bucket) + "/stage dir/" + name, path,
                                              metadata);
    }

    std::string rawObject(const std::string& name) const
    {
        Storage::ConnectionSettings settings;
        Storage::StorageRequest get;
        get.url = emulator.endpoint() + "/" + Bucket + "/" + Storage::uriEscape("stage dir/" + name, true);
        get.headers = {"x-amz-content-sha256: UNSIGNED-PAYLOAD"};
        const Storage::StorageResponse response = Storage::perform(settings, get);
        return response.body;
    }
};

TEST_F(S3ClientTest, RoundTripsAtTheThresholdsAndStoresOnlyCiphertext)
{
    CaldrixS3Client client(stageAt(emulator.endpoint()), 4, nullptr);
    const int64_t sizes[] = {0, 1, 64 * MiB - 1, 64 * MiB, 64 * MiB + 1, 200 * 1000 * 1000};
    for (const int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string source = folder.file("source"), target = folder.file("target");
        writePattern(source, size, static_cast<uint32_t>(size));
        const std::string name = "file " + std::to_string(size) + ".bin";
        ASSERT_EQ(upload(client, source, name), OUTCOME_SUCCESS);
        FileMetadata metadata;
        ASSERT_EQ(download(client, name, target, &metadata), OUTCOME_SUCCESS);
        EXPECT_EQ(metadata.sourceSize, Crypto::encryptedSizeOf(size));
        EXPECT_TRUE(sameFiles(source, target));
        EXPECT_EQ(metadata.digest, sha256Base64(source));
        EXPECT_EQ(metadata.encryption.materialDescriptor,
                  "{\"queryId\":\"01ab-query\", \"smkId\":\"1234\", \"keySize\":\"128\"}");
        if (size == 1) {
            EXPECT_EQ(static_cast<int64_t>(rawObject(name).size()), Crypto::encryptedSizeOf(size));
        } else if (size == 64 * MiB - 1) {
            // The plaintext's first 16 bytes are nowhere in the stored object's head (a single
            // byte would turn up in random ciphertext by chance).
            std::ifstream in(source, std::ios::binary);
            std::string head(16, '\0');
            in.read(&head[0], 16);
            EXPECT_EQ(rawObject(name).find(head), std::string::npos);
        }
        std::remove(source.c_str());
        std::remove(target.c_str());
    }
}

TEST_F(S3ClientTest, OverwriteOffSkipsAnExistingObject)
{
    CaldrixS3Client client(stageAt(emulator.endpoint()), 2, nullptr);
    const std::string source = folder.file("a.csv");
    writePattern(source, 1000, 1);
    EXPECT_EQ(upload(client, source, "a.csv.gz", false), OUTCOME_SUCCESS);
    EXPECT_EQ(upload(client, source, "a.csv.gz", false), OUTCOME_SKIPPED);
    EXPECT_EQ(upload(client, source, "a.csv.gz", true), OUTCOME_SUCCESS);
}

TEST_F(S3ClientTest, RequestsCarryTheSignatureTokenAndPayloadHeaders)
{
    const std::string record = folder.file("requests.log");
    CaldrixTest::FaultProxy proxy(emulator.port(), "", record);
    S3TransferSizes sizes;
    sizes.downloadRangedThreshold = 64 * 1024;
    sizes.downloadPartSize = 64 * 1024;
    CaldrixS3Client client(stageAt(proxy.endpoint()), 2, nullptr, sizes);
    const std::string source = folder.file("x"), target = folder.file("y");
    writePattern(source, 128 * 1024 - 16, 3); // encrypted: exactly two ranged parts
    ASSERT_EQ(upload(client, source, "r&d/q?.csv"), OUTCOME_SUCCESS);
    ASSERT_EQ(download(client, "r&d/q?.csv", target), OUTCOME_SUCCESS);
    EXPECT_TRUE(sameFiles(source, target));

    const std::string log = cxtest::readFile(record);
    // The key is escaped into the path; every request is signed and carries the token.
    EXPECT_NE(log.find("PUT /stage-bucket/stage%20dir/r%26d/q%3F.csv\n"), std::string::npos) << log;
    size_t requests = 0;
    for (size_t at = log.find("\n\n"); at != std::string::npos; at = log.find("\n\n", at + 2))
        ++requests;
    size_t signedRequests = 0, payloadHeaders = 0, tokens = 0;
    for (size_t at = 0; (at = log.find("Authorization: AWS4-HMAC-SHA256 Credential=S3RVER/", at)) != std::string::npos; ++at)
        ++signedRequests;
    for (size_t at = 0; (at = log.find("x-amz-content-sha256: UNSIGNED-PAYLOAD", at)) != std::string::npos; ++at)
        ++payloadHeaders;
    for (size_t at = 0; (at = log.find("x-amz-security-token: session-token-1", at)) != std::string::npos; ++at)
        ++tokens;
    EXPECT_EQ(requests, 4u); // PUT, HEAD, two ranged GETs
    EXPECT_EQ(signedRequests, requests);
    EXPECT_EQ(payloadHeaders, requests);
    EXPECT_EQ(tokens, requests);
    EXPECT_NE(log.find("/us-west-2/s3/aws4_request"), std::string::npos);
    EXPECT_NE(log.find("Range: bytes=0-65535\n"), std::string::npos);
    EXPECT_NE(log.find("Range: bytes=65536-131071\n"), std::string::npos);
    EXPECT_EQ(log.find("bytes=131072"), std::string::npos);
    EXPECT_NE(log.find("x-amz-meta-x-amz-key: "), std::string::npos);
    EXPECT_NE(log.find("x-amz-meta-x-amz-iv: "), std::string::npos);
    EXPECT_NE(log.find("x-amz-meta-cxr-digest: " + sha256Base64(source)), std::string::npos);
    EXPECT_EQ(log.find("wJalrXUtnFEMI"), std::string::npos); // the secret never travels
}

TEST_F(S3ClientTest, MultipartUploadInSeveralParts)
{
    S3TransferSizes sizes;
    sizes.uploadMultipartThreshold = 5 * MiB;
    sizes.uploadPartSize = 5 * MiB; // the store's smallest part
    CaldrixS3Client client(stageAt(emulator.endpoint()), 4, nullptr, sizes);
    const std::string source = folder.file("m"), target = folder.file("n");
    for (const int64_t size : {15 * MiB - 16, 17 * MiB}) {
        writePattern(source, size, 9);
        ASSERT_EQ(upload(client, source, "multi.bin"), OUTCOME_SUCCESS);
        ASSERT_EQ(download(client, "multi.bin", target), OUTCOME_SUCCESS);
        EXPECT_TRUE(sameFiles(source, target));
    }
}

struct FaultCase {
    const char* title;
    const char* rules;
    bool upload;
    RemoteStorageRequestOutcome expected;
};

TEST_F(S3ClientTest, FaultsGiveTheirOutcomesWithinBoundedTime)
{
    const FaultCase cases[] = {
        {"expired token on the upload", "PUT stage expired", true, OUTCOME_TOKEN_EXPIRED},
        {"expired token on the existence check", "HEAD stage expired\nGET stage expired", true, OUTCOME_TOKEN_EXPIRED},
        {"expired token on the metadata", "HEAD stage expired\nGET stage expired", false, OUTCOME_TOKEN_EXPIRED},
        {"access denied on the upload", "PUT stage denied", true, OUTCOME_FAILED},
        {"access denied on the existence check", "HEAD stage denied\nGET stage denied", true, OUTCOME_FAILED},
        {"server error on the download", "GET bytes=0- error500", false, OUTCOME_FAILED},
        {"reset in a ranged part", "GET bytes=5242880- reset", false, OUTCOME_FAILED},
        {"stall in a ranged part", "GET bytes=10485760- stall", false, OUTCOME_FAILED},
    };
    const std::string source = folder.file("f"), target = folder.file("g");
    writePattern(source, 12 * MiB, 5);
    {
        CaldrixS3Client direct(stageAt(emulator.endpoint()), 4, nullptr);
        ASSERT_EQ(upload(direct, source, "stored.bin"), OUTCOME_SUCCESS);
    }
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.title);
        CaldrixTest::FaultProxy proxy(emulator.port(), c.rules);
        CaldrixS3Client client(stageAt(proxy.endpoint()), 4, nullptr);
        client.connectionSettings().requestTimeoutMs = 3000;
        const auto start = std::chrono::steady_clock::now();
        const RemoteStorageRequestOutcome outcome =
            c.upload ? upload(client, source, "new.bin", false) : download(client, "stored.bin", target);
        EXPECT_EQ(outcome, c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    // Nothing was stored by the failed uploads.
    CaldrixS3Client direct(stageAt(emulator.endpoint()), 1, nullptr);
    FileMetadata absent;
    EXPECT_EQ(direct.getRemoteMetadata(std::string(Bucket) + "/stage dir/new.bin", absent), OUTCOME_FAILED);
}

TEST(S3Client, NamesAreCheckedAndEscaped)
{
    StageInfo stage;
    stage.region = "us-east-1";
    stage.credentials = {{"AWS_KEY_ID", "k"}, {"AWS_SECRET_KEY", "s"}, {"AWS_TOKEN", ""}};
    CaldrixS3Client client(stage, 1, nullptr);
    EXPECT_EQ(client.objectUrl("my.bucket", "a b/c+d#e"), "https://my.bucket.s3.us-east-1.amazonaws.com/a%20b/c%2Bd%23e");
    for (const char* bucket : {"", "evil.com/x", "host:1", "Upper", "a@b"})
        EXPECT_THROW(client.objectUrl(bucket, "k"), std::invalid_argument) << bucket;
    stage.region = "us-east-1.evil.com/";
    EXPECT_THROW(CaldrixS3Client(stage, 1, nullptr), std::invalid_argument);
    stage.credentials.erase("AWS_TOKEN");
    EXPECT_THROW(CaldrixS3Client(stage, 1, nullptr), std::out_of_range);

    std::string bucket, key;
    CaldrixS3Client::splitBucketAndKey("b/dir/k.csv", bucket, key);
    EXPECT_EQ(bucket, "b");
    EXPECT_EQ(key, "dir/k.csv");
}

} // namespace
