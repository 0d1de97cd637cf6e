/*
 * Uploads and downloads blobs through Azure Blob Storage's REST interface, with the SAS token
 * appended to every URL, and reads back the client-side encryption metadata stored with each blob.
 * Every call builds a StorageRequest through request(), which adds the API version header, and
 * sends it with Storage::perform under m_settings, which carries the CA bundle. Uploads above a
 * threshold are put as blocks in parallel on the part pool and then committed as one block list.
 * Large downloads are fetched in ranges pinned to one etag. failure() logs the blob name and the
 * reply, never the URL, and yields OUTCOME_FAILED.
 */
#include "caldrix/client/storage/CaldrixAzureClient.h"

#include "caldrix/client/ClientLog.h"
#include "caldrix/client/storage/RangedDownload.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/util/Base64.h"
#include "caldrix/client/util/PartBuffers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Caldrix {
namespace Client {

namespace {

const char* const ApiVersion = "x-ms-version: 2021-08-06";

/// The text of a JSON string member of the blank-free `json`, up to the closing quote.
std::string memberText(const std::string& json, const std::string& name)
{
    // Matches only the first "name":"value" pair with no blanks around the colon, and the value
    // ends at the next quote character; a missing member gives an empty string. For
    // {"EncryptedKey":"abc"} the result is abc.
    const std::string opening = "\"" + name + "\":\"";
    const size_t start = json.find(opening);
    if (start == std::string::npos)
        return std::string();
    const size_t valueStart = start + opening.size();
    const size_t end = json.find('"', valueStart);
    return end == std::string::npos ? std::string() : json.substr(valueStart, end - valueStart);
}

std::string blockId(size_t index)
{
    // "block-" plus eight padded digits fills 14 of the 16 chars. Index 7 gives "block-00000007"
    // before Base64, and the padding keeps every id of a blob the same length up to 99,999,999.
    char text[16];
    std::snprintf(text, sizeof text, "block-%08zu", index);
    return Util::Base64::encodeWithPadding(Util::Base64::Bytes(text, text + std::strlen(text)));
}

} // namespace

// CA bundle order: the TransferConfig's file, then the client core's global setting, then
// CALDRIX_TEST_CA_BUNDLE_FILE; with none of them the setting stays empty.
CaldrixAzureClient::CaldrixAzureClient(const StageInfo& stageInfo, unsigned parallel, const TransferConfig* config,
                                       AzureTransferSizes sizes)
    : m_location(stageInfo.location),
      m_account(stageInfo.storageAccount),
      m_endPoint(stageInfo.endPoint),
      m_sas(stageInfo.credentials.at("AZURE_SAS_KEY")),
      m_sizes(sizes),
      m_partPool(parallel)
{
    if (config && !config->caBundleFile.empty()) {
        m_settings.caBundleFile = config->caBundleFile;
        CXC_LOG(CLIENT_TRACE, "ca bundle file from TransferConfig *%s*", m_settings.caBundleFile.c_str());
    } else if (!(m_settings.caBundleFile = Storage::coreCaBundleFile()).empty()) {
        CXC_LOG(CLIENT_TRACE, "ca bundle file from CX_GLOBAL_CA_BUNDLE_FILE *%s*", m_settings.caBundleFile.c_str());
    } else if (const char* testBundle = std::getenv("CALDRIX_TEST_CA_BUNDLE_FILE")) {
        m_settings.caBundleFile = testBundle;
        CXC_LOG(CLIENT_TRACE, "ca bundle file from CALDRIX_TEST_CA_BUNDLE_FILE *%s*", testBundle);
    }
    // A leading '?' is dropped because withSas adds its own separator, so "?token" is stored as
    // "token".
    if (!m_sas.empty() && m_sas.front() == '?')
        m_sas.erase(0, 1);
    CXC_LOG(CLIENT_TRACE, "Successfully created Azure client. End of constructor.");
}

std::string CaldrixAzureClient::encryptionDataJson(const std::string& wrappedKey, const std::string& ivBase64)
{
    // The wrapped key and IV are spliced in as given. The blank before KeyWrappingMetadata is one
    // reason getRemoteMetadata strips blanks before reading members.
    return "{\"EncryptionMode\":\"FullBlob\",\"WrappedContentKey\":{\"KeyId\":\"symmKey1\",\"EncryptedKey\":\"" +
           wrappedKey +
           "\",\"Algorithm\":\"AES_CBC_256\"},\"EncryptionAgent\":{\"Protocol\":\"1.0\",\"EncryptionAlgorithm\":"
           "\"AES_CBC_256\"},\"ContentEncryptionIV\":\"" +
           ivBase64 + "\", \"KeyWrappingMetadata\":{\"EncryptionLibrary\":\"Java 5.3.0\"}}";
}

std::string CaldrixAzureClient::blobUrl(const std::string& container, const std::string& blob) const
{
    const std::string path = "/" + Storage::uriEscape(container, false) + "/" + Storage::uriEscape(blob, true);
    if (m_endPoint.find("://") != std::string::npos)
        return m_endPoint + "/" + Storage::uriEscape(m_account, false) + path;
    for (const char c : m_account)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            throw std::invalid_argument("the storage account is not a valid name");
    return "https://" + m_account + "." + m_endPoint + path;
}

std::string CaldrixAzureClient::withSas(const std::string& url, const std::string& query) const
{
    // The query comes first, then the SAS, joined by '&' only when both exist:
    // url?comp=block&blockid=X&sas, url?sas, or just url? when both are empty.
    std::string full = url + "?" + query;
    if (!query.empty() && !m_sas.empty())
        full += "&";
    return full + m_sas;
}

Storage::StorageRequest CaldrixAzureClient::request(const std::string& method, const std::string& url) const
{
    Storage::StorageRequest request;
    request.method = method;
    request.url = url;
    request.headers.push_back(ApiVersion);
    return request;
}

RemoteStorageRequestOutcome CaldrixAzureClient::failure(const Storage::StorageResponse& response,
                                                        const std::string& blob) const
{
    // The signature is in the URL: the log names the blob and the reply, never the URL.
    if (response.curlCode != 0)
        CXC_LOG(CLIENT_ERROR, "Azure request for %s failed: %s", blob.c_str(), response.transportError.c_str());
    else
        CXC_LOG(CLIENT_ERROR, "Azure request for %s failed: HTTP %ld %s", blob.c_str(), response.status,
                Storage::xmlElement(response.body, "Code").c_str());
    return OUTCOME_FAILED;
}

RemoteStorageRequestOutcome CaldrixAzureClient::upload(FileMetadata& file, std::iostream& source)
{
    // An empty location throws std::out_of_range. Otherwise its last character is dropped, so
    // "stage/" names the container "stage".
    if (m_location.empty())
        throw std::out_of_range("invalid string position");
    const std::string container = m_location.substr(0, m_location.size() - 1);
    const std::string url = blobUrl(container, file.targetName);
    // The choice compares the encrypted size, which is the number of bytes actually sent.
    const bool multipart = file.encryption.encryptedSize > m_sizes.uploadMultipartThreshold;
    CXC_LOG(CLIENT_DEBUG, multipart ? "Start multi part upload for file %s" : "Start single part upload for file %s",
            file.uploadPath.c_str());
    const Util::Base64::Bytes iv(file.encryption.iv, file.encryption.iv + Crypto::IvBytes);
    const std::vector<std::string> metadata = {
        "x-ms-meta-matdesc: " + file.encryption.materialDescriptor,
        "x-ms-meta-encryptiondata: " +
            encryptionDataJson(file.encryption.wrappedKey, Util::Base64::encodeWithPadding(iv)),
    };
    if (!file.overwrite) {
        // Only a definite 404 means absent: any other failure must not let an upload overwrite.
        const Storage::StorageResponse existing = Storage::perform(m_settings, request("HEAD", withSas(url)));
        if (existing.ok())
            return OUTCOME_SKIPPED;
        if (existing.status != 404)
            return failure(existing, file.targetName);
    }
    if (multipart)
        return putBlocks(file, source, url, metadata);

    Storage::StorageRequest put = request("PUT", withSas(url));
    put.headers.push_back("x-ms-blob-type: BlockBlob");
    put.headers.push_back("Content-Type: application/octet-stream");
    put.headers.insert(put.headers.end(), metadata.begin(), metadata.end());
    // The body is streamed from source, and its declared length is the encrypted size.
    put.bodyLength = file.encryption.encryptedSize;
    put.readBody = Storage::readFromStream(source);
    const Storage::StorageResponse response = Storage::perform(m_settings, put);
    return response.ok() ? OUTCOME_SUCCESS : failure(response, file.targetName);
}

RemoteStorageRequestOutcome CaldrixAzureClient::putBlocks(FileMetadata& file, std::iostream& source,
                                                          const std::string& url,
                                                          const std::vector<std::string>& metadata)
{
    Util::ThreadPool& pool = m_partPool.get();
    // The reader cuts source into uploadBlockSize parts for the pool's threads, and partCount
    // gives the number of blocks for the encrypted size.
    Util::PartReader reader(source, pool.threadCount(), m_sizes.uploadBlockSize);
    const int64_t blockCount = reader.partCount(file.encryption.encryptedSize);
    // Every slot starts failed, so a block that was never sent, because another block failed
    // first, still stops the commit.
    std::vector<RemoteStorageRequestOutcome> outcomes(static_cast<size_t>(blockCount), OUTCOME_FAILED);
    std::atomic<bool> failed{false};
    for (int64_t i = 0; i < blockCount; ++i) {
        // Tasks capture locals by reference, which holds only because waitUntilIdle runs before
        // they leave scope. Each task takes whichever part comes next, so part.index, not i, picks
        // the block id and the outcome slot.
        pool.enqueue([&] {
            if (failed)
                return;
            try {
                const Util::Part part = reader.readNextPart(static_cast<uint32_t>(pool.workerIndex()));
                Storage::StorageRequest put = request(
                    "PUT", withSas(url, "comp=block&blockid=" +
                                            Storage::uriEscape(blockId(static_cast<size_t>(part.index)), false)));
                put.bodyLength = static_cast<int64_t>(part.buffer->dataSize());
                put.readBody = Storage::readFromBuffer(part.buffer->data(), part.buffer->dataSize());
                const Storage::StorageResponse response = Storage::perform(m_settings, put);
                outcomes[static_cast<size_t>(part.index)] =
                    response.ok() ? OUTCOME_SUCCESS : failure(response, file.targetName);
                if (!response.ok())
                    failed = true;
            } catch (const std::exception& e) {
                CXC_LOG(CLIENT_ERROR, "Upload of a block failed: %s", e.what());
                failed = true;
            }
        });
    }
    pool.waitUntilIdle();
    if (failed || std::any_of(outcomes.begin(), outcomes.end(), [](auto o) { return o != OUTCOME_SUCCESS; }))
        return OUTCOME_FAILED; // uncommitted blocks are dropped by the service
    Storage::StorageRequest commit = request("PUT", withSas(url, "comp=blocklist"));
    commit.headers.push_back("Content-Type: application/xml");
    commit.headers.push_back("x-ms-blob-content-type: application/octet-stream");
    commit.headers.insert(commit.headers.end(), metadata.begin(), metadata.end());
    std::string list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BlockList>";
    // The list names blocks 0 to blockCount-1 in order, and that order fixes the blob's bytes
    // whatever order the PUTs finished in.
    for (int64_t i = 0; i < blockCount; ++i)
        list += "<Latest>" + blockId(static_cast<size_t>(i)) + "</Latest>";
    list += "</BlockList>";
    commit.bodyLength = static_cast<int64_t>(list.size());
    commit.readBody = Storage::readFromBuffer(list.data(), list.size());
    const Storage::StorageResponse response = Storage::perform(m_settings, commit);
    return response.ok() ? OUTCOME_SUCCESS : failure(response, file.targetName);
}

RemoteStorageRequestOutcome CaldrixAzureClient::download(FileMetadata& file, std::iostream& target)
{
    // The source path splits at the last slash: "c/dir/f" gives container "c/dir" and blob "f";
    // with no slash the container is empty.
    const size_t slash = file.sourcePath.rfind('/');
    const std::string container = slash == std::string::npos ? std::string() : file.sourcePath.substr(0, slash);
    const std::string blob = file.sourcePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string url = blobUrl(container, blob);
    const auto fetch = [&](int64_t start, int64_t size, const std::string& etag,
                           const std::function<bool(const char*, size_t)>& sink) {
        Storage::StorageRequest get = request("GET", withSas(url));
        // x-ms-range is inclusive, so start 0 and size 100 ask for bytes 0-99.
        get.headers.push_back("x-ms-range: bytes=" + std::to_string(start) + "-" + std::to_string(start + size - 1));
        // With an etag, If-Match makes the service reject the range when the blob has changed
        // since it was sized.
        if (!etag.empty())
            get.headers.push_back("If-Match: " + etag);
        get.writeBody = sink;
        const Storage::StorageResponse response = Storage::perform(m_settings, get);
        return response.ok() ? OUTCOME_SUCCESS : failure(response, blob);
    };
    // The single fetch asks for exactly file.sourceSize bytes from offset 0, using the size the
    // caller set.
    if (file.sourceSize <= m_sizes.downloadRangedThreshold) {
        CXC_LOG(CLIENT_DEBUG, "Start single part download for file %s", file.sourcePath.c_str());
        const RemoteStorageRequestOutcome outcome =
            fetch(0, file.sourceSize, "", Storage::writeToStream(target));
        return outcome == OUTCOME_SUCCESS ? Storage::finishDownload(target, file.sourcePath) : outcome;
    }
    Util::ThreadPool& pool = m_partPool.get();
    CXC_LOG(CLIENT_DEBUG, "Start multi part download for file %s, parallel: %u", file.sourcePath.c_str(),
            pool.threadCount());
    // Every part asks for the blob as it was when sized: a blob replaced meanwhile fails the parts.
    const Storage::StorageResponse properties = Storage::perform(m_settings, request("HEAD", withSas(url)));
    if (!properties.ok())
        return failure(properties, blob);
    // The size comes from this HEAD and replaces file.sourceSize; a missing header parses as 0.
    const int64_t size = std::strtoll(properties.header("content-length").c_str(), nullptr, 10);
    const std::string etag = properties.header("etag");
    file.sourceSize = size;
    return Storage::downloadInParts(
        pool, target, size, m_sizes.downloadPartSize, blob,
        [&](int64_t start, int64_t length, const std::function<bool(const char*, size_t)>& sink) {
            return fetch(start, length, etag, sink);
        });
}

RemoteStorageRequestOutcome CaldrixAzureClient::getRemoteMetadata(const std::string& stagePath, FileMetadata& file)
{
    const size_t slash = stagePath.rfind('/');
    const std::string container = slash == std::string::npos ? std::string() : stagePath.substr(0, slash);
    const std::string blob = stagePath.substr(slash == std::string::npos ? 0 : slash + 1);
    const Storage::StorageResponse response = Storage::perform(m_settings, request("HEAD", withSas(blobUrl(container, blob))));
    if (!response.ok())
        return failure(response, blob);
    std::string data = response.header("x-ms-meta-encryptiondata");
    // Blanks are removed so memberText's blank-free match works on the JSON written by
    // encryptionDataJson.
    data.erase(std::remove(data.begin(), data.end(), ' '), data.end());
    file.encryption.wrappedKey = memberText(data, "EncryptedKey");
    try {
        const auto iv = Util::Base64::decodeWithPadding(memberText(data, "ContentEncryptionIV"));
        // An IV of the wrong length is handled like one that does not decode, so both give the
        // same log and OUTCOME_FAILED.
        if (iv.size() != Crypto::IvBytes)
            throw Util::Base64DecodeException("size");
        std::memcpy(file.encryption.iv, iv.data(), Crypto::IvBytes);
    } catch (const Util::Base64DecodeException&) {
        CXC_LOG(CLIENT_ERROR, "Blob %s has no valid IV in its metadata", blob.c_str());
        return OUTCOME_FAILED;
    }
    file.encryption.materialDescriptor = response.header("x-ms-meta-matdesc");
    file.sourceSize = std::strtoll(response.header("content-length").c_str(), nullptr, 10);
    // encryptedSize is set to the blob's full length, because the stored blob is the encrypted
    // content.
    file.encryption.encryptedSize = file.sourceSize;
    return OUTCOME_SUCCESS;
}

} // namespace Client
} // namespace Caldrix
