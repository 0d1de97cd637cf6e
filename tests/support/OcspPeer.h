#pragma once
// What the revocation-check tests share: the emulator's OCSP responder and its PKI, the chain a
// handshake would verify (leaf, intermediate, root), the trust store, a private cache folder and
// a telemetry sink on the emulator.

#include "ocsp/OpenSslTypes.h"
#include "ocsp/RevocationCheck.h"
#include "ocsp/Telemetry.h"
#include "support/Emulator.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace cxtest {

inline cx::ocsp::X509Ptr LoadCertificate(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
    if (!file)
        return nullptr;
    return cx::ocsp::X509Ptr(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
}

/// Parsed JSON, released with the object.
struct Json {
    explicit Json(const std::string& text) : root(cJSON_Parse(text.c_str())) {}
    ~Json() { cJSON_Delete(root); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    const cJSON* get(const char* name) const { return cJSON_GetObjectItemCaseSensitive(root, name); }
    cJSON* root;
};

/// Every environment variable the check reads, cleared for one test and restored after it.
class ScopedOcspEnvironment {
public:
    static constexpr const char* kNames[] = {
        "CX_OCSP_FAIL_OPEN", "CX_OCSP_ACTIVATE_SSD", "CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED",
        "CX_OCSP_RESPONSE_CACHE_SERVER_URL", "CX_OCSP_TEST_MODE", "CX_TEST_OCSP_CACHE_SERVER_URL",
        "CX_TEST_OCSP_CACHE_SERVER_CONNECTION_TIMEOUT", "CX_TEST_CA_OCSP_RESPONDER_CONNECTION_TIMEOUT",
        "CX_TEST_OCSP_URL", "CX_TEST_OCSP_FORCE_BAD_RESPONSE_VALIDITY", "CX_TEST_OCSP_CERT_STATUS_REVOKED",
        "CX_TEST_OCSP_CERT_STATUS_UNKNOWN", "XDG_CACHE_HOME"};

    ScopedOcspEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ScopedOcspEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        initCertOCSP();
    }
    /// Sets a variable; the check takes it at the next initCertOCSP().
    void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

/// One emulator with its OCSP responder, the chain it presents as the check sees it after path
/// validation, and the trust store of its test root.
class OcspPeer {
public:
    explicit OcspPeer(const std::string& leaf = "server")
        : emulator(Options(leaf)), pkiDir(emulator.caFile().substr(0, emulator.caFile().rfind('/')))
    {
        chain.reset(sk_X509_new_null());
        for (const std::string& name : {leaf + ".pem", std::string("intermediate.pem"), std::string("ca.pem")})
            sk_X509_push(chain.get(), LoadCertificate(pkiDir + "/" + name).release());
        store.reset(X509_STORE_new());
        X509_STORE_load_file(store.get(), emulator.caFile().c_str());
    }

    static Emulator::Options Options(const std::string& leaf)
    {
        Emulator::Options options;
        options.ocspResponder = true;
        options.leaf = leaf;
        return options;
    }

    /// checkCertOCSP for the chain, as the handshake to 127.0.0.1 would call it (on a handle
    /// with that proxy and no-proxy list).
    int check(bool failOpen, const char* host = "127.0.0.1", const char* proxy = nullptr,
              const char* noProxy = nullptr)
    {
        lines.clear();
        const cx_ocsp_connection connection{host, &lines, proxy, noProxy};
        return checkCertOCSP(&connection, chain.get(), store.get(), failOpen ? 1 : 0);
    }

    void responder(const std::string& json) const { emulator.control("POST", "ocsp", json); }
    /// The requests the responder received, of one kind ("responder", "retry", "ssd", "cache").
    int responderRequests(const std::string& kind = "responder") const
    {
        const Json state(emulator.control("GET", "ocsp"));
        int n = 0;
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, state.get("requests"))
        {
            const cJSON* itemKind = cJSON_GetObjectItemCaseSensitive(item, "kind");
            n += cJSON_IsString(itemKind) && kind == itemKind->valuestring;
        }
        return n;
    }
    std::string cacheDocumentUrl() const { return emulator.ocspUrl() + "ocsp_response_cache.json"; }

    Emulator emulator;
    const std::string pkiDir;
    cx::ocsp::X509StackPtr chain;
    std::unique_ptr<X509_STORE, cx::ocsp::OpenSslFree<X509_STORE_free>> store;
    cx::ocsp::TransferLines lines;
};

/// The check's environment for one test: a private cache folder, no cache server, telemetry
/// events posted to the emulator's sink (at "localhost", so that 127.0.0.1 is not exempt).
class OcspTestBase : public testing::Test {
protected:
    explicit OcspTestBase(const std::string& leaf = "server") : peer(leaf)
    {
        environment.set("XDG_CACHE_HOME", cacheHome.path());
        initCertOCSP();
        settings.set(cx::telemetry::kEndpointSetting,
                     "https://localhost:" + std::to_string(peer.emulator.port()) + "/enqueue");
        settings.set(cx::telemetry::kApiKeySetting, "test-key");
        cx_oob_set_event_field(CX_OOB_CA_BUNDLE, peer.emulator.caFile().c_str(), 0);
    }

    std::string cacheFile() const { return cacheHome.path() + "/caldrix/ocsp_response_cache.json"; }
    /// The names of the telemetry events received so far.
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        const Json records(peer.emulator.requests("/enqueue"));
        const cJSON* record = nullptr;
        cJSON_ArrayForEach(record, records.get("requests"))
        {
            const Json body(cJSON_GetObjectItemCaseSensitive(record, "body")->valuestring);
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(body.root, 0), "Name");
            names.push_back(cJSON_IsString(name) ? name->valuestring : "<none>");
        }
        return names;
    }

    ScopedOcspEnvironment environment;
    TempDir cacheHome;
    ScopedSettings settings;
    OcspPeer peer;
};

} // namespace cxtest
