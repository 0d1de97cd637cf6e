// The storage clients of the client library trust the CA bundle that the client core's global
// attribute names when the transfer configuration gives none.
#include "caldrix/client/storage/CaldrixAzureClient.h"
#include "caldrix/client/storage/CaldrixS3Client.h"
#include "caldrix/core/caldrix_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace Caldrix::Client;

StageInfo s3Stage()
{
    StageInfo stage;
    stage.location = "bucket/prefix/";
    stage.region = "us-west-2";
    stage.credentials = {{"AWS_KEY_ID", "id"}, {"AWS_SECRET_KEY", "secret"}, {"AWS_TOKEN", ""}};
    return stage;
}

// Both stage builders return the same stage on every call, so only the CA bundle sources change
// between cases.
StageInfo azureStage()
{
    StageInfo stage;
    stage.stageType = StageType::AZURE;
    stage.location = "container/";
    stage.storageAccount = "account";
    stage.endPoint = "blob.example";
    stage.credentials = {{"AZURE_SAS_KEY", "?sv=1&sig=x"}};
    return stage;
}

// TearDown clears the core's CA bundle attribute and the test variable, so neither carries into
// later tests in the process.
class StorageCaBundle : public ::testing::Test {
protected:
    void TearDown() override
    {
        caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, nullptr);
        unsetenv("CALDRIX_TEST_CA_BUNDLE_FILE");
    }
};

TEST_F(StorageCaBundle, TheSessionsBundleThenTheCoresGlobalAttributeThenTheTestVariable)
{
    // With 600 characters the path runs far past 260, so any cut to a fixed length would show as a
    // different result.
    const std::string longPath = "/" + std::string(600, 'd') + "/core-ca.pem";   // beyond 260 characters
    struct Case {
        const char* what;
        const char* global;
        const char* configured;
        const char* environment;
        std::string s3;
        std::string azure;
    };
    // The order checked: the configured bundle first, then the core's global attribute, then
    // CALDRIX_TEST_CA_BUNDLE_FILE, which only the Azure client reads; with none of them, both
    // clients report an empty path.
    const Case cases[] = {
        {"nothing anywhere", nullptr, "", nullptr, "", ""},
        {"the core's attribute", "/etc/core-ca.pem", "", nullptr, "/etc/core-ca.pem", "/etc/core-ca.pem"},
        {"a long path is not cut", longPath.c_str(), "", nullptr, longPath, longPath},
        {"the session's bundle wins", "/etc/core-ca.pem", "/etc/session-ca.pem", nullptr, "/etc/session-ca.pem",
         "/etc/session-ca.pem"},
        {"the test variable last, Azure only", nullptr, "", "/tmp/test-ca.pem", "", "/tmp/test-ca.pem"},
        {"the core's attribute before the test variable", "/etc/core-ca.pem", "", "/tmp/test-ca.pem",
         "/etc/core-ca.pem", "/etc/core-ca.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets all three sources, so no value carries over from the case before.
        caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, c.global);
        if (c.environment)
            setenv("CALDRIX_TEST_CA_BUNDLE_FILE", c.environment, 1);
        else
            unsetenv("CALDRIX_TEST_CA_BUNDLE_FILE");
        // TransferConfig is built from the configured bundle, where an empty text means none was
        // given.
        TransferConfig config{c.configured};
        EXPECT_EQ(CaldrixS3Client(s3Stage(), 2, &config).caBundleFile(), c.s3);
        EXPECT_EQ(CaldrixAzureClient(azureStage(), 2, &config).caBundleFile(), c.azure);
    }
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, "/etc/core-ca.pem");
    // Even without any configuration, the S3 client falls back to the core's attribute.
    EXPECT_EQ(CaldrixS3Client(s3Stage(), 2, nullptr).caBundleFile(), "/etc/core-ca.pem") << "no configuration";
}

} // namespace
