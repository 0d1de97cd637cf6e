/*
 * Runs the file transfer agent end to end against an in-memory stage, and checks the result table
 * it returns. Each AgentTest injects a MemoryStage into StorageClientFactory in SetUp, scripts a
 * TransferPlan on a ScriptedStatement with planUpload, runs a PUT or GET command through
 * FileTransferAgent, and reads the rows back with rows. The agent's worker threads call
 * MemoryStage and ScriptedStatement, so their counters are atomic and the stored objects sit
 * behind a mutex. Local files come from a Folder, a temporary directory that is deleted with the
 * fixture.
 */
#include "caldrix/client/transfer/FileTransferAgent.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/util/Base64.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Caldrix::Client;

// Typed int64_t so that products such as 4 * 1024 * MiB + 1 are computed in 64 bits and do not
// overflow an int.
constexpr int64_t MiB = 1024 * 1024;

class Folder {
public:
    Folder()
    {
        // mkdtemp replaces the six trailing X characters in place, so the template must be a
        // writable array and not a pointer to a literal.
        char path[] = "/tmp/cxagentXXXXXX";
        if (!mkdtemp(path))
            throw std::runtime_error("mkdtemp");
        m_path = path;
    }
    // Removes the whole tree, including anything the agent wrote, when the fixture is destroyed.
    ~Folder() { cx_remove_directory_tree(m_path); }
    std::string file(const std::string& name, const std::string& bytes) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is handed out.
        std::ofstream(m_path + "/" + name, std::ios::binary) << bytes;
        return m_path + "/" + name;
    }
    /// A sparse file: sizes only, no data written.
    void sparse(const std::string& name, int64_t size) const
    {
        // ftruncate extends the empty file to size without writing data, so multi-gigabyte files
        // cost no disk space. The ASSERT macros need this function to return void.
        const int fd = ::open((m_path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

/// An in-memory stage whose uploads can be scripted to report expired credentials.
class MemoryStage : public IStorageClient {
public:
    // Number of upload calls still to answer with OUTCOME_TOKEN_EXPIRED. It is atomic so
    // concurrent workers each claim one.
    std::atomic<int> expiredUploadsLeft{0};
    std::atomic<bool> throwOnUpload{false};
    // Guards objects and metadata, which several workers reach at once.
    std::mutex lock;
    // Stored bytes and the metadata that came with them, both keyed by target name.
    std::map<std::string, std::string> objects;
    std::map<std::string, FileMetadata> metadata;

    RemoteStorageRequestOutcome upload(FileMetadata& file, std::iostream& source) override
    {
        if (throwOnUpload)
            throw std::runtime_error("stage client broke");
        // fetch_sub returns the value before the decrement. With 4 set, the first four calls get
        // expired and later calls upload. The counter keeps falling below zero afterwards.
        if (expiredUploadsLeft.fetch_sub(1) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));   // let the workers collide
            return OUTCOME_TOKEN_EXPIRED;
        }
        // The source is read outside the lock, so parallel uploads copy their bytes at the same
        // time.
        std::ostringstream bytes;
        bytes << source.rdbuf();
        std::lock_guard<std::mutex> guard(lock);
        // Without overwrite, an existing name is left as it is and reported as OUTCOME_SKIPPED.
        if (!file.overwrite && objects.count(file.targetName))
            return OUTCOME_SKIPPED;
        objects[file.targetName] = bytes.str();
        metadata[file.targetName] = file;
        return OUTCOME_SUCCESS;
    }
    RemoteStorageRequestOutcome download(FileMetadata& file, std::iostream& target) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // at throws std::out_of_range for a name that was never uploaded.
        target << objects.at(file.targetName);
        target.flush();
        // Reports failure when writing left the target stream in a failed state.
        return target ? OUTCOME_SUCCESS : OUTCOME_FAILED;
    }
    RemoteStorageRequestOutcome getRemoteMetadata(const std::string& stagePath, FileMetadata& file) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Lookups use only the last path component of stagePath.
        const auto found = metadata.find(cx_file_basename(stagePath.c_str()));
        if (found == metadata.end())
            return OUTCOME_FAILED;
        file.encryption = found->second.encryption;
        // Reports the size of the stored bytes, which for an encrypted upload is the padded
        // length: 16 for the 10-byte a.bin below.
        file.sourceSize = static_cast<int64_t>(objects[found->first].size());
        return OUTCOME_SUCCESS;
    }
};

// Base64 of 16 bytes that each hold 7, used as the master key in every plan.
const std::string kMasterKey = Util::Base64::encodeWithPadding(std::vector<uint8_t>(16, 7));

/// Answers every command with a plan over the injected stage; counts the parses.
class ScriptedStatement : public ITransferStatement {
public:
    // Copied out on every parse, so edits made before runCommand decide what the agent sees,
    // including on a credential renewal.
    TransferPlan plan;
    std::atomic<int> parses{0};

    bool parseTransferCommand(const std::string&, TransferPlan& out) override
    {
        // Atomic because the renewal parse can come from a worker thread.
        ++parses;
        out = plan;
        // A failed parse is reported only for a plan left at COMMAND_INVALID.
        return plan.command != COMMAND_INVALID;
    }
};

class AgentTest : public ::testing::Test {
protected:
    // Every agent in the fixture gets this stage through the factory. TearDown clears it so it
    // does not outlive the test.
    void SetUp() override { StorageClientFactory::injectClient(stage); }
    void TearDown() override { StorageClientFactory::injectClient(nullptr); }

    // Starts from a fresh TransferPlan so that no earlier edits survive. It then sets an upload
    // over one source pattern, one encryption material and the injected stage.
    void planUpload(const std::string& pattern, int parallel = 4, bool autoCompress = false)
    {
        statement.plan = TransferPlan();
        statement.plan.command = UPLOAD;
        statement.plan.parallel = parallel;
        statement.plan.autoCompress = autoCompress;
        statement.plan.srcLocations = {pattern};
        statement.plan.encryptionMaterials = {{kMasterKey, "q1", 1}};
        statement.plan.stageInfo.stageType = StageType::INJECTED;
        statement.plan.stageInfo.location = "stage/";
    }

    // Drains the result: advance moves to each row, and columnText fills one cell per column.
    std::vector<std::vector<std::string>> rows(ITransferResult& result)
    {
        std::vector<std::vector<std::string>> all;
        while (result.advance()) {
            std::vector<std::string> row(static_cast<size_t>(result.columnCount()));
            for (int32_t i = 0; i < result.columnCount(); ++i)
                result.columnText(i, row[static_cast<size_t>(i)]);
            all.push_back(row);
        }
        return all;
    }

    Folder folder;
    std::shared_ptr<MemoryStage> stage = std::make_shared<MemoryStage>();
    ScriptedStatement statement;
    TransferConfig config;
};

TEST_F(AgentTest, LargeFilesGoFirstThenSmallOnesInNameOrderWithSizesBeyond32Bits)
{
    // Sizes straddle 64 MiB. b.bin at 67108865 bytes is expected first, while c.bin at exactly
    // 67108864 comes after a.bin with the small files.
    folder.sparse("b.bin", 64 * MiB + 1);
    folder.sparse("c.bin", 64 * MiB);
    folder.file("a.bin", "0123456789");
    planUpload(folder.path() + "/*.bin", 2);
    FileTransferAgent agent(&statement, &config);
    auto all = rows(*agent.runCommand("PUT file://" + folder.path() + "/*.bin @s"));
    ASSERT_EQ(all.size(), 3u);
    // Column 3 rounds 67108865 up to the next multiple of 16, giving 67108880. The 10-byte a.bin
    // likewise becomes 16.
    EXPECT_EQ(all[0], (std::vector<std::string>{"b.bin", "b.bin", "67108865", "67108880", "none", "none", "UPLOADED",
                                                "ENCRYPTED", ""}));
    EXPECT_EQ(all[1][0], "a.bin");
    EXPECT_EQ(all[1][3], "16");
    EXPECT_EQ(all[2][0], "c.bin");
    EXPECT_EQ(stage->objects.at("a.bin").size(), 16u);
    // The stored bytes must not start with the plaintext, which shows they were encrypted.
    EXPECT_NE(stage->objects.at("a.bin").substr(0, 10), "0123456789");

    // 4 * 1024 * MiB + 1 is 4294967297, past 32 bits. Only the listing is checked, so no 4 GiB
    // upload runs.
    folder.sparse("huge.bin", 4 * 1024 * MiB + 1);
    std::vector<FileMetadata> small, large;
    // The initializer sorts what it lists into small and large, which it holds by reference.
    FileMetadataInitializer listing(small, large);
    listing.setAutoCompress(false);
    listing.listUploadFiles(folder.path() + "/huge.bin");
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].sourceSize, 4 * 1024 * MiB + 1);
}

TEST_F(AgentTest, WorkersThatHitExpiredCredentialsTogetherRenewOnce)
{
    for (const char* name : {"a.csv", "b.csv", "c.csv", "d.csv"})
        folder.file(name, name);
    planUpload(folder.path() + "/*.csv", 4);
    // Each of the four workers gets one expired reply, and the 20 ms sleep in upload keeps them
    // expired at the same time.
    stage->expiredUploadsLeft = 4;
    FileTransferAgent agent(&statement, &config, [] { return int64_t(1000000); });
    auto all = rows(*agent.runCommand("PUT file://" + folder.path() + "/*.csv @s"));
    ASSERT_EQ(all.size(), 4u);
    for (const auto& row : all)
        EXPECT_EQ(row[6], "UPLOADED") << row[0];
    EXPECT_EQ(statement.parses, 2) << "the command and one renewal";
}

TEST_F(AgentTest, CredentialsThatExpireAgainRightAfterARenewalFailTheFileInsteadOfSpinning)
{
    folder.file("a.csv", "a");
    planUpload(folder.path() + "/a.csv", 1);
    // Every upload answers expired. A second expiry right after the one renewal must end the file
    // as ERROR rather than retry without end.
    stage->expiredUploadsLeft = 1000;
    FileTransferAgent agent(&statement, &config, [] { return int64_t(5000); });
    auto all = rows(*agent.runCommand("PUT file://" + folder.path() + "/a.csv @s"));
    EXPECT_EQ(all.at(0)[6], "ERROR");
    EXPECT_EQ(statement.parses, 2);
}

TEST_F(AgentTest, ParallelBelowOneStillFinishesAndCompressedCopiesAreRemoved)
{
    folder.file("a.csv", std::string(10000, 'x'));
    // A parallel value of 0, with auto compression on.
    planUpload(folder.path() + "/a.csv", 0, true);
    FileTransferAgent agent(&statement, &config);
    auto all = rows(*agent.runCommand("PUT file://" + folder.path() + "/a.csv @s"));
    ASSERT_EQ(all.size(), 1u);
    // Compression appends .gz to the target name, and column 5 reports gzip.
    EXPECT_EQ(all[0][1], "a.csv.gz");
    EXPECT_EQ(all[0][5], "gzip");
    // rfind at position 0 is a prefix test: the compressed copy was written under the temp path.
    EXPECT_EQ(stage->metadata.at("a.csv.gz").uploadPath.rfind(cx_get_temp_path(), 0), 0u);
    EXPECT_NE(access(stage->metadata.at("a.csv.gz").uploadPath.c_str(), F_OK), 0) << "temporary copy left";

    // The digest taken while compressing is the SHA-256 of the gzip bytes that were encrypted.
    const FileMetadata& stored = stage->metadata.at("a.csv.gz");
    std::stringbuf compressed;
    {
        // Decrypts with the per-file key and IV kept in the uploaded metadata. The inner scope
        // destroys the stream so that all output reaches compressed before it is read.
        Crypto::CipherIOStream decrypting(&compressed, Crypto::CIPHER_DECRYPT, stored.encryption.fileKey,
                                          stored.encryption.iv);
        decrypting << stage->objects.at("a.csv.gz");
        decrypting.flush();
    }
    const std::string gzipBytes = compressed.str();
    ASSERT_EQ(static_cast<int64_t>(gzipBytes.size()), stored.uploadSize);
    // 0x1F is the first byte of the gzip magic number.
    EXPECT_EQ(static_cast<unsigned char>(gzipBytes.at(0)), 0x1Fu);
    auto digest = Crypto::CryptoEngine::getInstance().createDigest(Crypto::DigestType::SHA256);
    digest->initialize();
    digest->update(gzipBytes.data(), gzipBytes.size());
    // A SHA-256 digest is 32 bytes.
    std::vector<uint8_t> value(32);
    digest->finalize(value.data());
    EXPECT_EQ(stored.digest, Util::Base64::encodeWithPadding(value));
}

TEST_F(AgentTest, AnExceptionInAWorkerReachesTheCaller)
{
    folder.file("a.csv", "a");
    folder.file("b.csv", "b");
    planUpload(folder.path() + "/*.csv", 2);
    // Every upload throws. The exception must come out of runCommand rather than turn into an
    // ERROR row.
    stage->throwOnUpload = true;
    FileTransferAgent agent(&statement, &config);
    EXPECT_THROW(agent.runCommand("PUT file://" + folder.path() + "/*.csv @s"), std::runtime_error);
}

TEST_F(AgentTest, RefusesRepliesThatLeaveTheCommandsPaths)
{
    folder.file("a.csv", "a");
    const std::string secret = folder.file("secret.txt", "s");
    struct Case {
        const char* what;
        std::function<void(TransferPlan&)> change;
        std::string command;
    };
    // A download into the out folder that each GET case's plan names below.
    const std::string get = "GET @s file://" + folder.path() + "/out/";
    // Each case edits a valid plan so the reply names a path the command did not. The cases are a
    // file outside the PUT pattern, another local folder, a parent reference, a backslash, an
    // embedded NUL, and a directory with no file name.
    const std::vector<Case> cases = {
        {"a file outside the pattern", [&](TransferPlan& p) { p.srcLocations = {secret}; },
         "PUT file://" + folder.path() + "/*.csv @s"},
        {"another folder", [&](TransferPlan& p) { p.localLocation = folder.path() + "/elsewhere"; }, get},
        {"dot dot", [](TransferPlan& p) { p.srcLocations = {"x/.."}; }, get},
        {"backslash", [](TransferPlan& p) { p.srcLocations = {"..\\x"}; }, get},
        {"NUL", [](TransferPlan& p) { p.srcLocations = {std::string("a\0b", 3)}; }, get},
        {"empty", [](TransferPlan& p) { p.srcLocations = {"dir/"}; }, get},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting the plan keeps one case's edit from leaking into the next.
        planUpload(folder.path() + "/*.csv");
        // A prefix test: GET cases become downloads into out with one encryption material.
        if (c.command.rfind("GET", 0) == 0) {
            statement.plan.command = DOWNLOAD;
            statement.plan.localLocation = folder.path() + "/out";
            statement.plan.encryptionMaterials.resize(1);
        }
        c.change(statement.plan);
        FileTransferAgent agent(&statement, &config);
        try {
            agent.runCommand(c.command);
            ADD_FAILURE() << "accepted";
        } catch (const CaldrixTransferException& refused) {
            EXPECT_EQ(refused.code(), TRANSFER_INTERNAL_ERROR);
        }
        // A refused reply must leave nothing uploaded and must not create the elsewhere folder.
        EXPECT_TRUE(stage->objects.empty());
        EXPECT_NE(access((folder.path() + "/elsewhere").c_str(), F_OK), 0);
    }
}

TEST(TransferResult, ColumnsStatusesAndLookups)
{
    // Two upload rows share one metadata object but have different outcomes.
    FileTransferExecutionResult upload(UPLOAD, 2);
    FileMetadata skipped;
    skipped.sourcePath = "/data/in/x.csv";
    skipped.targetName = "x.csv.gz";
    upload.setFileMetadata(0, &skipped);
    upload.setOutcome(0, OUTCOME_SKIPPED);
    upload.setFileMetadata(1, &skipped);
    upload.setOutcome(1, OUTCOME_FAILED);
    // In each call the second argument is the length of the name. An unknown name gives -1.
    EXPECT_EQ(upload.columnIndexOf("SOURCE", 6), 0);
    EXPECT_EQ(upload.columnIndexOf("nothing", 7), -1);
    try {
        // Upload results have nine columns, 0 to 8, so index 9 is past the end.
        upload.columnName(9);
        ADD_FAILURE();
    } catch (const CaldrixTransferException& e) {
        EXPECT_STREQ(e.what(), "Column index 9 out of range. Total column count: 9");
    }
    std::string text;
    ASSERT_TRUE(upload.advance());
    // Column 0 shows only the file name from sourcePath, without its folders.
    upload.columnText(0, text);
    EXPECT_EQ(text, "x.csv");
    upload.columnText(6, text);
    EXPECT_EQ(text, "SKIPPED");
    upload.columnText(8, text);
    EXPECT_EQ(text, "File with same name already exists. SKIPPED");
    ASSERT_TRUE(upload.advance());
    upload.columnText(6, text);
    EXPECT_EQ(text, "ERROR");
    EXPECT_FALSE(upload.advance());

    // A download result with no rows still has five columns, and it has nothing to advance to.
    FileTransferExecutionResult download(DOWNLOAD, 0);
    EXPECT_EQ(download.columnCount(), 5);
    EXPECT_EQ(download.columnIndexOf("size", 4), 1);
    EXPECT_FALSE(download.advance());
}

} // namespace
