/*
 * Tests the in-memory OCSP response cache and its on-disk file. The fixture fetches the emulator's
 * cache document, computes the leaf's certificate ID and its Base64 member name, and keeps the
 * leaf's response, so each test can assemble members of the form [query time, response] and check
 * `load`, `lookup`, `insert`, `print`, `merge` and `remove`. The `CacheFile` tests write under a
 * temporary home and check permissions, the lock file's age rules, the size limit, and refusal of
 * symbolic links.
 */
#include "support/OcspPeer.h"

#include "ocsp/CacheFile.h"
#include "ocsp/Codecs.h"
#include "ocsp/HttpFetch.h"
#include "ocsp/ResponseCache.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

namespace {

using cx::ocsp::CacheFile;
using cx::ocsp::ResponseCache;
using cx::ocsp::TransferLines;

/// Responses the emulator's cache server hands out, for the leaf of its PKI.
class ResponseCacheTest : public testing::Test {
protected:
    // The certificate ID is a SHA-1 ID built from the chain's first certificate (the leaf) and the
    // second (its issuer), matching how the cache document names its members. Item 1 of the leaf's
    // member is its Base64 response.
    ResponseCacheTest() : peer("server"), now(std::time(nullptr))
    {
        cx::ocsp::HttpRequest request;
        request.url = peer.cacheDocumentUrl();
        const cx::ocsp::HttpReply reply = cx::ocsp::fetch(request);
        EXPECT_EQ(reply.status, 200);
        const cxtest::Json document(reply.body);
        leafId.reset(OCSP_cert_to_id(EVP_sha1(), sk_X509_value(peer.chain.get(), 0), sk_X509_value(peer.chain.get(), 1)));
        leafName = cx::ocsp::certIdBase64(leafId.get());
        const cJSON* member = document.get(leafName.c_str());
        EXPECT_TRUE(cJSON_IsArray(member));
        leafResponse = cJSON_GetArrayItem(member, 1)->valuestring;
    }

    /// A document with the leaf's member given as JSON text.
    std::string Document(const std::string& value) const { return "{\"" + leafName + "\":" + value + "}"; }
    // Builds a member in the cache's [query time, response] layout, so a test can choose the
    // member's age.
    std::string Member(int64_t queryTime) const
    {
        return "[" + std::to_string(queryTime) + ",\"" + leafResponse + "\"]";
    }

    cxtest::OcspPeer peer;
    const std::time_t now;
    cx::ocsp::CertIdPtr leafId;
    std::string leafName;
    std::string leafResponse;
    TransferLines lines;
};

// Five days is 432000 s, so an age of 431999 still hits and 432000 misses. A query time in the
// future (age -10) also misses, and a miss does not delete the member.
TEST_F(ResponseCacheTest, MembersExpireAtFiveDays)
{
    const struct {
        int64_t age;
        bool hit;
    } rows[] = {{0, true}, {431999, true}, {432000, false}, {-10, false}};
    for (const auto& row : rows) {
        ResponseCache cache;
        ASSERT_TRUE(cache.load(Document(Member(now - row.age))));
        EXPECT_EQ(cache.lookup(leafId.get(), now, lines) != nullptr, row.hit) << row.age;
        EXPECT_EQ(cache.size(), 1u) << "an expired member stays until it is replaced";
    }
}

// Members that are badly formed are dropped: a non-numeric time, a response that is not text, or
// no response at all. A value that is not an array, text that is not Base64, or Base64 that is not
// a response only misses. Expiry is checked first, so an expired member with a bad response is
// kept.
TEST_F(ResponseCacheTest, MalformedMembersMissAndTheInvalidOnesAreRemoved)
{
    const std::string recent = std::to_string(now);
    const std::string expired = std::to_string(now - ResponseCache::kMaxAgeSeconds);
    const struct {
        std::string value;
        size_t membersLeft;
    } rows[] = {
        {"\"not an array\"", 1},
        {"[\"noon\", \"" + leafResponse + "\"]", 0},        // the query time is not a number
        {"[" + recent + ", 5]", 0},                          // the response is not text
        {"[" + expired + ", 5]", 1},                         // expired first: kept
        {"[" + recent + ", \"not Base64!\"]", 1},
        {"[" + recent + ", \"AAAA\"]", 1},                   // Base64, but no response
        {"[" + recent + "]", 0},
    };
    for (const auto& row : rows) {
        ResponseCache cache;
        ASSERT_TRUE(cache.load(Document(row.value))) << row.value;
        EXPECT_EQ(cache.lookup(leafId.get(), now, lines), nullptr) << row.value;
        EXPECT_EQ(cache.size(), row.membersLeft) << row.value;
    }
}

// Neither "garbage" nor "QUJD" decodes to a certificate ID, so both are skipped, and the leaf's
// member, spliced in after them by dropping its opening brace, is still found.
TEST_F(ResponseCacheTest, NamesThatDoNotDecodeAreSkipped)
{
    ResponseCache cache;
    ASSERT_TRUE(cache.load("{\"garbage\":[1,\"x\"],\"QUJD\":[1,\"x\"]," + Document(Member(now)).substr(1)));
    EXPECT_NE(cache.lookup(leafId.get(), now, lines), nullptr);
}

TEST_F(ResponseCacheTest, InsertReplacesTheMemberAndSurvivesPrintAndLoad)
{
    ResponseCache cache;
    ASSERT_TRUE(cache.load(Document(Member(now - 100))));
    const cx::ocsp::ResponsePtr response = cache.lookup(leafId.get(), now, lines);
    ASSERT_NE(response, nullptr);
    // Inserting for an ID that is already present replaces its member rather than adding one, and
    // marks the cache as modified.
    cache.insert(leafId.get(), response.get(), now, lines);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_TRUE(cache.modified());

    ResponseCache reloaded;
    ASSERT_TRUE(reloaded.load(cache.print()));
    // `print` writes compact JSON with no spaces, newlines or tabs.
    EXPECT_EQ(cache.print().find_first_of(" \n\t"), std::string::npos);
    EXPECT_NE(reloaded.lookup(leafId.get(), now, lines), nullptr);
    const cxtest::Json printed(reloaded.print());
    // After insert, the member's query time is the time passed to `insert`, here `now`, not the
    // time it was first loaded with.
    EXPECT_EQ(cJSON_GetArrayItem(printed.get(leafName.c_str()), 0)->valuedouble, static_cast<double>(now));

    reloaded.remove(leafId.get(), lines);
    EXPECT_EQ(reloaded.size(), 0u);
}

TEST_F(ResponseCacheTest, MergeKeepsTheLaterOfTwoMembersForOneCertificate)
{
    ResponseCache cache;
    cache.ensure();
    // The leaf appears twice: the member with the later query time (now-10) wins, and the name
    // that is not an ID is dropped.
    cache.merge("{\"" + leafName + "\":" + Member(now - 20) + ",\"" + leafName + "\":" + Member(now - 10) +
                    ",\"not-an-id\":[1,\"x\"]}",
                lines);
    EXPECT_EQ(cache.size(), 1u);
    const cxtest::Json printed(cache.print());
    EXPECT_EQ(cJSON_GetArrayItem(printed.get(leafName.c_str()), 0)->valuedouble, static_cast<double>(now - 10));
    // Merging text that is not valid JSON leaves the cache as it was.
    cache.merge("{not json", lines);
    EXPECT_EQ(cache.size(), 1u);
}

// ---- the file -------------------------------------------------------------------------------

std::vector<std::string> NamesIn(const std::string& directory)
{
    // Lists a folder's entries other than "." and "..". A folder that cannot be opened gives an
    // empty list.
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

class CacheFileTest : public testing::Test {
protected:
    // The cache folder sits two levels below the temporary home, so `write` has to create it. The
    // test then checks that it was created with mode 0700.
    std::string directory() const { return home.path() + "/deeper/caldrix"; }
    // Backdates the lock file's access and modification times by the given number of seconds. A
    // negative value puts them in the future.
    void ageLock(const CacheFile& file, std::time_t seconds) const
    {
        const utimbuf times{now - seconds, now - seconds};
        ASSERT_EQ(utime(file.lockPath().c_str(), &times), 0);
    }
    static mode_t modeOf(const std::string& path)
    {
        struct stat status {};
        // Keeps only the permission bits, and gives 0 when `stat` fails.
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
    }

    cxtest::TempDir home;
    TransferLines lines;
    const std::time_t now = std::time(nullptr);
};

TEST_F(CacheFileTest, WritesAPrivateFileInAPrivateFolderAndReadsItBack)
{
    const CacheFile file(directory());
    EXPECT_EQ(file.read(lines), std::nullopt);
    ASSERT_TRUE(file.write("{\"a\":[1,\"b\"]}", now, lines));
    EXPECT_EQ(file.read(lines), std::optional<std::string>("{\"a\":[1,\"b\"]}"));
    EXPECT_EQ(modeOf(file.path()), 0600u);
    EXPECT_EQ(modeOf(directory()), 0700u);
    // A successful write leaves only the cache file behind, with no lock or temporary file.
    EXPECT_EQ(NamesIn(directory()), std::vector<std::string>{CacheFile::kFileName})
        << "no lock or temporary file is left";
}

TEST_F(CacheFileTest, AYoungLockSkipsTheWriteAndAnOldOneIsRemoved)
{
    const CacheFile file(directory());
    ASSERT_TRUE(file.write("old", now, lines));
    const struct {
        std::time_t lockAge;
        bool written;
    } rows[] = {{600, false}, {-600, false}, {7200, true}};
    for (const auto& row : rows) {
        // Each row plants a fresh lock, and afterwards removes any leftover and rewrites "old", so
        // every row starts from the same state.
        home.write("deeper/caldrix/ocsp_response_cache.json.lck", "");
        ageLock(file, row.lockAge);
        EXPECT_EQ(file.write("new", now, lines), row.written) << row.lockAge;
        EXPECT_EQ(*file.read(lines), row.written ? "new" : "old") << row.lockAge;
        struct stat status {};
        EXPECT_EQ(stat(file.lockPath().c_str(), &status) == 0, !row.written) << row.lockAge;
        std::remove(file.lockPath().c_str());
        ASSERT_TRUE(file.write("old", now, lines));
    }
}

TEST_F(CacheFileTest, OverLongFilesAndLinksAreNotRead)
{
    const CacheFile file(directory());
    ASSERT_TRUE(file.write("{}", now, lines));
    // Extends the file one byte past `kMaxFileBytes`, and a file that large is refused.
    ASSERT_EQ(truncate(file.path().c_str(), static_cast<off_t>(CacheFile::kMaxFileBytes) + 1), 0);
    EXPECT_EQ(file.read(lines), std::nullopt);

    home.write("elsewhere.json", "{}");
    std::remove(file.path().c_str());
    // A cache file that is a symbolic link is not followed, even though its target holds valid
    // JSON.
    ASSERT_EQ(symlink(home.file("elsewhere.json").c_str(), file.path().c_str()), 0);
    EXPECT_EQ(file.read(lines), std::nullopt);

    // A cache folder that is a link (say, planted in a shared /tmp) is neither read nor written.
    ASSERT_EQ(symlink(home.path().c_str(), home.file("linked").c_str()), 0);
    const CacheFile linked(home.file("linked"));
    EXPECT_FALSE(linked.write("{}", now, lines));
    EXPECT_EQ(linked.read(lines), std::nullopt);
}

} // namespace
