#pragma once
// Runs the service emulator (tools/emulator/emulator.py) for one test: started on a free
// loopback port, stopped with SIGTERM when the object goes away.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

namespace cxtest {

class Emulator {
public:
    struct Options {
        bool plainHttp = false;
        std::string configFile;            // --config, when not empty
        std::string pkiDir;                // --pki-dir; empty: one shared by the build's tests
        bool ocspResponder = false;        // --ocsp: an OCSP responder for a PKI of its own
        std::string leaf;                  // --leaf: "revoked" or "unknown" (default: the good one)
        bool leafOnly = false;             // --leaf-only: no intermediate in the presented chain
        std::vector<std::string> extraArgs;
        std::chrono::milliseconds readyTimeout{30000};
    };

    Emulator();
    explicit Emulator(const Options& options);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    const std::string& baseUrl() const { return m_baseUrl; }
    const std::string& caFile() const { return m_caFile; }   // empty for plain HTTP
    const std::string& ocspUrl() const { return m_ocspUrl; } // empty without the responder
    const std::string& idpUrl() const { return m_idpUrl; }   // the identity provider's origin (HTTPS only)
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    std::string url(const std::string& pathAndQuery) const { return m_baseUrl + pathAndQuery; }

    // Calls the control API ("/__emulator/<path>") and returns the reply body; throws when the
    // reply is not HTTP 200.
    std::string control(const std::string& method, const std::string& path,
                        const std::string& jsonBody = "") const;
    void reset() const { control("POST", "reset"); }
    void faults(const std::string& path, const std::string& stepsJson) const;
    std::string requests(const std::string& path = "") const;
    std::string counters() const { return control("GET", "counters"); }

private:
    void start(const Options& options);
    void stop();
    std::string readReadyLine(std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    int m_stdout = -1;
    std::string m_baseUrl, m_caFile, m_host, m_ocspUrl, m_idpUrl;
    int m_port = 0;
};

} // namespace cxtest
