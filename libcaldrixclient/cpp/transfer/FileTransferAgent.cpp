/*
 * Runs one upload or download command: parses the command's reply into a plan, picks a storage
 * client for the stage, builds the file metadata, then transfers the files and records one result
 * row per file. Large files run one after another on the calling thread and small files on a
 * thread pool. Every attempt goes through withRenewal, which swaps in a new client when stage
 * credentials expire; a generation counter under m_clientLock makes concurrent workers renew only
 * once. Uploads are optionally gzip-compressed into a temporary folder, hashed with SHA-256 and
 * encrypted as they stream; downloads are decrypted into the target folder. Before any file moves,
 * local paths in the reply are checked against the path the user's command names.
 */
#include "caldrix/client/transfer/FileTransferAgent.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/ClientLog.h"
#include "caldrix/client/platform/Gzip.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/storage/CaldrixAzureClient.h"
#include "caldrix/client/storage/CaldrixS3Client.h"
#include "caldrix/client/util/Base64.h"
#include "caldrix/client/util/ThreadPool.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fnmatch.h>
#include <fstream>
#include <vector>

namespace Caldrix {
namespace Client {

namespace {

// Read size for computeDigest: the upload file is hashed 65536 bytes per fread, so memory use
// stays fixed whatever the file size.
constexpr size_t DigestBlockBytes = 65536;

std::mutex injectedLock;
// Client returned for StageType::INJECTED stages, shared by every agent in the process; it stays
// null until injectClient sets it, and runCommand then reports the storage as not supported.
std::shared_ptr<IStorageClient> injectedClient;

int64_t systemSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Used when the parsed reply names local paths or files that the user's command does not allow, so
// the whole command stops before any file moves.
[[noreturn]] void refuseReply(const std::string& what)
{
    CXC_LOG(CLIENT_ERROR, "Refused transfer reply: %s", what.c_str());
    throw CaldrixTransferException(TRANSFER_INTERNAL_ERROR, what.c_str());
}

/// A folder path without its trailing "/" (the root stays "/").
std::string withoutTrailingSlash(std::string path)
{
    // Example: "/tmp/out//" becomes "/tmp/out", "/" stays "/" and an empty path stays empty, so
    // two spellings of one folder compare equal.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/// A name that stays inside the folder it is written to.
bool isSafeFileName(const std::string& name)
{
    // The character set is built with an explicit length of 3, so the NUL belongs to it; a plain
    // literal would end before the NUL.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

/// Removes the per-file temporary folder on every path out of an upload.
class TempFolderGuard {
public:
    // An empty path means no folder was created, so nothing is removed; otherwise the whole tree
    // goes, also when compression throws.
    ~TempFolderGuard()
    {
        if (!m_path.empty())
            cx_remove_directory_tree(m_path);
    }
    std::string& path() { return m_path; }

private:
    std::string m_path;
};

/// SHA-256 of the bytes handed over, as padded Base64 (the stored "cxr-digest").
class Sha256Text {
public:
    // Takes a SHA-256 context from the CryptoEngine singleton and initializes it once; update may
    // be called any number of times before finish, which gives 44 characters for the 32-byte
    // value.
    Sha256Text() : m_digest(Crypto::CryptoEngine::getInstance().createDigest(Crypto::DigestType::SHA256))
    {
        m_digest->initialize();
    }
    void update(const void* bytes, size_t length) { m_digest->update(bytes, length); }
    std::string finish()
    {
        std::vector<uint8_t> value(m_digest->digestSize());
        m_digest->finalize(value.data());
        return Util::Base64::encodeWithPadding(value);
    }

private:
    std::unique_ptr<Crypto::DigestContext> m_digest;
};

// Closes the handle on scope exit; a null handle from a failed fopen is kept and not closed, so
// callers test get() themselves.
class FileCloser {
public:
    explicit FileCloser(FILE* file) : m_file(file) {}
    ~FileCloser()
    {
        if (m_file)
            std::fclose(m_file);
    }
    FILE* get() const { return m_file; }

private:
    FILE* m_file;
};

} // namespace

std::shared_ptr<IStorageClient> StorageClientFactory::getClient(const StageInfo& stageInfo, int32_t parallel,
                                                                const TransferConfig* config)
{
    // A parallel of 0 or -3 still gives 1 thread.
    const unsigned threads = static_cast<unsigned>(std::max(1, parallel));
    switch (stageInfo.stageType) {
    case StageType::S3:
        CXC_LOG(CLIENT_INFO, "Creating S3 client");
        return std::make_shared<CaldrixS3Client>(stageInfo, threads, config);
    case StageType::AZURE:
        CXC_LOG(CLIENT_INFO, "Creating Azure client");
        return std::make_shared<CaldrixAzureClient>(stageInfo, threads, config);
    // Returns the shared injected client, which may be null; any other stage type throws
    // TRANSFER_FEATURE_NOT_SUPPORTED.
    case StageType::INJECTED: {
        std::lock_guard<std::mutex> guard(injectedLock);
        return injectedClient;
    }
    default: throw CaldrixTransferException(TRANSFER_FEATURE_NOT_SUPPORTED, "Remote storage not supported.");
    }
}

void StorageClientFactory::injectClient(std::shared_ptr<IStorageClient> client)
{
    std::lock_guard<std::mutex> guard(injectedLock);
    injectedClient = std::move(client);
}

std::string localPathOfCommand(const std::string& command)
{
    static const std::string scheme = "file://";
    for (size_t at = 0; at + scheme.size() <= command.size(); ++at) {
        if (cx_strncasecmp(command.c_str() + at, scheme.c_str(), scheme.size()) != 0)
            continue;
        const size_t start = at + scheme.size();
        const char quote = at > 0 && (command[at - 1] == '\'' || command[at - 1] == '"') ? command[at - 1] : 0;
        size_t end = start;
        while (end < command.size() && (quote ? command[end] != quote : !std::isspace(static_cast<unsigned char>(command[end]))))
            ++end;
        return command.substr(start, end - start);
    }
    return std::string();
}

std::unique_ptr<IFileTransferAgent> IFileTransferAgent::createAgent(ITransferStatement* transferStatement,
                                                                    const TransferConfig* transferConfig)
{
    return std::make_unique<FileTransferAgent>(transferStatement, transferConfig);
}

FileTransferAgent::FileTransferAgent(ITransferStatement* transferStatement, const TransferConfig* transferConfig,
                                     Clock clock)
    : m_transferStatement(transferStatement),
      m_transferConfig(transferConfig),
      m_clock(clock ? std::move(clock) : Clock(systemSeconds))
{
}

// Destroys the previous result, so a pointer returned by an earlier runCommand is no longer valid.
void FileTransferAgent::reset()
{
    m_result.reset();
    m_largeFiles.clear();
    m_smallFiles.clear();
    m_failedFiles.clear();
    std::lock_guard<std::mutex> guard(m_clientLock);
    m_client.reset();
}

// The plan must be parsed before a client can be chosen, and the client must exist before
// initFileMetadata, which may fetch download metadata through it. The returned result belongs to
// the agent and lives until the next runCommand.
ITransferResult* FileTransferAgent::runCommand(const std::string& command)
{
    reset();
    if (!m_transferStatement->parseTransferCommand(command, m_plan))
        throw CaldrixTransferException(TRANSFER_INTERNAL_ERROR, "Failed to parse response.");
    CXC_LOG(CLIENT_INFO, "Parse response succeed");
    m_plan.parallel = std::max(1, m_plan.parallel);
    {
        // The client is built outside m_clientLock, so the factory never runs while that lock is
        // held.
        auto client = StorageClientFactory::getClient(m_plan.stageInfo, m_plan.parallel, m_transferConfig);
        std::lock_guard<std::mutex> guard(m_clientLock);
        m_client = std::move(client);
        ++m_generation;
    }
    if (!m_client)
        throw CaldrixTransferException(TRANSFER_FEATURE_NOT_SUPPORTED, "Remote storage not supported.");
    // Taken from the user's command text rather than the parsed reply; it bounds which local paths
    // the reply may name.
    const std::string userPath = localPathOfCommand(command);
    initFileMetadata(command, userPath);
    if (m_plan.command == UPLOAD)
        upload(command);
    else if (m_plan.command == DOWNLOAD)
        download(command);
    else
        throw CaldrixTransferException(TRANSFER_INTERNAL_ERROR, "Invalid command type.");
    return m_result.get();
}

void FileTransferAgent::initFileMetadata(const std::string& command, const std::string& userPath)
{
    // The initializer keeps pointers into m_plan; renewToken parses into a plan of its own, so
    // these pointers stay valid.
    m_initializer.setAutoCompress(m_plan.autoCompress);
    m_initializer.setSourceCompression(&m_plan.sourceCompression);
    m_initializer.setEncryptionMaterials(&m_plan.encryptionMaterials);
    if (m_plan.command == UPLOAD) {
        if (userPath.empty())
            refuseReply("the command names no local file");
        for (const std::string& pattern : m_plan.srcLocations) {
            // Refused because C-string code would stop at the NUL and act on a pattern other than
            // the one checked.
            if (pattern.find('\0') != std::string::npos)
                refuseReply("a local file pattern holds a NUL character");
            m_initializer.listUploadFiles(pattern);
        }
        // Only files the user's own pattern matches leave the machine.
        for (const auto* files : {&m_largeFiles, &m_smallFiles})
            for (const FileMetadata& file : *files)
                if (fnmatch(userPath.c_str(), file.sourcePath.c_str(), FNM_PATHNAME) != 0)
                    refuseReply("the local file " + file.sourcePath + " is not matched by " + userPath);
    } else if (m_plan.command == DOWNLOAD) {
        checkDownloadTarget(userPath);
        for (size_t i = 0; i < m_plan.srcLocations.size(); ++i) {
            const std::string& name = m_plan.srcLocations[i];
            // Only the basename is written locally, and it must be a plain name, so a stage name
            // ending in ".." cannot place the file outside the target folder.
            if (!isSafeFileName(cx_file_basename(name.c_str())) || name.find('\0') != std::string::npos)
                refuseReply("the stage file name '" + name + "' cannot be written into the target folder");
            // Materials pair with stage names by index; at() throws std::out_of_range if the reply
            // holds fewer materials than names.
            const Crypto::EncryptionMaterial& material = m_plan.encryptionMaterials.at(i);
            const int outcome = withRenewal(command, [&](IStorageClient& client) {
                return m_initializer.addDownloadFile(name, m_plan.stageInfo.location, client, material);
            });
            if (outcome == OUTCOME_TOKEN_EXPIRED)
                CXC_LOG(CLIENT_DEBUG, "Token expired when getting download metadata");
            // A file whose metadata failed still gets a row. transferAll lists m_failedFiles but
            // never transfers them, so the row keeps the result's initial OUTCOME_FAILED and shows
            // ERROR.
            if (outcome != OUTCOME_SUCCESS) {
                FileMetadata failed;
                failed.sourcePath = m_plan.stageInfo.location + name;
                failed.targetName = cx_file_basename(name.c_str());
                m_failedFiles.push_back(std::move(failed));
            }
        }
    } else {
        CXC_LOG(CLIENT_FATAL, "Invalid command type %d", static_cast<int>(m_plan.command));
        throw CaldrixTransferException(TRANSFER_INTERNAL_ERROR, "Invalid command type.");
    }
}

void FileTransferAgent::checkDownloadTarget(const std::string& userFolder) const
{
    const std::string& location = m_plan.localLocation;
    // Both sides lose their trailing slashes and must then be equal: "/tmp/out/" matches
    // "/tmp/out", while "/tmp/out/sub" or an empty command path is refused.
    if (userFolder.empty() || location.find('\0') != std::string::npos ||
        withoutTrailingSlash(location) != withoutTrailingSlash(userFolder))
        refuseReply("the download folder '" + location + "' is not the one the command names");
}

// Rows follow the order large, small, failed. Each row points at a FileMetadata inside these
// vectors, so the vectors must keep their size while the result is in use.
void FileTransferAgent::transferAll(const std::string& command,
                                    const std::function<int(IStorageClient&, FileMetadata&)>& one)
{
    const uint32_t largeCount = static_cast<uint32_t>(m_largeFiles.size());
    m_result = std::make_unique<FileTransferExecutionResult>(
        m_plan.command, static_cast<uint32_t>(m_largeFiles.size() + m_smallFiles.size() + m_failedFiles.size()));
    uint32_t row = 0;
    for (std::vector<FileMetadata>* files : {&m_largeFiles, &m_smallFiles, &m_failedFiles})
        for (FileMetadata& file : *files) {
            file.overwrite = m_plan.overwrite;
            m_result->setFileMetadata(row++, &file);
        }
    // Each call writes only its own row, so pool threads never share a slot in the result.
    auto run = [&](FileMetadata& file, uint32_t fileRow) {
        m_result->setOutcome(fileRow, withRenewal(command, [&](IStorageClient& client) { return one(client, file); }));
    };
    for (uint32_t i = 0; i < largeCount; ++i)
        run(m_largeFiles[i], i);
    if (!m_smallFiles.empty()) {
        Util::ThreadPool pool(static_cast<uint32_t>(std::max(1, m_plan.parallel)));
        for (size_t j = 0; j < m_smallFiles.size(); ++j)
            pool.enqueue([&run, this, j, largeCount] { run(m_smallFiles[j], largeCount + static_cast<uint32_t>(j)); });
        pool.waitUntilIdle();   // raises what a worker raised
    }
}

void FileTransferAgent::upload(const std::string& command)
{
    transferAll(command, [this](IStorageClient& client, FileMetadata& file) { return uploadSingleFile(client, file); });
}

void FileTransferAgent::download(const std::string& command)
{
    // The target folder is created before any file is opened in it; a failure stops the whole
    // download with TRANSFER_MKDIR_ERROR.
    if (cx_create_directory(m_plan.localLocation) != 0) {
        CXC_LOG(CLIENT_ERROR, "Failed to create directory %s", m_plan.localLocation.c_str());
        throw CaldrixTransferException(TRANSFER_MKDIR_ERROR, m_plan.localLocation.c_str(), 1);
    }
    transferAll(command,
                [this](IStorageClient& client, FileMetadata& file) { return downloadSingleFile(client, file); });
}

// Copies the client pointer and its generation under one lock. A worker thus keeps its client
// alive and knows which generation it used, even if renewToken swaps the client meanwhile.
FileTransferAgent::ClientInUse FileTransferAgent::currentClient()
{
    std::lock_guard<std::mutex> guard(m_clientLock);
    return {m_client, m_generation};
}

// Repeats the attempt while it reports OUTCOME_TOKEN_EXPIRED and renewToken allows a retry. A
// refused renewal turns the expiry into OUTCOME_FAILED; any other outcome is returned as is.
int FileTransferAgent::withRenewal(const std::string& command, const std::function<int(IStorageClient&)>& attempt)
{
    while (true) {
        // The worker keeps the client it uses alive while a renewal replaces it.
        const ClientInUse inUse = currentClient();
        const int outcome = attempt(*inUse.client);
        if (outcome != OUTCOME_TOKEN_EXPIRED)
            return outcome;
        if (!renewToken(command, inUse.generation))
            return OUTCOME_FAILED;
    }
}

// m_renewLock lets only one renewal run at a time. For example, two workers fail on generation 3;
// the first renews to 4, and the second sees 4, returns true and retries with the new client
// without fetching credentials again.
bool FileTransferAgent::renewToken(const std::string& command, uint64_t usedGeneration)
{
    std::lock_guard<std::mutex> renewal(m_renewLock);
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        if (m_generation != usedGeneration)
            return true;   // another worker renewed meanwhile: retry with its client
    }
    const int64_t now = m_clock();
    // After a renewal, a second one within RenewalIntervalSeconds is refused and the file fails.
    // With a last renewal at second 100, an expiry at 100 + RenewalIntervalSeconds or earlier is
    // refused; a later one renews.
    if (m_renewed && now - m_lastRenewalTime <= RenewalIntervalSeconds) {
        // Fresh credentials expired at once: retrying would only hammer the stage.
        CXC_LOG(CLIENT_ERROR, "Stage credentials expired again within %lld s of their renewal",
                static_cast<long long>(RenewalIntervalSeconds));
        return false;
    }
    CXC_LOG(CLIENT_INFO, "Renew aws token");
    // A plan of its own: the running workers keep reading the plan they started with.
    TransferPlan renewed;
    m_transferStatement->parseTransferCommand(command, renewed);
    auto client = StorageClientFactory::getClient(renewed.stageInfo, m_plan.parallel, m_transferConfig);
    if (!client)
        throw CaldrixTransferException(TRANSFER_FEATURE_NOT_SUPPORTED, "Remote storage not supported.");
    // The new client and its generation are published under one lock, so currentClient never pairs
    // the new client with the old generation.
    std::lock_guard<std::mutex> guard(m_clientLock);
    m_client = std::move(client);
    ++m_generation;
    m_renewed = true;
    m_lastRenewalTime = now;
    return true;
}

// tempFolder is declared first, so it is destroyed last. The file stream below therefore closes
// before the temporary folder and its compressed copy are removed, on every exit path.
int FileTransferAgent::uploadSingleFile(IStorageClient& client, FileMetadata& file)
{
    TempFolderGuard tempFolder;
    if (file.compressOnUpload) {
        if (cx_create_upload_temp_dir(tempFolder.path()) != 0)
            throw CaldrixTransferException(TRANSFER_COMPRESSION_ERROR, 1);
        file.uploadPath = tempFolder.path() + file.targetName;
        compressSourceFile(file);   // digests the compressed bytes as they are written
    } else {
        file.uploadPath = file.sourcePath;
        file.uploadSize = file.sourceSize;
        computeDigest(file);
    }
    std::filebuf plain;
    // Failing to open only fails this file's row; compression and digest errors above throw
    // instead.
    if (!plain.open(file.uploadPath, std::ios::in | std::ios::binary)) {
        CXC_LOG(CLIENT_ERROR, "Cannot open %s for upload", file.uploadPath.c_str());
        return OUTCOME_FAILED;
    }
    // The stream below reads the key and IV from file.encryption, so encryption is prepared first.
    m_initializer.prepareEncryption(file);
    Crypto::CipherIOStream encrypting(&plain, Crypto::CIPHER_ENCRYPT, file.encryption.fileKey, file.encryption.iv,
                                      Crypto::TransferStreamBlockBytes);
    return client.upload(file, encrypting);
}

// If either open fails, the code is -1. cx_gzip_file passes each compressed chunk to the callback,
// so the digest covers exactly the bytes written without reading the output again.
void FileTransferAgent::compressSourceFile(FileMetadata& file)
{
    CXC_LOG(CLIENT_DEBUG, "Starting file compression");
    FileCloser in(std::fopen(file.sourcePath.c_str(), "rb"));
    FileCloser out(std::fopen(file.uploadPath.c_str(), "wb"));
    uint64_t compressedSize = 0;
    Sha256Text digest;
    int code = in.get() && out.get() ? cx_gzip_file(in.get(), out.get(), &compressedSize,
                                                    [&digest](const unsigned char* bytes, size_t length) {
                                                        digest.update(bytes, length);
                                                    })
                                     : -1;
    // Flushing surfaces buffered write errors before the compressed size is trusted; it runs only
    // when gzip succeeded.
    if (code == 0 && std::fflush(out.get()) != 0)
        code = -1;
    if (code != 0) {
        CXC_LOG(CLIENT_ERROR, "Failed to compress source file. Error code: %d", code);
        throw CaldrixTransferException(TRANSFER_COMPRESSION_ERROR, code);
    }
    file.uploadSize = static_cast<int64_t>(compressedSize);
    file.digest = digest.finish();
}

// Hashes the file at uploadPath until fread returns 0; a file that cannot be opened throws rather
// than failing the row.
void FileTransferAgent::computeDigest(FileMetadata& file)
{
    Sha256Text digest;
    FileCloser in(std::fopen(file.uploadPath.c_str(), "rb"));
    if (!in.get())
        throw CaldrixTransferException(TRANSFER_INTERNAL_ERROR, ("cannot read " + file.uploadPath).c_str());
    std::vector<char> block(DigestBlockBytes);
    size_t got;
    while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0)
        digest.update(block.data(), got);
    file.digest = digest.finish();
}

int FileTransferAgent::downloadSingleFile(IStorageClient& client, FileMetadata& file)
{
    // Example: the folder "/tmp/out/" and the name "a.csv" give "/tmp/out/a.csv".
    file.localPath = withoutTrailingSlash(m_plan.localLocation) + "/" + file.targetName;
    if (file.encryption.fileKey.bitLength == 0)
        return OUTCOME_FAILED;   // a file whose object could not be read
    int outcome = OUTCOME_FAILED;
    {
        std::filebuf plain;
        // Opening with trunc replaces any existing file of that name.
        if (!plain.open(file.localPath, std::ios::out | std::ios::binary | std::ios::trunc)) {
            CXC_LOG(CLIENT_DEBUG, "Could not open file to download: %s", file.localPath.c_str());
            return OUTCOME_FAILED;
        }
        Crypto::CipherIOStream decrypting(&plain, Crypto::CIPHER_DECRYPT, file.encryption.fileKey, file.encryption.iv,
                                          Crypto::TransferStreamBlockBytes);
        outcome = client.download(file, decrypting);
        // The filebuf is closed and checked inside this block, so buffered bytes that cannot be
        // written fail the download, and the file is closed before it may be removed.
        if (!plain.close())
            outcome = OUTCOME_FAILED;
    }
    // A failed download leaves no partial plaintext behind.
    if (outcome != OUTCOME_SUCCESS)
        std::remove(file.localPath.c_str());
    return outcome;
}

} // namespace Client
} // namespace Caldrix
