/*
 * Uploads and downloads objects on S3 or an S3-compatible endpoint, and stores client-side
 * encryption metadata as x-amz-meta headers. Requests carry SigV4 settings built in the
 * constructor, an unsigned-payload header and any session token, and go out through
 * Storage::perform. targetOf splits a stage path into bucket and key and builds the URL. Large
 * uploads follow the multipart protocol: create, parallel part PUTs on the pool, complete with the
 * part etags, and abort on any failure. Large downloads are fetched in ranges. outcomeOf reports
 * an ExpiredToken error as OUTCOME_TOKEN_EXPIRED, so callers can tell it from other failures.
 */
#include "caldrix/client/storage/CaldrixS3Client.h"

#include "caldrix/client/ClientLog.h"
#include "caldrix/client/storage/RangedDownload.h"
#include "caldrix/client/transfer/FileMetadata.h"
#include "caldrix/client/util/Base64.h"
#include "caldrix/client/util/PartBuffers.h"

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace Caldrix {
namespace Client {

namespace {

const char* const ContentType = "Content-Type: application/octet-stream";

// Accepts 1 to 63 lowercase letters, digits and hyphens, plus dots when allowDots is set:
// "us-east-1" passes, while "US-EAST-1" and "" fail.
bool isDnsName(const std::string& text, bool allowDots)
{
    if (text.empty() || text.size() > 63)
        return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || (allowDots && c == '.')))
            return false;
    return true;
}

} // namespace

CaldrixS3Client::CaldrixS3Client(const StageInfo& stageInfo, unsigned parallel, const TransferConfig* config,
                                 S3TransferSizes sizes)
    : m_location(stageInfo.location),
      m_region(stageInfo.region),
      m_endPoint(stageInfo.endPoint),
      m_securityToken(stageInfo.credentials.at("AWS_TOKEN")),
      m_sizes(sizes),
      m_partPool(parallel)
{
    // The session's bundle; without one, the client core's global attribute.
    m_settings.caBundleFile = config && !config->caBundleFile.empty() ? config->caBundleFile
                                                                      : Storage::coreCaBundleFile();
    // Proxy settings come from the environment; the log shows the proxy user but masks the
    // password.
    m_settings.proxy.setProxyFromEnv();
    if (m_settings.proxy.isSet()) {
        CXC_LOG(CLIENT_DEBUG, "Proxy host: %s, proxy scheme: %d", m_settings.proxy.host().c_str(),
                static_cast<int>(m_settings.proxy.scheme()));
        if (!m_settings.proxy.user().empty())
            CXC_LOG(CLIENT_DEBUG, "Proxy user: %s, proxy password: XXXXXXXXX", m_settings.proxy.user().c_str());
        CXC_LOG(CLIENT_DEBUG, "Proxy port: %u", m_settings.proxy.port());
    }
    CXC_LOG(CLIENT_DEBUG, "CABundleFile used for S3: %s", m_settings.caBundleFile.c_str());
    // The region is spliced into host names and the provider string, so it must pass isDnsName
    // without dots; otherwise std::invalid_argument is thrown.
    if (!isDnsName(m_region, false))
        throw std::invalid_argument("the S3 region is not a valid name");
    // The provider string "aws:amz:<region>:s3" and the credentials "<key id>:<secret>" go to the
    // request layer for SigV4 signing.
    m_settings.sigV4Provider = "aws:amz:" + m_region + ":s3";
    m_settings.sigV4Credentials =
        stageInfo.credentials.at("AWS_KEY_ID") + ":" + stageInfo.credentials.at("AWS_SECRET_KEY");
    CXC_LOG(CLIENT_TRACE, "Successfully created s3 client. End of constructor.");
}

// Splits at the first slash: "bkt/dir/f.gz" gives bucket "bkt" and key "dir/f.gz"; with no slash,
// both get the whole path.
void CaldrixS3Client::splitBucketAndKey(const std::string& path, std::string& bucket, std::string& key)
{
    const size_t slash = path.find('/');
    if (slash == std::string::npos) {
        bucket = path;
        key = path;
    } else {
        bucket = path.substr(0, slash);
        key = path.substr(slash + 1);
    }
}

std::string CaldrixS3Client::objectUrl(const std::string& bucket, const std::string& key) const
{
    // Bucket names may contain dots, unlike regions.
    if (!isDnsName(bucket, true))
        throw std::invalid_argument("the S3 bucket name is not a valid name");
    const std::string escapedKey = Storage::uriEscape(key, true);
    if (m_endPoint.empty())
        return "https://" + bucket + ".s3." + m_region + ".amazonaws.com/" + escapedKey;
    const std::string base = m_endPoint.find("://") == std::string::npos ? "https://" + m_endPoint : m_endPoint;
    return base + "/" + bucket + "/" + escapedKey;
}

CaldrixS3Client::Target CaldrixS3Client::targetOf(const std::string& stagePath) const
{
    Target target;
    splitBucketAndKey(stagePath, target.bucket, target.key);
    target.url = objectUrl(target.bucket, target.key);
    return target;
}

Storage::StorageRequest CaldrixS3Client::request(const std::string& method, const std::string& url) const
{
    Storage::StorageRequest request;
    request.method = method;
    request.url = url;
    // Tells the service that the payload is not hashed into the signature.
    request.headers.push_back("x-amz-content-sha256: UNSIGNED-PAYLOAD");
    if (!m_securityToken.empty())
        request.headers.push_back("x-amz-security-token: " + m_securityToken);
    return request;
}

// These headers go on the single-part PUT and on the multipart create request, not on the parts.
// getRemoteMetadata reads the key, IV, matdesc and digest back under the same names.
std::vector<std::string> CaldrixS3Client::metadataHeaders(const FileMetadata& file) const
{
    const Util::Base64::Bytes iv(file.encryption.iv, file.encryption.iv + Crypto::IvBytes);
    return {
        ContentType,
        "x-amz-meta-x-amz-key: " + file.encryption.wrappedKey,
        "x-amz-meta-x-amz-iv: " + Util::Base64::encodeWithPadding(iv),
        "x-amz-meta-x-amz-matdesc: " + file.encryption.materialDescriptor,
        "x-amz-meta-cxr-digest: " + file.digest,
    };
}

RemoteStorageRequestOutcome CaldrixS3Client::outcomeOf(const Storage::StorageResponse& response,
                                                       const Target& target) const
{
    // ExpiredToken is checked first and returned as OUTCOME_TOKEN_EXPIRED with only a warning.
    // Every other failure is logged with the key, as a transport error or as status, Code and
    // Message, and gives OUTCOME_FAILED.
    const std::string code = Storage::xmlElement(response.body, "Code");
    if (code == "ExpiredToken") {
        CXC_LOG(CLIENT_WARN, "Token expired.");
        return OUTCOME_TOKEN_EXPIRED;
    }
    if (response.curlCode != 0)
        CXC_LOG(CLIENT_ERROR, "S3 request for %s failed: %s", target.key.c_str(), response.transportError.c_str());
    else
        CXC_LOG(CLIENT_ERROR, "S3 request for %s failed: HTTP %ld %s %s", target.key.c_str(), response.status,
                code.c_str(), Storage::xmlElement(response.body, "Message").c_str());
    return OUTCOME_FAILED;
}

Storage::StorageResponse CaldrixS3Client::head(const Target& target) const
{
    Storage::StorageResponse response = Storage::perform(m_settings, request("HEAD", target.url));
    // Transport errors, successes and 404 return at once. A HEAD reply has no body, so for any
    // other HTTP error a one-byte ranged GET is sent to get an error body whose Code, such as
    // ExpiredToken, outcomeOf can read. If that probe succeeds, the HEAD reply is returned.
    if (response.curlCode != 0 || response.ok() || response.status == 404)
        return response;
    Storage::StorageRequest probe = request("GET", target.url);
    probe.headers.push_back("Range: bytes=0-0");
    Storage::StorageResponse explained = Storage::perform(m_settings, probe);
    if (!explained.ok())
        return explained;
    return response;
}

RemoteStorageRequestOutcome CaldrixS3Client::upload(FileMetadata& file, std::iostream& source)
{
    // Location and name are joined as they are: location "bkt/dir/" and name "f.gz" give bucket
    // "bkt" and key "dir/f.gz".
    const Target target = targetOf(m_location + file.targetName);
    if (!file.overwrite) {
        // Only a definite 404 means absent: any other failure must not let an upload overwrite.
        const Storage::StorageResponse existing = head(target);
        if (existing.ok())
            return OUTCOME_SKIPPED;
        if (existing.status != 404)
            return outcomeOf(existing, target);
    }
    // The threshold compares the source size, while the single-part PUT declares the encrypted
    // size as its body length.
    return file.sourceSize <= m_sizes.uploadMultipartThreshold ? putSinglePart(file, source, target)
                                                                : putMultiPart(file, source, target);
}

RemoteStorageRequestOutcome CaldrixS3Client::putSinglePart(FileMetadata& file, std::iostream& source,
                                                           const Target& target)
{
    CXC_LOG(CLIENT_DEBUG, "Start single part upload for file %s", file.uploadPath.c_str());
    Storage::StorageRequest put = request("PUT", target.url);
    for (const std::string& header : metadataHeaders(file))
        put.headers.push_back(header);
    put.bodyLength = file.encryption.encryptedSize;
    put.readBody = Storage::readFromStream(source);
    const Storage::StorageResponse response = Storage::perform(m_settings, put);
    return response.ok() ? OUTCOME_SUCCESS : outcomeOf(response, target);
}

RemoteStorageRequestOutcome CaldrixS3Client::putMultiPart(FileMetadata& file, std::iostream& source,
                                                          const Target& target)
{
    CXC_LOG(CLIENT_DEBUG, "Start multi part upload for file %s", file.uploadPath.c_str());
    Util::ThreadPool& pool = m_partPool.get();
    // The create request carries the metadata headers. The UploadId in its reply ties every later
    // part, the completion and the abort together.
    Storage::StorageRequest create = request("POST", target.url + "?uploads");
    for (const std::string& header : metadataHeaders(file))
        create.headers.push_back(header);
    const Storage::StorageResponse created = Storage::perform(m_settings, create);
    const std::string uploadId = Storage::xmlElement(created.body, "UploadId");
    // An OK reply with no UploadId is handled as a failure too; no abort is sent, since there is
    // no id to abort.
    if (!created.ok() || uploadId.empty())
        return outcomeOf(created, target);
    CXC_LOG(CLIENT_DEBUG, "Create multi part upload request succeed, uploadId: %s", uploadId.c_str());
    const std::string uploadQuery = "uploadId=" + Storage::uriEscape(uploadId, false);

    Util::PartReader reader(source, pool.threadCount(), m_sizes.uploadPartSize);
    const int64_t partCount = reader.partCount(file.encryption.encryptedSize);
    CXC_LOG(CLIENT_INFO, "Total file size: %lld, split into %lld parts.",
            static_cast<long long>(file.encryption.encryptedSize), static_cast<long long>(partCount));
    struct PartContext {
        RemoteStorageRequestOutcome outcome = OUTCOME_FAILED;
        std::string etag;
    };
    // There is one context per part, indexed by part.index. Each starts as OUTCOME_FAILED with no
    // etag, so a part skipped after a failure stays failed.
    std::vector<PartContext> parts(static_cast<size_t>(partCount));
    std::atomic<bool> failed{false};
    for (int64_t i = 0; i < partCount; ++i) {
        // The captures are by reference; this holds only because waitUntilIdle runs before these
        // locals leave scope.
        pool.enqueue([&, this] {
            if (failed)
                return; // a part failed already: the upload is aborted, send no more
            try {
                const Util::Part part = reader.readNextPart(static_cast<uint32_t>(pool.workerIndex()));
                PartContext& context = parts[static_cast<size_t>(part.index)];
                // S3 part numbers start at 1, so part index 0 is sent as partNumber=1.
                Storage::StorageRequest put = request("PUT", target.url + "?partNumber=" +
                                                                 std::to_string(part.index + 1) + "&" + uploadQuery);
                put.headers.push_back(ContentType);
                put.bodyLength = static_cast<int64_t>(part.buffer->dataSize());
                put.readBody = Storage::readFromBuffer(part.buffer->data(), part.buffer->dataSize());
                const Storage::StorageResponse response = Storage::perform(m_settings, put);
                context.outcome = response.ok() ? OUTCOME_SUCCESS : outcomeOf(response, target);
                // The etag is kept for the completion body, which must list each part's etag under
                // its number.
                context.etag = response.header("etag");
                if (context.outcome == OUTCOME_SUCCESS)
                    CXC_LOG(CLIENT_INFO, "Upload parts request succeed. part number %lld, etag %s",
                            static_cast<long long>(part.index + 1), context.etag.c_str());
                else
                    failed = true;
            } catch (const std::exception& e) {
                CXC_LOG(CLIENT_ERROR, "Upload of a part failed: %s", e.what());
                failed = true;
            }
        });
    }
    pool.waitUntilIdle();

    // The first non-successful part in number order decides the outcome. That can be a skipped
    // part's default OUTCOME_FAILED rather than another part's token expiry.
    RemoteStorageRequestOutcome outcome = OUTCOME_SUCCESS;
    for (const PartContext& part : parts)
        if (part.outcome != OUTCOME_SUCCESS) {
            outcome = part.outcome;
            break;
        }
    if (outcome == OUTCOME_SUCCESS) {
        Storage::StorageRequest complete = request("POST", target.url + "?" + uploadQuery);
        complete.headers.push_back("Content-Type: application/xml");
        complete.bodyText = "<CompleteMultipartUpload>";
        // Parts are listed by ascending number with the etags their PUTs returned; this order
        // fixes the object's bytes.
        for (size_t i = 0; i < parts.size(); ++i)
            complete.bodyText += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + parts[i].etag +
                                 "</ETag></Part>";
        complete.bodyText += "</CompleteMultipartUpload>";
        const Storage::StorageResponse completed = Storage::perform(m_settings, complete);
        // A completion can fail inside a 200 reply: its body is then an Error.
        if (completed.ok() && Storage::xmlElement(completed.body, "Code").empty()) {
            CXC_LOG(CLIENT_DEBUG, "Complete multi part upload request succeed.");
            return OUTCOME_SUCCESS;
        }
        outcome = outcomeOf(completed, target);
    }
    // No half-finished upload is left behind in the bucket.
    Storage::perform(m_settings, request("DELETE", target.url + "?" + uploadQuery));
    // The DELETE's reply is not checked: the outcome from the parts or the completion is returned.
    return outcome;
}

RemoteStorageRequestOutcome CaldrixS3Client::download(FileMetadata& file, std::iostream& target)
{
    const Target object = targetOf(file.sourcePath);
    // The choice compares file.sourceSize, which must already hold the object's size.
    return file.sourceSize <= m_sizes.downloadRangedThreshold ? getSinglePart(file, target, object)
                                                               : getMultiPart(file, target, object);
}

RemoteStorageRequestOutcome CaldrixS3Client::getSinglePart(FileMetadata& file, std::iostream& target,
                                                           const Target& object)
{
    CXC_LOG(CLIENT_DEBUG, "Start single part download for file %s", file.sourcePath.c_str());
    Storage::StorageRequest get = request("GET", object.url);
    // No Range header: the whole object is streamed into target.
    get.writeBody = Storage::writeToStream(target);
    const Storage::StorageResponse response = Storage::perform(m_settings, get);
    if (!response.ok())
        return outcomeOf(response, object);
    CXC_LOG(CLIENT_DEBUG, "Single part download for file %s succeed", file.sourcePath.c_str());
    return Storage::finishDownload(target, file.sourcePath);
}

RemoteStorageRequestOutcome CaldrixS3Client::getMultiPart(FileMetadata& file, std::iostream& target,
                                                          const Target& object)
{
    Util::ThreadPool& pool = m_partPool.get();
    CXC_LOG(CLIENT_DEBUG, "Start multi part download for file %s, parallel: %u", file.sourcePath.c_str(),
            pool.threadCount());
    // The ranges use file.sourceSize as given, with no HEAD and no etag; getRemoteMetadata sets it
    // from content-length.
    return Storage::downloadInParts(
        pool, target, file.sourceSize, m_sizes.downloadPartSize, object.key,
        [&](int64_t start, int64_t size, const std::function<bool(const char*, size_t)>& sink) {
            Storage::StorageRequest get = request("GET", object.url);
            // The Range is inclusive: start 100 and size 50 ask for bytes 100-149.
            get.headers.push_back("Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + size - 1));
            get.writeBody = sink;
            const Storage::StorageResponse response = Storage::perform(m_settings, get);
            return response.ok() ? OUTCOME_SUCCESS : outcomeOf(response, object);
        });
}

RemoteStorageRequestOutcome CaldrixS3Client::getRemoteMetadata(const std::string& stagePath, FileMetadata& file)
{
    const Target object = targetOf(stagePath);
    const Storage::StorageResponse response = head(object);
    if (!response.ok())
        return outcomeOf(response, object);
    // A missing content-length parses as 0. The size is set before the IV check, so it stays set
    // even when that check fails.
    file.sourceSize = std::strtoll(response.header("content-length").c_str(), nullptr, 10);
    CXC_LOG(CLIENT_INFO, "Remote file %s content length: %lld.", object.key.c_str(),
            static_cast<long long>(file.sourceSize));
    try {
        // The IV must decode to exactly IvBytes; otherwise the call fails before the key, matdesc
        // and digest are read.
        const auto iv = Util::Base64::decodeWithPadding(response.header("x-amz-meta-x-amz-iv"));
        if (iv.size() != Crypto::IvBytes)
            throw Util::Base64DecodeException("size");
        std::memcpy(file.encryption.iv, iv.data(), Crypto::IvBytes);
    } catch (const Util::Base64DecodeException&) {
        CXC_LOG(CLIENT_ERROR, "Remote file %s has no valid IV in its metadata", object.key.c_str());
        return OUTCOME_FAILED;
    }
    // These headers are read back under the names metadataHeaders wrote them with; an absent one
    // is taken as the header call returns it.
    file.encryption.wrappedKey = response.header("x-amz-meta-x-amz-key");
    file.encryption.materialDescriptor = response.header("x-amz-meta-x-amz-matdesc");
    file.digest = response.header("x-amz-meta-cxr-digest");
    return OUTCOME_SUCCESS;
}

} // namespace Client
} // namespace Caldrix
