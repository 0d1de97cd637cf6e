/*
 * Wraps one libcurl easy handle that carries one request at a time. reset clears the handle and
 * everything set for the previous request. Headers are added next, then prepare sets the URL,
 * method, timeouts, redirect rules and callbacks. The body, write, progress and OCSP setters
 * follow prepare. The OCSP check and the verbose sink run through the m_handshake object, which
 * libcurl receives as the data of its TLS context hook. The debug dump writes each libcurl text or
 * header block as one line of a private file, with query strings removed, header values masked and
 * control bytes replaced.
 */
#include "Platform/http/CurlDesc.h"

#include "Platform/support/CXIncident.h"
#include "Platform/http/CurlCall.h"
#include "Platform/http/HeaderMask.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"
#include "Platform/support/UUID.h"
#include "Platform/values/UserAgent.h"
#include "Support/PrivateFile.h"
#include "Support/SettingReader.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace cx {

namespace {

// This is the name of the setting read by checkSSLVersion.
constexpr const char* kSkipSslCheck = "SkipSSLCheck";

std::mutex& dumpMutex()
{
    // There is one mutex for the whole process, so records from concurrent transfers never
    // interleave within the dump file.
    static std::mutex mutex;
    return mutex;
}

bool startsWithTrue(const std::string& value)
{
    // Only the first four characters are compared, ignoring case: "TRUE" and "true1" pass, while
    // "yes" and "" do not.
    return value.size() >= 4 && strncasecmp(value.c_str(), "true", 4) == 0;
}

/// Drops every query string ("?" up to the next blank, quote or line end): request lines,
/// redirect targets and libcurl's own texts may name presigned storage URLs.
std::string withoutQueryStrings(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '?') {
            out += text[i];
            continue;
        }
        // At a "?" the loop drops it and every character up to the next stopper, which is kept.
        // "GET /a?sig=x HTTP/1.1" becomes "GET /a HTTP/1.1".
        while (i + 1 < text.size() && std::string_view(" \t\r\n'\"").find(text[i + 1]) == std::string_view::npos)
            ++i;
    }
    return out;
}

} // namespace

CurlDesc::CurlDesc(CURLSH* share) : m_share(share)
{
    // There is no handle yet, so reset creates one.
    reset(false);
}

CurlDesc::~CurlDesc()
{
    curl_slist_free_all(m_headers);
    if (m_curl)
        curl_easy_cleanup(m_curl);
}

void CurlDesc::createEasyHandle()
{
    m_curl = curl_easy_init();
    CX_LOG_TRACE("cx", "CurlDesc", "reset", "curl_easy_init %p", static_cast<void*>(m_curl));
    if (m_curl && m_share) {
        const CURLcode code = curl_easy_setopt(m_curl, CURLOPT_SHARE, m_share);
        if (code != CURLE_OK) {
            // On failure the new handle is freed and m_curl is left null, so neither the
            // destructor nor a later reset sees a half-set handle.
            curl_easy_cleanup(m_curl);
            m_curl = nullptr;
            throwCurlCallFailed("curl_easy_setopt(CURLOPT_SHARE)", code);
        }
    }
}

void CurlDesc::reset(bool fresh)
{
    CX_LOG_TRACE("cx", "CurlDesc", "reset", "cleanup %d", fresh ? 1 : 0);
    // Passing fresh forces a new handle even when one exists.
    if (m_curl && !fresh) {
        // Keeps the handle's live connections, TLS session cache and share attachment.
        curl_easy_reset(m_curl);
        CX_LOG_TRACE("cx", "CurlDesc", "reset", "curl_easy_reset %p", static_cast<void*>(m_curl));
    } else {
        if (m_curl) {
            curl_easy_cleanup(m_curl);
            CX_LOG_TRACE("cx", "CurlDesc", "reset", "curl_easy_cleanup %p", static_cast<void*>(m_curl));
            m_curl = nullptr;
        }
        createEasyHandle();
    }
    // Only a failed curl_easy_init leaves no handle here, and every other method needs one.
    if (!m_curl)
        CX_THROW_INCIDENT("CXCurlCallFailed", "curl_easy_init()", "0", "null returned");
    // Setting this back to none makes prepare's precondition hold for the next request.
    m_reqType = none;
    curl_slist_free_all(m_headers);
    m_headers = nullptr;
    m_responseHeaders.clear();
    m_ocsp = OcspSwitches{false, false};   // libcurl forgot the hook with the other options
    // The handshake object's verbose sink and proxy are cleared too, matching the libcurl options
    // dropped above.
    m_handshake->setVerboseSink({});
    m_handshake->setProxy({}, {});
    m_proxy = ProxySettings();
}

void CurlDesc::setProxy(const ProxySettings& proxy)
{
    m_proxy = proxy;
    m_handshake->setProxy(proxy.proxy, proxy.noProxy);
    // An empty string leaves the option unset, so libcurl's default holds.
    if (!proxy.proxy.empty())
        CX_CURL_SETOPT(m_curl, CURLOPT_PROXY, proxy.proxy.c_str());
    if (!proxy.noProxy.empty())
        CX_CURL_SETOPT(m_curl, CURLOPT_NOPROXY, proxy.noProxy.c_str());
}

void CurlDesc::setOcspSwitches(OcspSwitches switches)
{
    m_ocsp = switches;
    // With the check off, only the switches are stored and no hook is installed.
    if (!switches.check)
        return;
    // The host comes from the URL that prepare stored, so this call belongs after prepare; a reset
    // keeps the earlier URL.
    m_handshake->configure(switches.failOpen, true);
    m_handshake->setHost(m_url.host());
    // libcurl calls installOnContext for each TLS context it creates, passing the handshake object
    // as its data.
    CX_CURL_SETOPT(m_curl, CURLOPT_SSL_CTX_FUNCTION, &ocsp::HandshakeCheck::installOnContext);
    CX_CURL_SETOPT(m_curl, CURLOPT_SSL_CTX_DATA, static_cast<void*>(m_handshake.get()));
    // A resumed TLS session skips the certificate exchange, and with it the check: every new
    // connection makes a full handshake instead.
    CX_CURL_SETOPT(m_curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
}

void CurlDesc::disableVerifyPeer(const std::string& caBundle)
{
    CX_CURL_SETOPT(m_curl, CURLOPT_SSL_VERIFYPEER, 0L);
    // The handshake object keeps its fail-open choice and is told that the peer is not verified,
    // together with the CA bundle.
    m_handshake->configure(m_ocsp.failOpen, false, caBundle);
}

void CurlDesc::setVerboseDump(const char* logDirectory)
{
    const std::string directory = logDirectory ? logDirectory : "";
    const bool toStandardError = logDirectory == nullptr;
    // A null directory sends the lines to standard error. The lambda holds its own copy of the
    // directory, so the caller's string need not outlive it.
    m_handshake->setVerboseSink([directory, toStandardError](const std::string& line) {
        try {
            dumpCurlLog("Info", toStandardError ? nullptr : directory.c_str(), line.data(), line.size());
        } catch (...) {
            // The dump never fails the transfer.
        }
    });
}

void CurlDesc::addHeader(const std::string& line)
{
    curl_slist* appended = curl_slist_append(m_headers, line.c_str());
    // curl_slist_append returns null on failure without touching the old list, so m_headers is
    // replaced only on success.
    if (!appended)
        CX_THROW_INCIDENT("CXCurlCallFailed", "curl_slist_append()", "0", "null returned");
    m_headers = appended;
}

std::string CurlDesc::formatHttpDate(std::time_t time)
{
    // The English names come from these tables, unlike strftime's %a and %b, which follow the
    // locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    // gmtime_r returns null when the time does not fit a struct tm.
    CX_ASSERT(gmtime_r(&time, &utc) != nullptr, "strftime_overflow");
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                                utc.tm_sec);
    // snprintf returns the length it wanted, so a value at or past the buffer size means the text
    // was cut.
    CX_ASSERT(n > 0 && static_cast<size_t>(n) < sizeof buffer, "strftime_overflow");
    return buffer;
}

void CurlDesc::appendDateHeader(const std::string& date)
{
    // A date given by the caller is used as is.
    if (!date.empty()) {
        addHeader("Date: " + date);
        return;
    }
    // Requests come many to a second: the line of the current second is made once per thread.
    thread_local std::time_t lineSecond = -1;
    thread_local std::string line;
    const std::time_t now = std::time(nullptr);
    // The line is reformatted only when the second changes, so a thousand requests on one thread
    // within one second format it once.
    if (now != lineSecond) {
        line = "Date: " + formatHttpDate(now);
        lineSecond = now;
    }
    addHeader(line);
}

std::string CurlDesc::acceptEncodingSetting()
{
    std::string value = Simba::Support::SimbaSettingReader::ReadSetting("AcceptEncoding");
    // Only "identity", "gzip" and "deflate", in any case, are kept; anything else becomes empty.
    if (!value.empty() && strcasecmp(value.c_str(), "identity") != 0 && strcasecmp(value.c_str(), "gzip") != 0 &&
        strcasecmp(value.c_str(), "deflate") != 0) {
        CX_LOG_TRACE("cx", "CurlDesc", "prepare", "Invalid AcceptEncoding=%s, changing to empty string",
                     value.c_str());
        value.clear();
    }
    CX_LOG_TRACE("cx", "CurlDesc", "prepare", "AcceptEncoding=%s", value.c_str());
    return value;
}

void CurlDesc::prepare(const CXURL& url, int32_t type, int64_t timeoutSeconds, bool setTotalTimeout)
{
    // Each prepare needs a reset before it.
    CX_ASSERT(m_reqType == none, "already_prepared");
    m_reqType = type;
    m_url = url;
    // A value of -1 means no timeout: it becomes 0, which sets neither timeout option below.
    const long timeout = timeoutSeconds == -1 ? 0L : static_cast<long>(timeoutSeconds);
    CX_LOG_TRACE("cx", "CurlDesc", "prepare", "Setting timeout for %s to %lus", reportableUrl(m_url.toString()).c_str(),
                 static_cast<unsigned long>(timeout));

    const bool sendsBody = type == post || type == put;
    // Stops libcurl from using signals for its timeouts, which matters when transfers run on
    // several threads.
    CX_CURL_SETOPT(m_curl, CURLOPT_NOSIGNAL, 1L);
    // A redirect never carries a request body (which may hold a password) to another place, and
    // never leaves TLS.
    CX_CURL_SETOPT(m_curl, CURLOPT_FOLLOWLOCATION, sendsBody ? 0L : 1L);
    CX_CURL_SETOPT(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Turns on the progress callback that setProgressFct installs.
    CX_CURL_SETOPT(m_curl, CURLOPT_NOPROGRESS, 0L);
    if (timeout > 0) {
        CX_CURL_SETOPT(m_curl, CURLOPT_CONNECTTIMEOUT, timeout);
        // Without setTotalTimeout only the connect phase is bounded, so a long transfer can run
        // past the timeout.
        if (setTotalTimeout)
            CX_CURL_SETOPT(m_curl, CURLOPT_TIMEOUT, timeout);
    }
    // The agent is built on first use and reused by every later prepare.
    static const std::string agent = userAgent();   // the system does not change under a process
    CX_CURL_SETOPT(m_curl, CURLOPT_USERAGENT, agent.empty() ? "caldrix/1.0" : agent.c_str());
    const std::string urlText = m_url.toString();
    CX_CURL_SETOPT(m_curl, CURLOPT_URL, urlText.c_str());
    // Headers are handed over only if the list is non-empty here; with an empty list, headers
    // added later are not sent.
    if (m_headers)
        CX_CURL_SETOPT(m_curl, CURLOPT_HTTPHEADER, m_headers);
    CX_CURL_SETOPT(m_curl, CURLOPT_TCP_NODELAY, 1L);
    const std::string encoding = acceptEncodingSetting();
    // An empty string makes libcurl offer every encoding it supports and decode the reply itself.
    CX_CURL_SETOPT(m_curl, CURLOPT_ACCEPT_ENCODING, encoding.c_str());
    switch (type) {
    case get:
        break;
    case put:
        CX_CURL_SETOPT(m_curl, CURLOPT_UPLOAD, 1L);
        break;
    case post:
        CX_CURL_SETOPT(m_curl, CURLOPT_POST, 1L);
        break;
    case del:
        CX_CURL_SETOPT(m_curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    default:
        CX_ASSERT(false, "unknown_req_type");
    }
    // Plain HTTP is allowed only to loopback peers. The check runs once the connection is made,
    // before the request goes out.
    if (m_url.scheme() == "http")
        CX_CURL_SETOPT(m_curl, CURLOPT_PREREQFUNCTION, &CurlDesc::plainHttpPeerCheck);
    // At most 5 redirects are followed.
    CX_CURL_SETOPT(m_curl, CURLOPT_MAXREDIRS, 5L);
    CX_CURL_SETOPT(m_curl, CURLOPT_HEADERFUNCTION, &CurlDesc::headerCallback);
    // The header callback gets this descriptor so it can store the reply's header lines.
    CX_CURL_SETOPT(m_curl, CURLOPT_HEADERDATA, static_cast<void*>(this));
}

void CurlDesc::updateUrlForRetry(uint32_t retryCount)
{
    URLQueryParams& params = m_url.queryParams();
    const URLQueryParams::Param* guid = params.find("request_guid");
    // A fresh guid is made only when the URL already carries a non-empty one.
    if (guid && !guid->value.empty())
        params.set("request_guid", UUID::generateString());
    // Only query requests carry the retry count.
    if (m_url.path() == "/queries/v1/query-request")
        params.set("retryCount", std::to_string(retryCount));
    const std::string urlText = m_url.toString();
    // The local text may go out of scope, because libcurl copies string options.
    CX_CURL_SETOPT(m_curl, CURLOPT_URL, urlText.c_str());
}

void CurlDesc::setBody(const char* bytes, size_t length)
{
    CX_ASSERT(m_reqType == post, "not_prepared");
    // The size is set first, so libcurl uses it instead of measuring the body with strlen, and a
    // body may contain zero bytes. libcurl does not copy the body, so the bytes must stay alive
    // until the transfer ends.
    CX_CURL_SETOPT(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    // A null body would make libcurl read the body from standard input.
    CX_CURL_SETOPT(m_curl, CURLOPT_POSTFIELDS, bytes ? bytes : "");
}

void CurlDesc::setWriteFct(curl_write_callback write, void* data)
{
    CX_ASSERT(m_reqType != none, "not_prepared");
    CX_CURL_SETOPT(m_curl, CURLOPT_WRITEFUNCTION, write);
    CX_CURL_SETOPT(m_curl, CURLOPT_WRITEDATA, data);
}

void CurlDesc::setProgressFct(curl_xferinfo_callback progress, void* data)
{
    CX_CURL_SETOPT(m_curl, CURLOPT_XFERINFOFUNCTION, progress);
    CX_CURL_SETOPT(m_curl, CURLOPT_XFERINFODATA, data);
}

int CurlDesc::plainHttpPeerCheck(void*, char* primaryIp, char*, int, int)
{
    if (primaryIp && isLoopbackHost(primaryIp))
        return CURL_PREREQFUNC_OK;
    CX_LOG_ERROR("cx", "CurlDesc", "plainHttpPeerCheck", "Plain HTTP to %s refused: it is not a loopback address",
                 primaryIp ? primaryIp : "?");
    return CURL_PREREQFUNC_ABORT;
}

size_t CurlDesc::headerCallback(char* data, size_t size, size_t count, void* descriptor)
{
    // Returning any count other than size * count makes libcurl stop the transfer.
    const size_t length = size * count;
    try {
        static_cast<CurlDesc*>(descriptor)->appendResponseHeader(data, length);
    } catch (...) {
        return 0;   // out of memory: libcurl ends the transfer with a write error
    }
    return length;
}

void CurlDesc::checkSSLVersion()
{
    // When the setting starts with "true", the check is skipped altogether.
    if (startsWithTrue(Simba::Support::SimbaSettingReader::ReadSetting(kSkipSslCheck)))
        return;
    checkTlsLibrary(curl_version_info(CURLVERSION_NOW));
}

void CurlDesc::checkTlsLibrary(const curl_version_info_data* info)
{
    using Simba::Support::ErrorException;
    // Both a missing info record and a build without TLS raise "CXNoSSLLibUsed".
    if (!info) {
        CX_LOG_INFO("cx", "CurlDesc", "checkSSLVersion", "null curl version info%s", "");
        throw ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                             simba_wstring("CXNoSSLLibUsed"));
    }
    if (!info->ssl_version) {
        CX_LOG_TRACE("cx", "CurlDesc", "checkSSLVersion", "null ssl version%s", "");
        throw ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                             simba_wstring("CXNoSSLLibUsed"));
    }
    CX_LOG_TRACE("cx", "CurlDesc", "checkSSLVersion", "ssl version: %s", info->ssl_version);
    // The version text is uppercased so the names match in any case, and a match anywhere in it
    // counts; a text starting "GnuTLS/" contains "GNUTLS".
    std::string upper = info->ssl_version;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    for (const char* insecure : {"GNUTLS", "QSOSSL", "POLARSSL", "AXTLS"}) {
        if (upper.find(insecure) != std::string::npos)
            throw ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                 simba_wstring("CXInsecureSSLLibUsed"), {simba_wstring(upper)});
    }
}

int CurlDesc::debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* logDirectory)
{
    const char* kind = nullptr;
    switch (type) {
    case CURLINFO_TEXT:
        kind = "Info";
        break;
    case CURLINFO_HEADER_IN:
        kind = "Recv";
        break;
    case CURLINFO_HEADER_OUT:
        kind = "Send";
        break;
    default:
        return 0;   // bodies and TLS data are never dumped
    }
    try {
        // The kind decides whether formatDumpRecord masks the block as headers.
        dumpCurlLog(kind, static_cast<const char*>(logDirectory), data, size);
    } catch (...) {
        // The dump never fails the transfer.
    }
    // libcurl's debug callback must return 0.
    return 0;
}

std::string CurlDesc::formatDumpRecord(const char* kind, int64_t millisecondsSinceEpoch, int threadTag,
                                       const char* data, size_t length)
{
    // Whole seconds go to the date and the remainder to the milliseconds, so 1234 ms ends in
    // ":01Z.234".
    const std::time_t seconds = static_cast<std::time_t>(millisecondsSinceEpoch / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char head[160];
    char timeText[100];
    std::strftime(timeText, sizeof timeText, "%FT%TZ", &utc);
    std::snprintf(head, sizeof head, "%s.%03d\t\t[thread-%d]\t%s\t", timeText,
                  static_cast<int>(millisecondsSinceEpoch % 1000), threadTag, kind);
    // Query strings are removed first; header values are masked next, and only for header blocks.
    std::string body = withoutQueryStrings(std::string_view(data, length));
    // Request and reply headers alike: the service sets cookies, proxies ask for credentials.
    if (std::string_view(kind) == "Send" || std::string_view(kind) == "Recv")
        body = maskHeaderBlock(body);
    // Bytes below 0x20, line feeds among them, and bytes from 0x80 up become ".", so each record
    // stays on one line of the file.
    for (char& c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80)
            c = '.';
    }
    return head + body + "\n";
}

void CurlDesc::dumpCurlLog(const char* kind, const char* logDirectory, const char* data, size_t length)
{
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const int tag = Simba::Caldrix::CXFileLogger::threadTag(static_cast<uint32_t>(gettid()));
    // The record is built before the lock is taken, so only the file write is serialized.
    const std::string record = formatDumpRecord(kind, now, tag, data, length);

    std::lock_guard<std::mutex> guard(dumpMutex());
    const std::string path = std::string(logDirectory ? logDirectory : ".") + "/" + kDumpFileName;
    // The file is opened and closed again for each record.
    const int fd = Simba::Support::OpenPrivateAppendFile(path, false);
    if (fd < 0) {
        CX_LOG_WARN("cx", "CurlDesc", "dumpCurlLog",
                    "Failed to open curl dmp file, redirected to stderr. Check permission of the directory %s and "
                    "the file %s",
                    logDirectory ? logDirectory : ".", path.c_str());
        // If the file cannot be opened, the record goes to standard error instead.
        Simba::Support::WriteAll(STDERR_FILENO, record);
        return;
    }
    Simba::Support::WriteAll(fd, record);
    if (::close(fd) != 0)
        CX_LOG_WARN("cx", "CurlDesc", "dumpCurlLog", "Failed to close curl dmp file %s", path.c_str());
}

std::string CurlDesc::escapeUrl(const std::string& url)
{
    // The scheme prefix is copied as is. Everything after it is encoded, including ":" and "?" in
    // the host, port and query.
    size_t start = 0;
    if (url.rfind("https://", 0) == 0)
        start = 8;
    else if (url.rfind("http://", 0) == 0)
        start = 7;
    std::string out = url.substr(0, start);
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = start; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        // Letters, digits and - _ . ~ * / pass through unchanged.
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.' || c == '~' || c == '*' || c == '/') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // Other bytes become "%" and two uppercase hex digits, high nibble first: "?" (0x3F)
            // gives "%3F", and the byte 0xC3 gives "%C3".
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

} // namespace cx
