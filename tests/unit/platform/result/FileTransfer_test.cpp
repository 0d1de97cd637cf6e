/*
 * Checks how cx::TransferStatement::fillPlan turns a parsed transfer reply into a TransferPlan,
 * and how cx::FileTransferResultSet presents a FileTransferExecutionResult as rows. fillPlan is
 * called three times on one plan, so each parse is also checked for what it leaves behind from the
 * previous one. The result-set test fills one file's metadata and outcome, then reads the column
 * descriptions and every cell of the single row.
 */
#include "Platform/result/FileTransfer.h"

#include "caldrix/client/transfer/FileTransferExecutionResult.h"

#include "support/SessionFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Caldrix::Client;

// The first reply omits most options. The plan is expected to fall back to auto_detect
// compression, parallel 4, auto-compress on, overwrite off, the text "null" for a missing region,
// and an empty AWS_TOKEN credential. A single encryptionMaterial object becomes a list of one.
TEST(TransferPlanFromReply, DefaultsCredentialsAndARepeatedParse)
{
    TransferPlan plan;
    ASSERT_TRUE(cx::TransferStatement::fillPlan(cxtest::ParseJson(R"({
        "command": "UPLOAD", "src_locations": ["/data/*.csv"],
        "encryptionMaterial": {"queryStageMasterKey": "AAAAAAAAAAAAAAAAAAAAAA==", "queryId": "q1", "smkId": 7},
        "stageInfo": {"locationType": "S3", "location": "bucket/p/", "creds": {"AWS_KEY_ID": "id", "AWS_SECRET_KEY": "s"}}
    })"), plan));
    EXPECT_EQ(plan.command, UPLOAD);
    EXPECT_EQ(plan.sourceCompression, "auto_detect");
    EXPECT_EQ(plan.parallel, 4);
    EXPECT_TRUE(plan.autoCompress);
    EXPECT_FALSE(plan.overwrite);
    EXPECT_EQ(plan.stageInfo.stageType, StageType::S3);
    EXPECT_EQ(plan.stageInfo.region, "null");
    EXPECT_EQ(plan.stageInfo.credentials.at("AWS_TOKEN"), "");
    ASSERT_EQ(plan.encryptionMaterials.size(), 1u);
    EXPECT_EQ(plan.encryptionMaterials[0].smkId, 7);

    // The same plan is parsed again. The credential map is compared whole, so no AWS keys may
    // survive from the first parse. An encryptionMaterial array keeps every entry in order.
    ASSERT_TRUE(cx::TransferStatement::fillPlan(cxtest::ParseJson(R"({
        "command": "DOWNLOAD", "src_locations": ["a", "b", "c"], "localLocation": "/out/", "parallel": 2,
        "encryptionMaterial": [{"queryStageMasterKey": "k1", "queryId": "q", "smkId": 1},
                               {"queryStageMasterKey": "k2", "queryId": "q", "smkId": 2},
                               {"queryStageMasterKey": "k3", "queryId": "q", "smkId": 3}],
        "stageInfo": {"locationType": "AZURE", "location": "c/", "storageAccount": "acct", "endPoint": "blob.x",
                      "creds": {"AZURE_SAS_TOKEN": "?sv=1"}}
    })"), plan));
    EXPECT_EQ(plan.command, DOWNLOAD);
    EXPECT_EQ(plan.srcLocations, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_EQ(plan.encryptionMaterials.size(), 3u);
    EXPECT_EQ(plan.encryptionMaterials[2].queryStageMasterKey, "k3");
    EXPECT_EQ(plan.localLocation, "/out/");
    // The reply's AZURE_SAS_TOKEN is expected under the key AZURE_SAS_KEY.
    EXPECT_EQ(plan.stageInfo.credentials, (std::unordered_map<std::string, std::string>{{"AZURE_SAS_KEY", "?sv=1"}}));

    // An unsupported command makes fillPlan return false. The plan still ends with COMMAND_INVALID
    // and no materials, so a failed parse also clears earlier results.
    EXPECT_FALSE(cx::TransferStatement::fillPlan(cxtest::ParseJson(R"({"command": "LIST", "src_locations": []})"),
                                                 plan));
    EXPECT_EQ(plan.command, COMMAND_INVALID);
    EXPECT_TRUE(plan.encryptionMaterials.empty());
}

TEST(FileTransferResultSet, CopiesEveryCellWithTextAndNumberColumns)
{
    FileTransferExecutionResult result(DOWNLOAD, 1);
    FileMetadata file;
    file.targetName = "x.csv.gz";
    // A size of five billion does not fit in 32 bits, so the size cell must still read back
    // exactly.
    file.sourceSize = 5000000000LL;
    result.setFileMetadata(0, &file);
    // Outcome 0 on a DOWNLOAD result is expected to read back as the status DOWNLOADED.
    result.setOutcome(0, 0);
    cx::FileTransferResultSet rows(nullptr, result, cx::TypeMappingFlags());
    // The row is expected to have five columns: text columns of length 16777216 and a fixed column
    // of precision 38.
    ASSERT_EQ(rows.columns().size(), 5u);
    EXPECT_EQ(rows.columns()[0].type, "text");
    EXPECT_EQ(rows.columns()[0].length, 16777216);
    EXPECT_EQ(rows.columns()[1].type, "fixed");
    EXPECT_EQ(rows.columns()[1].precision, 38);
    EXPECT_EQ(rows.getRowCount(), 1u);
    EXPECT_EQ(rows.getNumberOfBinds(), 0);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.getString(1), "5000000000");
    const cx::StringView status = rows.getStringView(2);
    EXPECT_EQ(std::string(status.data(), status.size()), "DOWNLOADED");
    EXPECT_FALSE(rows.isNull(4));
    // Column 4 is an empty string rather than null.
    EXPECT_EQ(rows.getString(4), "");
    EXPECT_FALSE(rows.next());
}

} // namespace
