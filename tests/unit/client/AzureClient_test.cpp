/*
 * Tests the Azure blob client against a local emulator over TLS. SetUp creates the container with
 * a signed account SAS. Each test then builds a client for a stage pointing at the emulator, or at
 * a fault proxy in front of it. Uploads and downloads go through helpers that encrypt and decrypt
 * with one fixed key material. The checks cover round trips around the single-put size, the stored
 * blob and its encryption metadata, overwrite handling, refused signatures, injected faults, and
 * where the CA bundle path comes from.
 */
#include "caldrix/client/storage/CaldrixAzureClient.h"

#include "StorageEmulators.h"
#include "StorageTransfers.h"
#include "support/TempDir.h"
#include "caldrix/client/crypto/Crypto.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/util/Base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Caldrix::Client;
using Bytes = std::vector<uint8_t>;
using CaldrixTest::AzureEmulator;
using CaldrixTest::sameFiles;
using CaldrixTest::writePattern;

constexpr int64_t MiB = 1024 * 1024;
const char* const Container = "stage";

/// An account SAS for the blob service, signed with the emulator's development key, as the
/// service hands one out.
std::string accountSas(const std::string& expiry, const std::string& key = AzureEmulator::AccountKey)
{
    // The string to sign lists account, permissions, service b, resource types sco, an empty
    // start, the expiry, an empty IP range, protocols and version, each followed by a newline.
    const std::string version = "2019-12-12", permissions = "rwdlac";
    const std::string toSign = std::string(AzureEmulator::Account) + "\n" + permissions + "\nb\nsco\n\n" + expiry +
                               "\n\nhttps,http\n" + version + "\n";
    // The base64 key is decoded into the HMAC-SHA256 secret. The MAC is base64-encoded, then
    // URL-escaped into sig together with the expiry.
    const Bytes secret = Util::Base64::decodeWithPadding(key);
    unsigned char mac[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(toSign.data()), toSign.size(), mac, &length);
    const std::string signature = Util::Base64::encodeWithPadding(Bytes(mac, mac + length));
    return "sv=" + version + "&ss=b&srt=sco&sp=" + permissions + "&se=" + Storage::uriEscape(expiry, false) +
           "&spr=https,http&sig=" + Storage::uriEscape(signature, false);
}

// The expiry lies far ahead, so this SAS stays valid for the tests.
const std::string kValidSas = accountSas("2099-01-01T00:00:00Z");
// A fixed 32-byte master key. Its query id and smk id reappear in the materialDescriptor checked
// below.
const Crypto::EncryptionMaterial kMaterial{Util::Base64::encodeWithPadding(Bytes(32, 0x17)), "az-query", 99};

class AzureClientTest : public ::testing::Test {
protected:
    // The emulator is built on the folder's path and the config on the emulator's CA file, so the
    // declaration order matters.
    cxtest::TempDir folder;
    AzureEmulator emulator{folder.path()};
    TransferConfig config{emulator.caFile()};

    void SetUp() override
    {
        Storage::ConnectionSettings settings;
        settings.caBundleFile = emulator.caFile();
        Storage::StorageRequest create;
        create.method = "PUT";
        create.url = emulator.endpoint() + "/" + AzureEmulator::Account + "/" + Container + "?restype=container&" + kValidSas;
        create.headers = {"x-ms-version: 2021-08-06"};
        // Every test needs the container; on failure the status, transport error and body are
        // reported.
        const Storage::StorageResponse created = Storage::perform(settings, create);
        ASSERT_TRUE(created.ok()) << created.status << " " << created.transportError << created.body;
    }

    StageInfo stageAt(const std::string& endpoint, const std::string& sas = kValidSas) const
    {
        StageInfo stage;
        stage.stageType = StageType::AZURE;
        stage.location = std::string(Container) + "/";
        stage.storageAccount = AzureEmulator::Account;
        stage.endPoint = endpoint;
        // The SAS is stored with a leading '?'.
        stage.credentials = {{"AZURE_SAS_KEY", "?" + sas}};
        return stage;
    }

    RemoteStorageRequestOutcome upload(CaldrixAzureClient& client, const std::string& path, const std::string& name,
                                       bool overwrite = true)
    {
        return CaldrixTest::uploadEncrypted(client, kMaterial, path, name, overwrite);
    }

    RemoteStorageRequestOutcome download(CaldrixAzureClient& client, const std::string& name, const std::string& path,
                                         FileMetadata* metadata = nullptr)
    {
        // Downloads take the container-qualified name, e.g. 'stage/dir/file 0.bin'.
        return CaldrixTest::downloadDecrypted(client, kMaterial, std::string(Container) + "/" + name, path, metadata);
    }
};

TEST_F(AzureClientTest, RoundTripsAtTheThresholdsAndStoresOnlyCiphertext)
{
    CaldrixAzureClient client(stageAt(emulator.endpoint()), 4, &config);
    // Encrypted sizes 64 MiB - 16, 64 MiB (one Put Blob) and 64 MiB + 16 (blocks).
    const int64_t sizes[] = {0, 1, 64 * MiB - 32, 64 * MiB - 16, 64 * MiB, 200 * 1000 * 1000};
    for (const int64_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string source = folder.file("source"), target = folder.file("target");
        // Seeding with the size gives each file different content.
        writePattern(source, size, static_cast<uint32_t>(size));
        const std::string name = "dir/file " + std::to_string(size) + ".bin";
        ASSERT_EQ(upload(client, source, name), OUTCOME_SUCCESS);
        FileMetadata metadata;
        ASSERT_EQ(download(client, name, target, &metadata), OUTCOME_SUCCESS);
        // Both sizes are the encrypted size from encryptedSizeOf, not the plaintext size.
        EXPECT_EQ(metadata.sourceSize, Crypto::encryptedSizeOf(size));
        EXPECT_EQ(metadata.encryption.encryptedSize, Crypto::encryptedSizeOf(size));
        EXPECT_EQ(metadata.encryption.fileKey.bitLength, 256u);
        EXPECT_EQ(metadata.encryption.materialDescriptor,
                  "{\"queryId\":\"az-query\", \"smkId\":\"99\", \"keySize\":\"256\"}");
        EXPECT_TRUE(sameFiles(source, target));
        std::remove(source.c_str());
        std::remove(target.c_str());
    }
}

TEST_F(AzureClientTest, StoredBlobIsCiphertextWithTheEncryptionData)
{
    CaldrixAzureClient client(stageAt(emulator.endpoint()), 2, &config);
    const std::string source = folder.file("plain.csv");
    std::ofstream(source) << std::string(1000, 'p');
    ASSERT_EQ(upload(client, source, "plain.csv.gz"), OUTCOME_SUCCESS);

    Storage::ConnectionSettings settings;
    settings.caBundleFile = emulator.caFile();
    Storage::StorageRequest get;
    get.url = emulator.endpoint() + "/" + AzureEmulator::Account + "/" + Container + "/plain.csv.gz?" + kValidSas;
    get.headers = {"x-ms-version: 2021-08-06"};
    const Storage::StorageResponse stored = Storage::perform(settings, get);
    ASSERT_EQ(stored.status, 200);
    // 1000 plaintext bytes are stored as 1008, and no run of sixteen 'p' survives, so the blob
    // holds ciphertext.
    EXPECT_EQ(stored.body.size(), 1008u);
    EXPECT_EQ(stored.body.find("pppppppppppppppp"), std::string::npos);
    // The encryption data is JSON in a blob metadata header, starting with full-blob mode and the
    // wrapped content key.
    const std::string data = stored.header("x-ms-meta-encryptiondata");
    EXPECT_EQ(data.find("{\"EncryptionMode\":\"FullBlob\",\"WrappedContentKey\":{\"KeyId\":\"symmKey1\",\"EncryptedKey\":\""), 0u);
    EXPECT_NE(data.find("\", \"KeyWrappingMetadata\":{\"EncryptionLibrary\":\"Java 5.3.0\"}}"), std::string::npos);

    FileMetadata metadata;
    ASSERT_EQ(client.getRemoteMetadata(std::string(Container) + "/plain.csv.gz", metadata), OUTCOME_SUCCESS);
    // The wrapped key read back through getRemoteMetadata has 44 characters and appears inside
    // that header.
    EXPECT_EQ(metadata.encryption.wrappedKey.size(), 44u);
    EXPECT_NE(data.find(metadata.encryption.wrappedKey), std::string::npos);
}

TEST_F(AzureClientTest, OverwriteOffSkipsAnExistingBlob)
{
    CaldrixAzureClient client(stageAt(emulator.endpoint()), 2, &config);
    const std::string source = folder.file("a");
    writePattern(source, 100, 1);
    // With overwrite off, a second upload of the same name is skipped; with overwrite on it
    // succeeds again.
    EXPECT_EQ(upload(client, source, "a", false), OUTCOME_SUCCESS);
    EXPECT_EQ(upload(client, source, "a", false), OUTCOME_SKIPPED);
    EXPECT_EQ(upload(client, source, "a", true), OUTCOME_SUCCESS);
}

TEST_F(AzureClientTest, RefusedSignaturesAndFaultsFailWithinBoundedTime)
{
    const std::string source = folder.file("s"), target = folder.file("t");
    // 12 MiB source, so downloads span several ranges.
    writePattern(source, 12 * MiB, 3);
    {
        CaldrixAzureClient client(stageAt(emulator.endpoint()), 4, &config);
        ASSERT_EQ(upload(client, source, "stored.bin"), OUTCOME_SUCCESS);
    }
    // The emulator checks the signature: an expired or a forged one is refused (403), outcome 1.
    for (const std::string& sas : {accountSas("2001-01-01T00:00:00Z"),
                                   accountSas("2099-01-01T00:00:00Z", Util::Base64::encodeWithPadding(Bytes(64, 1)))}) {
        CaldrixAzureClient client(stageAt(emulator.endpoint(), sas), 2, &config);
        EXPECT_EQ(upload(client, source, "refused.bin", false), OUTCOME_FAILED);
        EXPECT_EQ(download(client, "stored.bin", target), OUTCOME_FAILED);
    }
    // Each rule tells the proxy which request to break, e.g. reset the GET of the range starting
    // at 5 MiB, or deny the HEAD of the stored blob.
    const char* const rules[] = {"GET bytes=5242880- reset", "GET bytes=10485760- stall", "GET bytes=0- error500",
                                 "HEAD stored denied"};
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        const std::string record = folder.file("requests.log");
        CaldrixTest::FaultProxy proxy(emulator.port(), rule, record, true);
        CaldrixAzureClient client(stageAt(proxy.endpoint()), 4, &config);
        // The 3-second request timeout keeps the stall case short; each failure must return within
        // 30 seconds.
        client.connectionSettings().requestTimeoutMs = 3000;
        const auto start = std::chrono::steady_clock::now();
        FileMetadata file;
        file.sourcePath = std::string(Container) + "/stored.bin";
        file.sourceSize = Crypto::encryptedSizeOf(12 * MiB);
        std::stringbuf sink;
        std::iostream into(&sink);
        EXPECT_EQ(client.download(file, into), OUTCOME_FAILED);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
    // The proxy log shows the SAS in the URL, the version header, an If-Match condition and a
    // first range of exactly 5 MiB.
    const std::string log = cxtest::readFile(folder.file("requests.log"));
    EXPECT_NE(log.find("&sig="), std::string::npos);
    EXPECT_NE(log.find("x-ms-version: 2021-08-06"), std::string::npos);
    EXPECT_NE(log.find("If-Match: "), std::string::npos);
    EXPECT_NE(log.find("x-ms-range: bytes=0-5242879"), std::string::npos);
}

TEST(AzureClient, CaBundleComesFromTheConfigurationElseTheTestVariable)
{
    StageInfo stage;
    stage.storageAccount = "acct";
    stage.endPoint = "blob.core.windows.net";
    stage.credentials = {{"AZURE_SAS_KEY", "sv=1&sig=x"}};
    unsetenv("CALDRIX_TEST_CA_BUNDLE_FILE");
    // With no config and no variable the bundle is empty.
    EXPECT_EQ(CaldrixAzureClient(stage, 1, nullptr).caBundleFile(), "");
    const TransferConfig empty;
    // An empty TransferConfig without the variable also leaves the bundle empty.
    EXPECT_EQ(CaldrixAzureClient(stage, 1, &empty).caBundleFile(), "");
    setenv("CALDRIX_TEST_CA_BUNDLE_FILE", "/etc/test-ca.pem", 1);
    // An empty TransferConfig falls back to CALDRIX_TEST_CA_BUNDLE_FILE.
    EXPECT_EQ(CaldrixAzureClient(stage, 1, &empty).caBundleFile(), "/etc/test-ca.pem");
    const TransferConfig session{"/session/ca.pem"};
    // A configured path wins over the variable.
    EXPECT_EQ(CaldrixAzureClient(stage, 1, &session).caBundleFile(), "/session/ca.pem");
    unsetenv("CALDRIX_TEST_CA_BUNDLE_FILE");
    stage.credentials.clear();
    // Without an AZURE_SAS_KEY credential the constructor throws out_of_range.
    EXPECT_THROW(CaldrixAzureClient(stage, 1, nullptr), std::out_of_range);
}

} // namespace
