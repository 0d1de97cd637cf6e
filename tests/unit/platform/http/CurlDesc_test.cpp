/*
 * Tests the wrapper around one curl easy handle: request preparation and its state checks, reset,
 * retry marking of the URL, settings-driven headers, the TLS library check, the debug dump with
 * header masking and file safety, the plain HTTP peer check and URL escaping. AssertionOf and
 * ErrorKeyOf turn the two kinds of thrown error into one string each, so every case compares a
 * single value. setBody needs a prior prepare, and a second prepare is refused.
 */
#include "Platform/http/CurlDesc.h"

#include "Platform/support/CXIncident.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using cx::CurlDesc;
using testing::HasSubstr;
using testing::Not;

// Returns the first parameter of a thrown CXIncident, or its message key when it has none;
// "nothing raised" marks a call that did not throw.
std::string AssertionOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const cx::CXIncident& incident) {
        return incident.GetParameters().empty() ? incident.messageKey()
                                                : incident.GetParameters().at(0).GetAsUTF8();
    }
    return "nothing raised";
}

// Joins an ErrorException's message key and parameters with "|"; an empty string means nothing was
// thrown.
std::string ErrorKeyOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Simba::Support::ErrorException& error) {
        std::string key = error.GetMessageKey().GetAsUTF8();
        for (const auto& parameter : error.GetParameters())
            key += "|" + parameter.GetAsUTF8();
        return key;
    }
    return "";
}

TEST(CurlDesc, DateHeaderIsEnglishGmt)
{
    // Inputs are seconds since the epoch; the output uses English day and month names and GMT.
    EXPECT_EQ(CurlDesc::formatHttpDate(784887151), "Tue, 15 Nov 1994 08:12:31 GMT");
    EXPECT_EQ(CurlDesc::formatHttpDate(1514764800), "Mon, 01 Jan 2018 00:00:00 GMT");
}

TEST(CurlDesc, PrepareRefusesUnknownTypesAndSecondPrepares)
{
    cxtest::ScopedSettings settings;
    const cx::CXURL url = cx::CXURL::parse("https://127.0.0.1:1/a");
    CurlDesc desc(nullptr);
    EXPECT_EQ(AssertionOf([&] { desc.setBody("", 0); }), "not_prepared");
    // Request types 7 and 0 are both refused as unknown.
    EXPECT_EQ(AssertionOf([&] { desc.prepare(url, 7, 30, true); }), "unknown_req_type");
    desc.reset(false);
    EXPECT_EQ(AssertionOf([&] { desc.prepare(url, 0, 30, true); }), "unknown_req_type");
    desc.reset(false);
    desc.prepare(url, CurlDesc::post, -1, true);
    EXPECT_EQ(AssertionOf([&] { desc.prepare(url, CurlDesc::post, -1, true); }), "already_prepared");
    // The refused second prepare leaves the first URL in place.
    EXPECT_EQ(desc.getUrlString(), "https://127.0.0.1:1/a");
}

TEST(CurlDesc, ResetKeepsOrReplacesTheEasyHandle)
{
    CurlDesc desc(nullptr);
    CURL* first = desc.curl();
    desc.addHeader("Accept: a");
    // reset(false) keeps the same easy handle but clears the request type and headers state;
    // reset(true) replaces the handle.
    desc.reset(false);
    EXPECT_EQ(desc.curl(), first);
    EXPECT_EQ(desc.requestType(), CurlDesc::none);
    CurlDesc other(nullptr);   // holds an easy handle, so the fresh one cannot reuse its address
    desc.reset(true);
    EXPECT_NE(desc.curl(), nullptr);
    EXPECT_NE(desc.curl(), other.curl());
}

TEST(CurlDesc, RetryMarksTheUrl)
{
    cxtest::ScopedSettings settings;
    // Query and login URLs with a request_guid get a fresh 36-character guid on retry. Only the
    // query URL gains retryCount, set to the retry number. A URL with no guid or an empty guid
    // keeps it as it was, and requestId is never added or dropped.
    struct Case {
        std::string url;
        bool guidChanges;
        std::string retryCount;
    } cases[] = {
        {"https://h/queries/v1/query-request?requestId=r1&request_guid=g1", true, "2"},
        {"https://h/session/v1/login-request?requestId=r1&request_guid=g1", true, ""},
        {"https://h/queries/v1/query-request?requestId=r1", false, "2"},
        {"https://h/session?request_guid=", false, ""},
    };
    for (const Case& c : cases) {
        const cx::CXURL url = cx::CXURL::parse(c.url);
        CurlDesc desc(nullptr);
        desc.prepare(url, CurlDesc::post, 10, true);
        desc.updateUrlForRetry(2);
        const cx::CXURL& retried = desc.url();
        const auto* guid = retried.queryParams().find("request_guid");
        const auto* originalGuid = url.queryParams().find("request_guid");
        if (c.guidChanges) {
            ASSERT_NE(guid, nullptr);
            EXPECT_NE(guid->value, originalGuid->value);
            EXPECT_EQ(guid->value.size(), 36u);
        } else if (originalGuid) {
            EXPECT_EQ(guid->value, originalGuid->value);
        }
        const auto* count = retried.queryParams().find("retryCount");
        // A missing retryCount compares as the empty string.
        EXPECT_EQ(count ? count->value : "", c.retryCount) << c.url;
        EXPECT_EQ(retried.queryParams().find("requestId") != nullptr, url.queryParams().find("requestId") != nullptr);
    }
}

TEST(CurlDesc, AcceptEncodingSetting)
{
    const std::pair<std::string, std::string> cases[] = {
        {"GZIP", "GZIP"}, {"identity", "identity"}, {"deflate", "deflate"}, {"br", ""}, {"", ""}};
    for (const auto& [value, expected] : cases) {
        cxtest::ScopedSettings settings{{{"AcceptEncoding", value}}};
        EXPECT_EQ(CurlDesc::acceptEncodingSetting(), expected) << value;
    }
}

TEST(CurlDesc, TlsLibraryCheck)
{
    // The info struct is zeroed, and only ssl_version is filled per case.
    curl_version_info_data info{};
    // OpenSSL passes. Other libraries raise CXInsecureSSLLibUsed with the version upper-cased, and
    // a missing version or missing info raises CXNoSSLLibUsed.
    const std::pair<const char*, std::string> cases[] = {
        {"OpenSSL/3.0.11", ""},
        {"GnuTLS/3.6.9", "CXInsecureSSLLibUsed|GNUTLS/3.6.9"},
        {"mbedTLS-PolarSSL/1", "CXInsecureSSLLibUsed|MBEDTLS-POLARSSL/1"},
        {nullptr, "CXNoSSLLibUsed"},
    };
    for (const auto& [version, expected] : cases) {
        info.ssl_version = version;
        EXPECT_EQ(ErrorKeyOf([&] { CurlDesc::checkTlsLibrary(&info); }), expected);
    }
    EXPECT_EQ(ErrorKeyOf([] { CurlDesc::checkTlsLibrary(nullptr); }), "CXNoSSLLibUsed");
    // The library this driver links is accepted.
    cxtest::ScopedSettings settings;
    EXPECT_EQ(ErrorKeyOf([] { CurlDesc::checkSSLVersion(); }), "");
}

TEST(CurlDesc, DumpRecordLayoutAndMasking)
{
    const std::string send = "POST / HTTP/1.1\r\nAuthorization: Caldrix Token=\"secret\"\r\n"
                             "proxy-authorization: Basic cGFzcw==\r\nX: \x7f\xc3\t\r\n";
    // The time is in milliseconds, and 042 appears after the seconds. The record is time, two
    // tabs, the thread tag, the kind and the data, then a newline. Authorization headers are
    // masked in any letter case, while CR, LF, the tab and the 0xC3 byte each become a dot and
    // 0x7F is kept.
    const std::string record = CurlDesc::formatDumpRecord("Send", 1569933296042, 17, send.data(), send.size());
    EXPECT_EQ(record, "2019-10-01T12:34:56Z.042\t\t[thread-17]\tSend\tPOST / HTTP/1.1.."
                      "Authorization: *** (masked) ***..proxy-authorization: *** (masked) ***..X: \x7f....\n");
    const std::string recv = "Set-Token: t\r\nSet-Cookie: sid=secret\r\n";
    const std::string received = CurlDesc::formatDumpRecord("Recv", 0, 1, recv.data(), recv.size());
    // In received data Set-Cookie is masked, but a header like Set-Token is kept.
    EXPECT_THAT(received, HasSubstr("Set-Token: t.."));
    EXPECT_THAT(received, HasSubstr("Set-Cookie: *** (masked) ***.."));
}

TEST(CurlDesc, DumpFileIsPrivateAndNeverHoldsCredentials)
{
    cxtest::TempDir dir;
    const std::string line = "Authorization: Caldrix Token=\"secret\"\r\nCookie: c=secret\r\n";
    // Two calls append one line each to a single file in the directory. The file is created with
    // mode 0600 and holds no masked value.
    CurlDesc::dumpCurlLog("Send", dir.path().c_str(), line.data(), line.size());
    CurlDesc::dumpCurlLog("Info", dir.path().c_str(), "x", 1);
    const std::string path = dir.file(CurlDesc::kDumpFileName);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = cxtest::readFile(path);
    EXPECT_THAT(text, Not(HasSubstr("secret")));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(CurlDesc, DumpIsNeverWrittenThroughALink)
{
    cxtest::TempDir dir;
    dir.write("victim", "untouched");
    // The dump file name is a symlink to another file. The record then goes to stderr, and the
    // link target stays unchanged.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file(CurlDesc::kDumpFileName).c_str()), 0);
    testing::internal::CaptureStderr();
    CurlDesc::dumpCurlLog("Info", dir.path().c_str(), "record", 6);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("\tInfo\trecord"));
    EXPECT_EQ(cxtest::readFile(dir.file("victim")), "untouched");
}

TEST(CurlDesc, PlainHttpReachesOnlyALoopbackPeer)
{
    char loopback4[] = "127.0.0.1", loopback6[] = "::1", remote[] = "10.1.2.3", other[] = "192.0.2.7";
    EXPECT_EQ(CurlDesc::plainHttpPeerCheck(nullptr, loopback4, nullptr, 80, 0), CURL_PREREQFUNC_OK);
    EXPECT_EQ(CurlDesc::plainHttpPeerCheck(nullptr, loopback6, nullptr, 80, 0), CURL_PREREQFUNC_OK);
    EXPECT_EQ(CurlDesc::plainHttpPeerCheck(nullptr, remote, nullptr, 80, 0), CURL_PREREQFUNC_ABORT);
    EXPECT_EQ(CurlDesc::plainHttpPeerCheck(nullptr, other, nullptr, 80, 0), CURL_PREREQFUNC_ABORT);
    EXPECT_EQ(CurlDesc::plainHttpPeerCheck(nullptr, nullptr, nullptr, 80, 0), CURL_PREREQFUNC_ABORT);
}

TEST(CurlDesc, DebugCallbackDumpsHeadersButNeverBodies)
{
    cxtest::TempDir dir;
    char body[] = "{\"PASSWORD\":\"hunter2\"}";
    char header[] = "Accept: a\r\n";
    // Body data in either direction and SSL data write nothing; the user pointer carries the dump
    // directory, and 0 is what curl expects back.
    for (curl_infotype type : {CURLINFO_DATA_OUT, CURLINFO_DATA_IN, CURLINFO_SSL_DATA_OUT})
        EXPECT_EQ(CurlDesc::debugCallback(nullptr, type, body, sizeof body - 1, const_cast<char*>(dir.path().c_str())), 0);
    EXPECT_EQ(CurlDesc::debugCallback(nullptr, CURLINFO_HEADER_OUT, header, sizeof header - 1,
                                      const_cast<char*>(dir.path().c_str())),
              0);
    const std::string text = cxtest::readFile(dir.file(CurlDesc::kDumpFileName));
    EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    // Outgoing header data is written as a Send record with CR LF turned into dots.
    EXPECT_THAT(text, HasSubstr("\tSend\tAccept: a.."));
}

TEST(CurlDesc, EscapeUrl)
{
    // A space becomes +, and ?, = and & are escaped. The colon stays after http and https but not
    // after ftp. The characters ~ - _ . * and / stay, and UTF-8 bytes become upper-case percent
    // escapes.
    const std::pair<std::string, std::string> cases[] = {
        {"https://a b/c?d=e", "https://a+b/c%3Fd%3De"},
        {"ftp://x", "ftp%3A//x"},
        {"http://h/~a-b_c.d*e&f", "http://h/~a-b_c.d*e%26f"},
        {"https://h/\xc3\xa9", "https://h/%C3%A9"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(CurlDesc::escapeUrl(url), expected);
}

} // namespace
