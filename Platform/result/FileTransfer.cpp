/*
 * Turns the service's reply to a PUT or GET command into the transfer agent's plan, and the
 * agent's per-file results into an in-memory result set. executeTransfer creates an agent that
 * calls back into a TransferStatement, which runs the command on the owning statement and fills
 * the plan through fillPlan. The agent's result is then copied row by row into a
 * FileTransferResultSet whose columns come from rowtypeOf. Agent failures become driver errors
 * that carry the agent's message.
 */
#include "Platform/result/FileTransfer.h"

#include "Platform/result/Statement.h"
#include "Platform/support/Logger.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "Support/SettingReader.h"

#include "caldrix/client/CaldrixTransferException.h"
#include "caldrix/client/IFileTransferAgent.h"

namespace cx {

namespace {

namespace Client = Caldrix::Client;

/// A string's characters, a number in decimal, "true"/"false", "null" when absent.
std::string textOf(const picojson::value& value)
{
    return json::to_string(value);
}

// smkId defaults to 0; the two key fields go through textOf, so an absent one comes out as the
// text "null", not as an empty string.
Client::Crypto::EncryptionMaterial materialOf(const picojson::value& entry)
{
    Client::Crypto::EncryptionMaterial material;
    material.smkId = json::getd<int64_t>(json::get(entry, "smkId"), 0);
    material.queryId = textOf(json::get(entry, "queryId"));
    material.queryStageMasterKey = textOf(json::get(entry, "queryStageMasterKey"));
    return material;
}

// Number columns are typed "fixed" with precision 38 and scale 0, text columns get a length and
// byte length of 16777216, and every column is nullable.
picojson::value column(const char* name, bool number)
{
    picojson::object entry;
    entry["name"] = picojson::value(name);
    entry["type"] = picojson::value(number ? "fixed" : "text");
    entry["nullable"] = picojson::value(true);
    if (number) {
        entry["precision"] = picojson::value(int64_t(38));
        entry["scale"] = picojson::value(int64_t(0));
    } else {
        entry["length"] = picojson::value(int64_t(16777216));
        entry["byteLength"] = picojson::value(int64_t(16777216));
    }
    return picojson::value(entry);
}

} // namespace

bool TransferStatement::fillPlan(const picojson::value& data, Client::TransferPlan& plan)
{
    // Cleared first so that a reused plan keeps no locations or materials from an earlier reply;
    // the fields below fall back to defaults when the reply lacks them (compression "auto_detect",
    // parallel 4, compression on, no overwrite).
    plan.srcLocations.clear();
    plan.encryptionMaterials.clear();
    plan.sourceCompression = json::getd<std::string>(json::get(data, "sourceCompression"), "auto_detect");
    plan.parallel = json::getd<int>(json::get(data, "parallel"), 4);
    plan.autoCompress = json::getd<bool>(json::get(data, "autoCompress"), true);
    plan.overwrite = json::getd<bool>(json::get(data, "overwrite"), false);
    // A location that is not a string is kept as an empty entry, so the list holds one entry per
    // array element.
    for (const picojson::value& location : json::get<picojson::array>(json::get(data, "src_locations")))
        plan.srcLocations.push_back(json::getd<std::string>(location, ""));
    const std::string command = json::getd<std::string>(json::get(data, "command"), "");
    const picojson::value& materials = json::get(data, "encryptionMaterial");
    // An upload carries one material object; a download carries an array with one material per
    // entry.
    if (command == "UPLOAD") {
        plan.command = Client::UPLOAD;
        json::get<picojson::object>(materials);
        plan.encryptionMaterials.push_back(materialOf(materials));
    } else if (command == "DOWNLOAD") {
        plan.command = Client::DOWNLOAD;
        for (const picojson::value& entry : json::get<picojson::array>(materials))
            plan.encryptionMaterials.push_back(materialOf(entry));
    } else {
        // Returning here leaves localLocation and stageInfo as the plan held them before.
        plan.command = Client::COMMAND_INVALID;
        return false;
    }
    plan.localLocation = textOf(json::get(data, "localLocation"));
    const picojson::value& stage = json::get(data, "stageInfo");
    json::get<picojson::object>(stage);
    Client::StageInfo& info = plan.stageInfo;
    info.location = textOf(json::get(stage, "location"));
    info.region = textOf(json::get(stage, "region"));
    info.path = textOf(json::get(stage, "path"));
    // An S3 stage may name its endpoint too (a path-style store such as a test's).
    info.endPoint = json::getd<std::string>(json::get(stage, "endPoint"), "");
    const std::string type = textOf(json::get(stage, "locationType"));
    if (type == "S3") {
        const picojson::value& creds = json::get(stage, "creds");
        json::get<picojson::object>(creds);
        info.stageType = Client::StageType::S3;
        info.credentials = {{"AWS_KEY_ID", textOf(json::get(creds, "AWS_KEY_ID"))},
                            {"AWS_SECRET_KEY", textOf(json::get(creds, "AWS_SECRET_KEY"))},
                            {"AWS_TOKEN", json::getd<std::string>(json::get(creds, "AWS_TOKEN"), "")}};
    } else if (type == "AZURE") {
        const picojson::value& creds = json::get(stage, "creds");
        json::get<picojson::object>(creds);
        info.stageType = Client::StageType::AZURE;
        info.storageAccount = textOf(json::get(stage, "storageAccount"));
        info.endPoint = textOf(json::get(stage, "endPoint"));
        // The agent's key is named AZURE_SAS_KEY but is filled from the reply's AZURE_SAS_TOKEN
        // member.
        info.credentials = {{"AZURE_SAS_KEY", textOf(json::get(creds, "AZURE_SAS_TOKEN"))}};
    } else if (type == "LOCAL_FS") {
        info.stageType = Client::StageType::LOCAL_FS;
    } else {
        // No storage client serves it: the agent refuses the stage.
        info.stageType = static_cast<Client::StageType>(-1);
    }
    return true;
}

bool TransferStatement::parseTransferCommand(const std::string& command, Client::TransferPlan& plan)
{
    // The command's reply is kept in m_reply, and its "data" member feeds fillPlan, whose result
    // is the answer the agent gets.
    m_statement.executeInternal(command, picojson::value(), false, true, false, m_reply);
    return fillPlan(*m_reply.data(), plan);
}

picojson::value FileTransferResultSet::rowtypeOf(Client::CommandType command)
{
    picojson::array columns;
    // Upload rows have 9 columns: source, target, their two sizes, both compressions, status,
    // encryption and message. Every other command gets the 5 download columns: file, size, status,
    // encryption and message.
    if (command == Client::UPLOAD) {
        for (const char* name : {"source", "target"})
            columns.push_back(column(name, false));
        for (const char* name : {"source_size", "target_size"})
            columns.push_back(column(name, true));
        for (const char* name : {"source_compression", "target_compression", "status", "encryption", "message"})
            columns.push_back(column(name, false));
    } else {
        columns.push_back(column("file", false));
        columns.push_back(column("size", true));
        for (const char* name : {"status", "encryption", "message"})
            columns.push_back(column(name, false));
    }
    return picojson::value(columns);
}

FileTransferResultSet::FileTransferResultSet(IResultSetSession* session, Client::ITransferResult& result,
                                             const TypeMappingFlags& flags)
    : IResultSet(session)
{
    m_columns = ColumnMetadata::listFromRowtype(rowtypeOf(result.transferKind()), flags);
    const int32_t columns = result.columnCount();
    // Every cell is copied into m_rows, so once constructed the result set needs nothing from the
    // agent's result. The row width is the result's own column count, not the rowtype's.
    while (result.advance()) {
        std::vector<std::string> row(static_cast<size_t>(columns));
        for (int32_t i = 0; i < columns; ++i)
            result.columnText(i, row[static_cast<size_t>(i)]);
        m_rows.push_back(std::move(row));
    }
}

bool FileTransferResultSet::next()
{
    // The row index starts at SIZE_MAX, so the first call wraps it to 0; before that call,
    // getString's at() throws out_of_range.
    m_currentRow = m_currentRow == SIZE_MAX ? 0 : m_currentRow + 1;
    return m_currentRow < m_rows.size();
}

std::unique_ptr<IResultSet> Statement::executeTransfer(const std::string& command)
{
    if (!m_session.putGetEnabled())
        throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                             u"CXFileTransferUnsupported");
    Client::TransferConfig config;
    config.caBundleFile = m_session.caBundleFile();
    if (config.caBundleFile.empty())
        config.caBundleFile = Simba::Support::SimbaSettingReader::ReadSetting("CABundleFile");
    CX_LOG_TRACE("cx", "Statement", "executeTransfer", "CABundleFile passed: %s", config.caBundleFile.c_str());
    // transferStatement and config are handed to the agent by address. Both are declared before
    // the agent, so they outlive it: the agent is destroyed first on return.
    TransferStatement transferStatement(*this);
    std::unique_ptr<Client::IFileTransferAgent> agent =
        Client::IFileTransferAgent::createAgent(&transferStatement, &config);
    Client::ITransferResult* result = nullptr;
    try {
        result = agent->runCommand(command);
    } catch (const Client::CaldrixTransferException& failure) {
        throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                             u"CXFileTransferError", {simba_wstring(failure.what())});
    }
    // The rows are copied here, before the agent is destroyed at the end of this function.
    return std::make_unique<FileTransferResultSet>(&m_session, *result, m_session.getTypeMappingFlags());
}

} // namespace cx
