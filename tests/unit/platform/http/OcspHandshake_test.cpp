// The revocation check inside the handshakes of REST calls, against the emulator presenting a
// good, a revoked or an unknown certificate, with its OCSP responder on loopback.

#include "Platform/http/CurlDesc.h"
#include "Platform/http/RestRequest.h"
#include "support/FakeRetryClock.h"
#include "support/OcspPeer.h"

#include <gmock/gmock.h>

#include <fstream>
#include <ostream>

namespace {

using cx::RestRequest;
using cx::RestResponse;
using testing::HasSubstr;
namespace Flags = cx::RequestFlags;

// ok is true only for an HTTP 200. error joins every parameter of the caught ErrorException, one
// per line.
struct CallResult {
    bool ok = false;
    std::string error;   // the "CXRestRequestFailed" details
};

/// The check's environment for one test: the emulator and its responder, a private cache folder,
/// the emulator's root as the CA bundle, and retry pauses that are not slept.
class OcspHandshakeBase {
protected:
    // Members are built in declaration order before this body runs, so the emulator already exists
    // here. The cache home is pointed at the temp folder before initCertOCSP so that the cache
    // file lands where CacheFile() looks. The emulator's root then becomes the CA bundle.
    explicit OcspHandshakeBase(const cxtest::Emulator::Options& options) : emulator(options)
    {
        environment.set("XDG_CACHE_HOME", cacheHome.path());
        initCertOCSP();
        settings.set("CABundleFile", emulator.caFile());
    }

    // Passes the flags as given, without ocsp_insecure, so the revocation check runs unless the
    // flags turn it off. Only ErrorException is caught; any other exception escapes the test.
    CallResult Get(uint32_t flags)
    {
        CallResult result;
        RestResponse response;
        try {
            RestRequest::get(cx::CXURL::parse(emulator.url("/echo")), nullptr, response, true, "", 10, 60, nullptr,
                             false, flags);
            result.ok = response.httpCode() == 200;
        } catch (const Simba::Support::ErrorException& error) {
            for (const auto& parameter : error.GetParameters())
                result.error += parameter.GetAsUTF8() + "\n";
        }
        return result;
    }
    // Changes the OCSP responder's answer mid-test through the emulator's control channel.
    void Responder(const std::string& json) const { emulator.control("POST", "ocsp", json); }
    int Connections() const
    {
        return cJSON_GetObjectItem(cxtest::Json(emulator.counters()).root, "connections")->valueint;
    }
    size_t EchoRequests() const
    {
        const cxtest::Json records(emulator.requests("/echo"));
        // Counts requests that reached /echo; a refused handshake leaves none.
        return static_cast<size_t>(cJSON_GetArraySize(records.get("requests")));
    }
    std::string CacheFile() const { return cacheHome.path() + "/caldrix/ocsp_response_cache.json"; }

    // Emulator options from OcspPeer for the named leaf; leafOnly makes the server send the leaf
    // without its intermediate.
    static cxtest::Emulator::Options WithLeaf(const std::string& leaf, bool leafOnly = false)
    {
        cxtest::Emulator::Options options = cxtest::OcspPeer::Options(leaf);
        options.leafOnly = leafOnly;
        return options;
    }

    // Declared in this order, so they are built in this order and destroyed in reverse: the
    // emulator goes first and the environment last.
    cxtest::ScopedOcspEnvironment environment;
    cxtest::TempDir cacheHome;
    cxtest::ScopedSettings settings;
    cxtest::ScopedRetryClock clock;
    cxtest::Emulator emulator;
};

// One table row: which leaf the server presents, the request flags, whether the call should
// succeed, and text the error must contain.
struct Case {
    const char* name;
    const char* leaf;
    uint32_t flags;
    bool ok;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

// Reading the table: a revoked leaf fails even with fail_open, and only ocsp_insecure lets it
// pass. An unknown status fails only when the check fails closed.
const Case kCases[] = {
    {"GoodFailClosed", "server", 0, true, ""},
    {"GoodFailOpen", "server", Flags::ocsp_fail_open, true, ""},
    {"RevokedFailClosed", "revoked", 0, false, "is revoked"},
    {"RevokedFailOpen", "revoked", Flags::ocsp_fail_open, false, "is revoked"},
    {"RevokedUnchecked", "revoked", Flags::ocsp_insecure, true, ""},
    {"UnknownFailClosed", "unknown", 0, false, "could not be verified"},
    {"UnknownFailOpen", "unknown", Flags::ocsp_fail_open, true, ""},
};

class OcspHandshake : public OcspHandshakeBase, public testing::TestWithParam<Case> {
protected:
    // GetParam is usable in the constructor, so each row gets its own emulator presenting that
    // row's leaf.
    OcspHandshake() : OcspHandshakeBase(WithLeaf(GetParam().leaf)) {}
};

TEST_P(OcspHandshake, RequestFlagsDecide)
{
    const Case& c = GetParam();
    const CallResult result = Get(c.flags);
    EXPECT_EQ(result.ok, c.ok) << result.error;
    if (!c.ok) {
        // A refused handshake is reported as the certificate-status failure, with the reason.
        EXPECT_THAT(result.error, HasSubstr("code=91"));
        EXPECT_THAT(result.error, HasSubstr(c.error));
        // Zero records on /echo shows the handshake was refused before any HTTP request went out.
        EXPECT_EQ(EchoRequests(), 0u) << "nothing was sent to a server that failed the check";
    }
}

// Names each instance after its row, for example
// Table/OcspHandshake.RequestFlagsDecide/RevokedFailClosed.
INSTANTIATE_TEST_SUITE_P(Table, OcspHandshake, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class OcspHandshakeGood : public OcspHandshakeBase, public testing::Test {
protected:
    OcspHandshakeGood() : OcspHandshakeBase(WithLeaf("server")) {}
};

TEST_F(OcspHandshakeGood, ReusedConnectionsAreNotCheckedAgainAndOtherSwitchesGetTheirOwn)
{
    // The first call opens the connection, checks the good leaf and writes the answer to the cache
    // file.
    ASSERT_TRUE(Get(0).ok);
    // From now on a check would fail: no cached answer, and the responder calls it revoked.
    ASSERT_EQ(std::remove(CacheFile().c_str()), 0);
    Responder(R"({"mode": "revoked"})");

    // The pooled connection is reused without a new handshake, so the revoked answer is never
    // asked for; one connection in total.
    EXPECT_TRUE(Get(0).ok) << "the kept connection is not checked again";
    EXPECT_EQ(Connections(), 1);
    // Different flags may not reuse that connection; a new one is opened, checked and refused.
    const CallResult other = Get(Flags::ocsp_fail_open);
    EXPECT_FALSE(other.ok) << "other switches: a connection of their own, checked";
    EXPECT_THAT(other.error, HasSubstr("is revoked"));
    EXPECT_GE(Connections(), 2);
}

TEST_F(OcspHandshakeGood, APlainHandleChecksNothingAndASwitchedOneChecksEachNewConnection)
{
    Responder(R"({"mode": "revoked"})");
    // The same request twice against a responder that says revoked: a plain handle checks no chain
    // and succeeds, while the switched handle checks one chain, rejects it and fails.
    for (const bool switched : {false, true}) {
        cx::CurlDesc handle(nullptr);
        handle.prepare(cx::CXURL::parse(emulator.url("/echo")), cx::CurlDesc::get, 10, true);
        if (switched)
            handle.setOcspSwitches({true, false});
        curl_easy_setopt(handle.curl(), CURLOPT_CAINFO, emulator.caFile().c_str());
        // The unary + turns the captureless lambda into a plain function pointer, which the
        // variadic curl_easy_setopt needs. It discards the body while reporting every byte as
        // taken.
        curl_easy_setopt(handle.curl(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
        curl_easy_setopt(handle.curl(), CURLOPT_NOPROGRESS, 1L);
        handle.handshakeCheck().beginTransfer();
        const CURLcode code = curl_easy_perform(handle.curl());
        EXPECT_EQ(code == CURLE_OK, !switched);
        EXPECT_EQ(handle.handshakeCheck().chainsChecked(), switched ? 1u : 0u);
        EXPECT_EQ(handle.handshakeCheck().rejected(), switched);
    }
}

TEST_F(OcspHandshakeGood, TheCheckWritesItsLinesToTheVerboseDump)
{
    // Verbose mode with LogPath set to the temp folder makes the dump file land in cacheHome.
    settings.set("CURLVerboseMode", "true");
    settings.set("LogPath", cacheHome.path());
    ASSERT_TRUE(Get(0).ok);
    const std::string dump = cxtest::readFile(cacheHome.file(cx::CurlDesc::kDumpFileName));
    EXPECT_THAT(dump, HasSubstr("Start CX OCSP Validation..."));
    EXPECT_THAT(dump, HasSubstr("SSL certificate status: good (0)"));
}

class OcspHandshakeRevoked : public OcspHandshakeBase, public testing::Test {
protected:
    OcspHandshakeRevoked() : OcspHandshakeBase(WithLeaf("revoked", /*leafOnly=*/true)) {}
};

TEST_F(OcspHandshakeRevoked, ALeafPresentedAloneIsCheckedAlongItsVerifiedChain)
{
    // The client knows the intermediate; the server sends only its leaf.
    const std::string pki = emulator.caFile().substr(0, emulator.caFile().rfind('/'));
    const std::string bundle = cacheHome.file("bundle.pem");
    std::ofstream(bundle) << cxtest::readFile(pki + "/ca.pem") << cxtest::readFile(pki + "/intermediate.pem");
    // The bundle of root and intermediate replaces the emulator's CA file for this test.
    settings.set("CABundleFile", bundle);
    const CallResult result = Get(0);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("is revoked"));
}

class OcspHandshakeRevokedChain : public OcspHandshakeBase, public testing::Test {
protected:
    OcspHandshakeRevokedChain() : OcspHandshakeBase(WithLeaf("revoked")) {}
};

TEST_F(OcspHandshakeRevokedChain, TurningPeerVerificationOffLeavesTheCheckOn)
{
    // Even with peer verification off and fail_open, the revoked leaf is refused.
    settings.set("DisableVerifyPeer", "true");
    const CallResult result = Get(Flags::ocsp_fail_open);
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.error, HasSubstr("is revoked"));
}

} // namespace
