// Upload and download of a 256 MB file through the S3 and Azure clients (1 and 4 part threads)
// against the emulators, beside curl moving the same file to the same emulator, and what the
// client's own steps cost: gzip, SHA-256, AES-CBC.
#include "StorageEmulators.h"
#include "caldrix/client/crypto/Crypto.h"
#include "caldrix/client/platform/Gzip.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/storage/CaldrixAzureClient.h"
#include "caldrix/client/storage/CaldrixS3Client.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/util/Base64.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace Caldrix::Client;
// Decimal megabytes, so 256,000,000 bytes, not 256 MiB.
constexpr int64_t FileSize = 256LL * 1000 * 1000;

// Holds the state every benchmark shares: a temporary directory, the 256 MB source file, both
// emulators and the SAS query string. It is built once by setup(), and its destructor deletes the
// whole directory tree, emulator data included.
struct Setup {
    std::string dir, file;
    std::unique_ptr<CaldrixTest::S3Emulator> s3;
    std::unique_ptr<CaldrixTest::AzureEmulator> azure;
    std::string sas;
    Setup()
    {
        // mkdtemp fills in the XXXXXX suffix inside this array, and dir keeps a copy of the
        // resulting path.
        char path[] = "/tmp/cxbenchXXXXXX";
        dir = mkdtemp(path);
        file = dir + "/data.bin";
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1 << 20);
        // The generator is seeded with 1, so every run writes identical bytes. Each byte is the
        // top 8 bits of the next 32-bit state.
        uint32_t state = 1;
        for (int64_t written = 0; written < FileSize; written += static_cast<int64_t>(block.size())) {
            for (char& c : block)
                c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
            // The last block is trimmed to fit. 244 full 1,048,576-byte blocks make 255,852,544
            // bytes, so the 245th write is only 147,456 bytes.
            out.write(block.data(), std::min<int64_t>(static_cast<int64_t>(block.size()), FileSize - written));
        }
        out.close();
        // The emulators keep their data in subdirectories of dir, so the destructor removes them
        // along with the file.
        s3 = std::make_unique<CaldrixTest::S3Emulator>(dir + "/s3", "bench");
        azure = std::make_unique<CaldrixTest::AzureEmulator>(dir + "/az");
        // The fixed fields here must match, field for field, the string signature() signs.
        // Otherwise the emulator rejects the sig.
        sas = "sv=2019-12-12&ss=b&srt=sco&sp=rwdlac&se=2099-01-01T00%3A00%3A00Z&spr=https,http&sig=" + signature();
        // Creates the bench container once, before any Azure benchmark uses it; curl's exit status
        // is ignored.
        std::system(("curl -s -o /dev/null --cacert " + azure->caFile() + " -X PUT -H 'x-ms-version: 2021-08-06' -H "
                     "'Content-Length: 0' '" + azure->endpoint() + "/devstoreaccount1/bench?restype=container&" + sas + "'")
                        .c_str());
    }
    ~Setup() { cx_remove_directory_tree(dir); }
    static std::string signature();
};

// Computes an HMAC-SHA256 with the emulator's account key, which is base64-decoded and passed to
// openssl as hex. The result is base64-encoded, and sed escapes +, / and = so it can sit in a URL
// query.
std::string Setup::signature()
{
    const std::string command =
        "printf 'devstoreaccount1\\nrwdlac\\nb\\nsco\\n\\n2099-01-01T00:00:00Z\\n\\nhttps,http\\n2019-12-12\\n' | "
        "openssl dgst -sha256 -mac HMAC -macopt hexkey:$(printf '%s' '" + std::string(CaldrixTest::AzureEmulator::AccountKey) +
        "' | base64 -d | xxd -p -c 256) -binary | base64 | sed 's/+/%2B/g; s|/|%2F|g; s/=/%3D/g'";
    FILE* pipe = popen(command.c_str(), "r");
    char text[128] = {};
    // If popen fails or prints nothing, the signature is an empty string.
    if (pipe) {
        if (!fgets(text, sizeof text, pipe))
            text[0] = 0;
        pclose(pipe);
    }
    std::string result = text;
    // Strips the newline that fgets keeps from the pipeline's output.
    while (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

// A function-local static, so the file and emulators are created on the first call and torn down
// at program exit.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// The master key is 16 bytes, each set to 3, base64-encoded; it is also used to unwrap the file
// key after download.
const Crypto::EncryptionMaterial kMaterial{Util::Base64::encodeWithPadding(Util::Base64::Bytes(16, 3)), "bench", 1};

StageInfo s3Stage()
{
    StageInfo stage;
    stage.location = "bench/";
    stage.region = "us-west-2";
    stage.endPoint = setup().s3->endpoint();
    stage.credentials = {{"AWS_KEY_ID", "S3RVER"}, {"AWS_SECRET_KEY", "S3RVER"}, {"AWS_TOKEN", ""}};
    return stage;
}

StageInfo azureStage()
{
    StageInfo stage;
    stage.stageType = StageType::AZURE;
    stage.location = "bench/";
    stage.storageAccount = "devstoreaccount1";
    stage.endPoint = setup().azure->endpoint();
    stage.credentials = {{"AZURE_SAS_KEY", setup().sas}};
    return stage;
}

// Returns upload metadata for data.bin with encryption prepared from kMaterial. The initializer's
// two vectors are empty placeholders that only its constructor needs.
FileMetadata prepared()
{
    FileMetadata file;
    file.uploadPath = setup().file;
    file.targetName = "data.bin";
    file.overwrite = true;
    file.sourceSize = file.uploadSize = FileSize;
    std::vector<FileMetadata> a, b;
    FileMetadataInitializer initializer(a, b);
    const std::vector<Crypto::EncryptionMaterial> materials{kMaterial};
    initializer.setEncryptionMaterials(&materials);
    initializer.prepareEncryption(file);
    return file;
}

// state.range(0) is passed as the client's thread count (1 or 4 from Arg). Each iteration uploads
// the file encrypted on the fly, then downloads and decrypts it into back.bin.
template <class Client>
void roundTrip(benchmark::State& state, StageInfo stage, const TransferConfig* config)
{
    Client client(stage, static_cast<unsigned>(state.range(0)), config);
    const std::string target = setup().dir + "/back.bin";
    for (auto _ : state) {
        FileMetadata file = prepared();
        {
            std::filebuf plain;
            plain.open(setup().file, std::ios::in | std::ios::binary);
            Crypto::CipherIOStream encrypting(&plain, Crypto::CIPHER_ENCRYPT, file.encryption.fileKey, file.encryption.iv,
                                              Crypto::TransferStreamBlockBytes);
            if (client.upload(file, encrypting) != OUTCOME_SUCCESS)
                state.SkipWithError("upload failed");
        }
        FileMetadata down;
        client.getRemoteMetadata(stage.location + "data.bin", down);
        down.sourcePath = stage.location + "data.bin";
        // The downloaded metadata carries the file key in wrapped form. It must be unwrapped with
        // the master key before the decrypting stream can use it.
        Crypto::FileCrypto::unwrapFileKey(down.encryption, kMaterial.queryStageMasterKey);
        std::filebuf plain;
        plain.open(target, std::ios::out | std::ios::binary | std::ios::trunc);
        Crypto::CipherIOStream decrypting(&plain, Crypto::CIPHER_DECRYPT, down.encryption.fileKey, down.encryption.iv,
                                          Crypto::TransferStreamBlockBytes);
        if (client.download(down, decrypting) != OUTCOME_SUCCESS)
            state.SkipWithError("download failed");
    }
    // Each iteration moves the file twice, up and down. With 2 iterations that is 2 × 256,000,000
    // × 2 = 1,024,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * FileSize * 2);
}

void S3ClientRoundTrip(benchmark::State& state)
{
    roundTrip<CaldrixS3Client>(state, s3Stage(), nullptr);
}
BENCHMARK(S3ClientRoundTrip)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void AzureClientRoundTrip(benchmark::State& state)
{
    // The Azure client is given the emulator's CA file so it accepts the emulator's TLS
    // certificate.
    const TransferConfig config{setup().azure->caFile()};
    roundTrip<CaldrixAzureClient>(state, azureStage(), &config);
}
BENCHMARK(AzureClientRoundTrip)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void CurlS3RoundTrip(benchmark::State& state)
{
    const std::string url = setup().s3->endpoint() + "/bench/curl.bin";
    const std::string common = "curl -sf -o /dev/null --aws-sigv4 aws:amz:us-west-2:s3 -u S3RVER:S3RVER "
                               "-H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' ";
    for (auto _ : state)
        if (std::system((common + "-T " + setup().file + " " + url + " && " + common + url).c_str()) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * FileSize * 2);
}
BENCHMARK(CurlS3RoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void CurlAzureRoundTrip(benchmark::State& state)
{
    // Single quotes keep the shell from reading the & characters in the SAS query.
    const std::string url = "'" + setup().azure->endpoint() + "/devstoreaccount1/bench/curl.bin?" + setup().sas + "'";
    const std::string common = "curl -sf -o /dev/null --cacert " + setup().azure->caFile() + " -H 'x-ms-version: 2021-08-06' ";
    for (auto _ : state)
        if (std::system((common + "-H 'x-ms-blob-type: BlockBlob' -T " + setup().file + " " + url + " && " + common + url)
                            .c_str()) != 0)
            state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * FileSize * 2);
}
BENCHMARK(CurlAzureRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The client's own steps over the same file, each alone.
void EncryptOnly(benchmark::State& state)
{
    const FileMetadata file = prepared();
    std::vector<char> block(1 << 16);
    for (auto _ : state) {
        std::filebuf plain;
        plain.open(setup().file, std::ios::in | std::ios::binary);
        Crypto::CipherIOStream encrypting(&plain, Crypto::CIPHER_ENCRYPT, file.encryption.fileKey, file.encryption.iv,
                                          static_cast<size_t>(state.range(0)));
        // The loop keeps going while read succeeds or a final short read returned bytes, so the
        // partial last block is still encrypted.
        while (encrypting.read(block.data(), static_cast<std::streamsize>(block.size())) || encrypting.gcount() > 0) {
        }
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}
// The stream's block: 128 bytes by default, the transfer's 64 KiB.
BENCHMARK(EncryptOnly)->Arg(128)->Arg(Crypto::TransferStreamBlockBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void Sha256Only(benchmark::State& state)
{
    std::vector<char> block(1 << 16);
    for (auto _ : state) {
        auto digest = Crypto::CryptoEngine::getInstance().createDigest(Crypto::DigestType::SHA256);
        digest->initialize();
        std::ifstream in(setup().file, std::ios::binary);
        // Feeds only gcount() bytes, so the short final read is hashed at its true length.
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
            digest->update(block.data(), static_cast<size_t>(in.gcount()));
        uint8_t out[32];
        digest->finalize(out);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}
BENCHMARK(Sha256Only)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void GzipOnly(benchmark::State& state)
{
    for (auto _ : state) {
        FILE* in = std::fopen(setup().file.c_str(), "rb");
        FILE* out = std::fopen((setup().dir + "/data.gz").c_str(), "wb");
        uint64_t size = 0;
        // The compressed size written to size and the return value are both ignored.
        cx_gzip_file(in, out, &size);
        std::fclose(in);
        std::fclose(out);
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}
// A single iteration only, unlike the other benchmarks, which run two.
BENCHMARK(GzipOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Supplies main(), which runs every registered benchmark.
BENCHMARK_MAIN();
