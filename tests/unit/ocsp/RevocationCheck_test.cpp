/*
 * Runs the full certificate revocation check against the OCSP emulator. A table pairs responder
 * modes with fail-open or fail-closed checks and the expected result, error text, telemetry event
 * and number of responder requests. Further tests cover the disk cache across checks, proxy
 * routing, the cache server and its retry endpoint, SSD mode, a restart in a fresh process, short
 * chains, the exempt telemetry host, and environment overrides. Each test sets environment
 * variables, then calls `initCertOCSP`, then runs `peer.check`, so the check uses those settings.
 */
#include "support/FreshProcess.h"
#include "support/OcspPeer.h"

#include "ocsp/CacheFile.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>

namespace {

using cxtest::OcspTestBase;
using testing::HasSubstr;

/// A loopback port where nothing listens.
int ClosedPort()
{
    // Binding to port 0 lets the kernel choose a free loopback port. The port is read back and the
    // socket closed, so nothing is listening on it when it is returned.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

/// One responder behaviour and what the check makes of it in one mode.
struct Case {
    const char* name;
    const char* leaf;           ///< the certificate the emulator presents
    const char* responder;      ///< the POST "ocsp" body
    bool failOpen;
    int result;                 ///< 0 accepted, 91 rejected
    const char* failureLine;    ///< the first failure line ("" for none)
    const char* event;          ///< the telemetry event's name ("" for none)
    // Revoked, unknown-when-fail-closed, and other definite failures stop at the leaf, giving 1
    // request. A passing leaf, or fail-open, goes on to the intermediate, giving 2. Fail-closed
    // 500s and stalls are retried, giving 3.
    int responderRequests;      ///< for the leaf and, when it passed, the intermediate
    bool stall = false;         ///< bounds the responder's wait to one second
    bool unreachable = false;   ///< the responder is a port where nothing listens
};

// Lets gtest print a failing parameter by its name instead of its bytes.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

const Case kCases[] = {
    {"GoodFailClosed", "server", R"({"mode": "pki"})", false, 0, "", "", 2},
    {"GoodFailOpen", "server", R"({"mode": "pki"})", true, 0, "", "", 2},
    {"RevokedFailClosed", "revoked", R"({"mode": "pki"})", false, 91, "revocation reason: keyCompromise (1)",
     "OCSPException", 1},
    {"RevokedFailOpenIsRejectedToo", "revoked", R"({"mode": "pki"})", true, 91,
     "revocation reason: keyCompromise (1)", "OCSPException", 1},
    {"RevokedLongAgoStaysRevoked", "server", R"({"mode": "revokedExpired"})", true, 91, "revocation reason",
     "OCSPException", 1},
    {"UnknownFailClosed", "unknown", R"({"mode": "pki"})", false, 91, "", "OCSPException", 1},
    {"UnknownFailOpen", "unknown", R"({"mode": "pki"})", true, 0, "", "OCSPValidationError", 2},
    {"ExpiredFailClosed", "server", R"({"mode": "expired"})", false, 91, "OCSP response has expired",
     "OCSPResponseInvalid", 1},
    {"ExpiredFailOpen", "server", R"({"mode": "expired"})", true, 0, "OCSP response has expired",
     "OCSPValidationError", 2},
    {"BadSignatureFailClosed", "server", R"({"mode": "badSignature"})", false, 91,
     "OCSP response signature verification failed", "OCSPResponseInvalid", 1},
    {"BadSignatureFailOpen", "server", R"({"mode": "badSignature"})", true, 0,
     "OCSP response signature verification failed", "OCSPValidationError", 2},
    {"WrongResponderFailClosed", "server", R"({"mode": "wrongResponder"})", false, 91,
     "OCSP response signature verification failed", "OCSPResponseInvalid", 1},
    {"WrongResponderFailOpen", "server", R"({"mode": "wrongResponder"})", true, 0,
     "OCSP response signature verification failed", "OCSPValidationError", 2},
    {"OtherCertificateFailClosed", "server", R"({"mode": "otherCertId"})", false, 91,
     "OCSP response does not name the certificate", "OCSPResponseInvalid", 1},
    {"TryLaterFailClosed", "server", R"({"mode": "tryLater"})", false, 91,
     "Invalid OCSP response status: trylater (3)", "OCSPResponseUnavailable", 1},
    {"TryLaterFailOpen", "server", R"({"mode": "tryLater"})", true, 0, "Invalid OCSP response status: trylater (3)",
     "OCSPValidationError", 2},
    {"InternalErrorFailClosed", "server", R"({"mode": "internalError"})", false, 91,
     "Invalid OCSP response status: internalerror (2)", "OCSPResponseUnavailable", 1},
    {"MalformedBodyIsNotAskedAgain", "server", R"({"mode": "garbage"})", false, 91, "Failed to decode ocsp response",
     "OCSPResponseInvalid", 1},
    {"MalformedBodyFailOpen", "server", R"({"mode": "garbage"})", true, 0, "Failed to decode ocsp response",
     "OCSPValidationError", 2},
    {"ServerErrorIsAskedThreeTimesFailClosed", "server", R"({"mode": "status500"})", false, 91,
     "OCSP request failed with non-200 level code: 500", "OCSPResponseInvalid", 3},
    {"ServerErrorIsAskedOnceFailOpen", "server", R"({"mode": "status500"})", true, 0,
     "OCSP request failed with non-200 level code: 500", "OCSPValidationError", 2},
    {"ServerErrorThenGoodFailClosed", "server", R"({"script": ["status500", "good"]})", false, 0,
     "OCSP request failed with non-200 level code: 500", "", 3},
    {"StalledResponderFailClosed", "server", R"({"mode": "stall", "stall_seconds": 20})", false, 91,
     "OCSP checking curl_easy_perform() failed", "OCSPResponseInvalid", 3, true},
    {"StalledResponderFailOpen", "server", R"({"mode": "stall", "stall_seconds": 20})", true, 0,
     "OCSP checking curl_easy_perform() failed", "OCSPValidationError", 2, true},
    {"NoResponderReachableFailClosed", "server", R"({"mode": "pki"})", false, 91,
     "OCSP checking curl_easy_perform() failed", "OCSPResponseInvalid", 0, false, true},
    {"NoResponderReachableFailOpen", "server", R"({"mode": "pki"})", true, 0,
     "OCSP checking curl_easy_perform() failed", "OCSPValidationError", 0, false, true},
};

class ResponderOutcome : public OcspTestBase, public testing::WithParamInterface<Case> {
protected:
    // Passes the case's leaf name to the fixture, so the emulator presents that certificate for
    // this case.
    ResponderOutcome() : OcspTestBase(GetParam().leaf) {}
};

TEST_P(ResponderOutcome, DecidesAsTheModeSays)
{
    const Case& c = GetParam();
    // Stalled and unreachable responders need test mode with a one-second responder timeout, so
    // each attempt ends quickly.
    if (c.stall || c.unreachable) {
        environment.set("CX_OCSP_TEST_MODE", "1");
        environment.set("CX_TEST_CA_OCSP_RESPONDER_CONNECTION_TIMEOUT", "1");
    }
    if (c.unreachable)
        environment.set("CX_TEST_OCSP_URL", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/");
    // Runs after the environment is set, so the settings above apply to this check.
    initCertOCSP();
    peer.responder(c.responder);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.check(c.failOpen), c.result);
    // Every wait is bounded: a stalled responder costs at most a second per attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    if (*c.failureLine) {
        EXPECT_THAT(peer.lines.errorText(), HasSubstr(c.failureLine));
    }
    // A rejection reads "is revoked" when the leaf or the responder mode involves revocation
    // (including "revokedExpired"). Every other rejection reads "could not be verified".
    if (c.result == 91) {
        EXPECT_THAT(peer.lines.rejection(), HasSubstr(std::string(c.leaf) == "revoked" ||
                                                              std::string(c.responder).find("revoked") !=
                                                                  std::string::npos
                                                          ? "is revoked"
                                                          : "could not be verified"));
    } else {
        EXPECT_EQ(peer.lines.rejection(), "");
    }
    if (*c.event)
        EXPECT_THAT(eventNames(), testing::Contains(std::string(c.event)));
    else
        EXPECT_THAT(eventNames(), testing::IsEmpty());
    EXPECT_EQ(peer.responderRequests(), c.responderRequests);
}

// Each case runs under its own name, so a failure names the row.
INSTANTIATE_TEST_SUITE_P(Table, ResponderOutcome, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- cache use across checks ---------------------------------------------------------------

class RevocationCheck : public OcspTestBase {
};

TEST_F(RevocationCheck, AcceptedResponsesAreCachedOnDiskAndUsedWithoutTheResponder)
{
    // The first check asks the responder twice, once for the leaf and once for the intermediate.
    // It then writes both answers to a cache file with mode 0600.
    ASSERT_EQ(peer.check(false), 0);
    ASSERT_EQ(peer.responderRequests(), 2);
    struct stat status {};
    ASSERT_EQ(stat(cacheFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(cxtest::Json(cxtest::readFile(cacheFile())).root->child != nullptr, true);

    // The second check passes without any new request, so it must be answering from the cache.
    peer.responder(R"({"mode": "status500"})");   // a responder request would now fail the check
    EXPECT_EQ(peer.check(false), 0);
    EXPECT_EQ(peer.responderRequests(), 2);
}

TEST_F(RevocationCheck, ItsRequestsTakeTheProxyOfTheCheckedConnection)
{
    // A proxy where nothing listens: the responder is never reached and the check fails closed.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ClosedPort());
    // The check's arguments are fail-open, host, proxy and no-proxy list. A proxy at a closed port
    // means the responder is never reached, so the check fails closed.
    EXPECT_EQ(peer.check(false, "127.0.0.1", proxy.c_str(), ""), 91);
    EXPECT_EQ(peer.responderRequests(), 0);
    // With the responder's host on the connection's no-proxy list it is asked directly.
    EXPECT_EQ(peer.check(false, "127.0.0.1", proxy.c_str(), "127.0.0.1"), 0);
    EXPECT_EQ(peer.responderRequests(), 2);
}

TEST_F(RevocationCheck, AFailedCheckLeavesTheFileAloneAndDropsTheEntry)
{
    ASSERT_EQ(peer.check(false), 0);
    const std::string before = cxtest::readFile(cacheFile());
    // A revocation that the cache does not know yet: the good answers are forgotten on failure.
    peer.responder(R"({"mode": "revoked"})");
    // Forcing bad response validity makes the check fail without the cache file being rewritten.
    environment.set("CX_OCSP_TEST_MODE", "1");
    environment.set("CX_TEST_OCSP_FORCE_BAD_RESPONSE_VALIDITY", "1");
    initCertOCSP();
    EXPECT_EQ(peer.check(false), 91);
    EXPECT_EQ(cxtest::readFile(cacheFile()), before);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("Forced Failure - Bad OCSP Response."));

    // The leaf's entry is gone from memory: the next check asks the responder again.
    unsetenv("CX_TEST_OCSP_FORCE_BAD_RESPONSE_VALIDITY");
    // After the forced failure is removed, the leaf's entry is gone from memory. The next check
    // asks exactly once and finds the revocation.
    initCertOCSP();
    const int asked = peer.responderRequests();
    EXPECT_EQ(peer.check(false), 91);
    EXPECT_EQ(peer.responderRequests(), asked + 1);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("revocation reason"));
}

TEST_F(RevocationCheck, MalformedTruncatedOrOverLongFilesAreIgnoredAndRewritten)
{
    const std::string good = [&] {
        EXPECT_EQ(peer.check(false), 0);
        return cxtest::readFile(cacheFile());
    }();
    // The broken contents are malformed JSON, a truncated cache, a JSON array, and a file one byte
    // over the size limit.
    const std::vector<std::string> broken = {"{not json", good.substr(0, good.size() / 2), "[1, 2, 3]",
                                             std::string(cx::ocsp::CacheFile::kMaxFileBytes + 1, ' ')};
    for (const std::string& content : broken) {
        cacheHome.write("caldrix/ocsp_response_cache.json", content);
        const int asked = peer.responderRequests();
        EXPECT_EQ(peer.check(false), 0);
        // None of the broken contents yields a response, so each check asks twice and rewrites the
        // file with two members.
        EXPECT_EQ(peer.responderRequests(), asked + 2) << "the broken file gave no response";
        const cxtest::Json rewritten(cxtest::readFile(cacheFile()));
        EXPECT_TRUE(cJSON_IsObject(rewritten.root));
        EXPECT_EQ(cJSON_GetArraySize(rewritten.root), 2);
    }
}

TEST_F(RevocationCheck, CacheServerAnswersFirstAndItsEntriesAreVerified)
{
    // With a cache server configured, its document is fetched once and answers the check, even
    // though the responder would return 500. No retry request is made.
    environment.set("CX_OCSP_RESPONSE_CACHE_SERVER_URL", peer.cacheDocumentUrl());
    initCertOCSP();
    peer.responder(R"({"mode": "status500"})");
    EXPECT_EQ(peer.check(false), 0);
    EXPECT_EQ(peer.responderRequests("cache"), 1);
    EXPECT_EQ(peer.responderRequests("retry"), 0);

    // A cache document of bad signatures is not trusted: its entries are checked like any answer,
    // and the responder is asked through the cache server's retry endpoint.
    std::remove(cacheFile().c_str());
    peer.responder(R"({"mode": "badSignature", "script": []})");
    EXPECT_EQ(peer.check(false), 91);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("signature verification failed"));
}

TEST_F(RevocationCheck, ResponderRequestsGoThroughTheCacheServersRetryEndpoint)
{
    environment.set("CX_OCSP_RESPONSE_CACHE_SERVER_URL", peer.cacheDocumentUrl());
    initCertOCSP();
    // The cache server has no entries, so both responder requests go through its retry endpoint
    // and none go to the responder directly.
    peer.responder(R"({"cache": "empty"})");
    EXPECT_EQ(peer.check(false), 0);
    EXPECT_EQ(peer.responderRequests("retry"), 2);
    EXPECT_EQ(peer.responderRequests("responder"), 0);
}

TEST_F(RevocationCheck, SsdModePostsTheRequestToTheRetryEndpoint)
{
    environment.set("CX_OCSP_RESPONSE_CACHE_SERVER_URL", peer.cacheDocumentUrl());
    // In SSD mode the request is sent once as a POST to the ssd endpoint, and the revoked answer
    // rejects the check even though it is fail-open.
    environment.set("CX_OCSP_ACTIVATE_SSD", "TRUE");
    initCertOCSP();
    peer.responder(R"({"cache": "empty", "mode": "revoked"})");
    EXPECT_EQ(peer.check(true), 91);
    EXPECT_EQ(peer.responderRequests("ssd"), 1);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("revocation reason"));
}

TEST_F(RevocationCheck, AHundredEntriesSurviveARestartAndAreUsedWithoutTheResponder)
{
    // A process keeps the cache in memory once read: both "processes" here start from none.
    CX_TEST_IN_A_FRESH_PROCESS();
    environment.set("CX_OCSP_RESPONSE_CACHE_SERVER_URL", peer.cacheDocumentUrl());
    initCertOCSP();
    peer.responder(R"({"cache_extra": 95})");
    // The first process downloads the cache server's document and keeps it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(peer.check(false) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const cxtest::Json written(cxtest::readFile(cacheFile()));
    // The file must hold all 100 members taken from the document.
    ASSERT_EQ(cJSON_GetArraySize(written.root), 100);

    // This process has read no cache yet: it starts from the file, with no cache server and a
    // responder that would fail every request.
    unsetenv("CX_OCSP_RESPONSE_CACHE_SERVER_URL");
    initCertOCSP();
    peer.responder(R"({"mode": "status500"})");
    const int asked = peer.responderRequests() + peer.responderRequests("retry");
    EXPECT_EQ(peer.check(false), 0);
    EXPECT_EQ(peer.responderRequests() + peer.responderRequests("retry"), asked);
}

TEST_F(RevocationCheck, ShortChainsAreAcceptedWithoutACertificateCheck)
{
    cx::ocsp::X509StackPtr leafOnly(sk_X509_new_null());
    // A chain holding only the leaf has no issuer, so it is accepted without any responder
    // request.
    sk_X509_push(leafOnly.get(), X509_dup(sk_X509_value(peer.chain.get(), 0)));
    const cx_ocsp_connection connection{"127.0.0.1", &peer.lines, nullptr, nullptr};
    EXPECT_EQ(checkCertOCSP(&connection, leafOnly.get(), peer.store.get(), 0), 0);
    EXPECT_EQ(peer.responderRequests(), 0);
}

TEST_F(RevocationCheck, TheTelemetryHostIsExemptOnlyByExactName)
{
    // The telemetry endpoint is https://localhost:<port>/enqueue (the fixture's).
    peer.responder(R"({"mode": "revoked"})");
    // Only the exact name "localhost" is exempt. That check makes no request and never touches the
    // cache file, even though the responder would answer revoked.
    EXPECT_EQ(peer.check(false, "localhost"), 0);
    EXPECT_EQ(peer.responderRequests(), 0);
    struct stat status {};
    EXPECT_NE(stat(cacheFile().c_str(), &status), 0) << "no cache access for an exempt host";
    // A different letter case, a trailing dot, or the loopback IP is not exempt, so the revoked
    // answer rejects the check.
    for (const char* other : {"LOCALHOST", "localhost.", "127.0.0.1"})
        EXPECT_EQ(peer.check(false, other), 91) << other;
}

TEST_F(RevocationCheck, FailOpenVariableOverridesTheConnectionInAnyLetterCase)
{
    peer.responder(R"({"mode": "unknown"})");
    const struct {
        const char* value;
        bool connectionFailOpen;
        int result;
    } rows[] = {{"FALSE", true, 91}, {"False", true, 91}, {"TRUE", false, 0},
                {"falsey", false, 91}, {"falsey", true, 0}, {"", true, 0}};
    for (const auto& row : rows) {
        environment.set("CX_OCSP_FAIL_OPEN", row.value);
        initCertOCSP();
        EXPECT_EQ(peer.check(row.connectionFailOpen), row.result) << row.value << " " << row.connectionFailOpen;
    }
}

TEST_F(RevocationCheck, ForcedStatusesOfTestModeAct)
{
    environment.set("CX_OCSP_TEST_MODE", "");
    // Forcing the unknown status rejects the check when it is fail-closed.
    environment.set("CX_TEST_OCSP_CERT_STATUS_UNKNOWN", "");
    initCertOCSP();
    EXPECT_EQ(peer.check(false), 91);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("Forced Failure - UNKNOWN OCSP Status"));
    // Forcing the revoked status rejects the check even when it is fail-open.
    environment.set("CX_TEST_OCSP_CERT_STATUS_REVOKED", "");
    initCertOCSP();
    EXPECT_EQ(peer.check(true), 91);
    EXPECT_THAT(peer.lines.errorText(), HasSubstr("Forced Failure - REVOKED OCSP Status."));
}

} // namespace
