#pragma once
// Starts the object-store emulators of tools/storage-emulators (installed by
// tools/install-deps.sh) on a free loopback port, and stops them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace CaldrixTest {

inline int freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

inline bool acceptsConnections(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

/// One child process listening on a loopback port; stopped and reaped at destruction.
class ServerProcess {
public:
    ServerProcess(std::vector<std::string> arguments, int port) : m_port(port)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + arguments[0]);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!acceptsConnections(port)) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                throw std::runtime_error(arguments[0] + " ended before listening");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                throw std::runtime_error(arguments[0] + " did not listen in time");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return m_port; }

private:
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

    pid_t m_pid = 0;
    int m_port;
};

inline std::string storageEmulatorsDir()
{
    return std::string(CX_SOURCE_DIR) + "/tools/storage-emulators";
}

/// s3rver over http with one bucket, data in `directory`. It knows the access key id "S3RVER"
/// only, and does not check signatures: the
/// tests assert on what the client sends.
class S3Emulator {
public:
    S3Emulator(const std::string& directory, const std::string& bucket)
        : m_port(freeLoopbackPort()),
          m_process({"node", storageEmulatorsDir() + "/node_modules/s3rver/bin/s3rver.js", "-d", directory, "-a",
                     "127.0.0.1", "-p", std::to_string(m_port), "-s", "--allow-mismatched-signatures",
                     "--configure-bucket", bucket},
                    m_port)
    {
    }
    int port() const { return m_port; }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    int m_port;
    ServerProcess m_process;
};

/// azurite's blob service over https with the test PKI made in `directory` (ca.pem is what the
/// client trusts); account "devstoreaccount1" as the first path segment. No telemetry.
class AzureEmulator {
public:
    static constexpr const char* Account = "devstoreaccount1";
    static constexpr const char* AccountKey =
        "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

    explicit AzureEmulator(const std::string& directory)
        : m_directory(makePki(directory)),
          m_port(freeLoopbackPort()),
          m_process({"node", storageEmulatorsDir() + "/node_modules/azurite/dist/src/blob/main.js", "--blobHost",
                     "127.0.0.1", "--blobPort", std::to_string(m_port), "--location", directory + "/data", "--cert",
                     directory + "/pki/chain.pem", "--key", directory + "/pki/server.key", "--disableTelemetry",
                     "--silent", "--skipApiVersionCheck", "--disableProductStyleUrl"},
                    m_port)
    {
    }
    std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    std::string caFile() const { return m_directory + "/pki/ca.pem"; }
    int port() const { return m_port; }

private:
    static std::string makePki(const std::string& directory)
    {
        const std::string command = "bash " + std::string(CX_SOURCE_DIR) + "/tools/make-test-pki.sh " + directory + "/pki";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make the test PKI");
        return directory;
    }

    std::string m_directory;
    int m_port;
    ServerProcess m_process;
};

/// The relay of tools/storage-emulators/fault_proxy.py in front of `upstreamPort`, with the
/// faults of `rules` ("METHOD PATTERN ACTION", one a line; see the script).
class FaultProxy {
public:
    /// `upstreamTls`: the emulator speaks https (the relay itself listens on http).
    FaultProxy(int upstreamPort, const std::string& rules, const std::string& recordFile = "", bool upstreamTls = false)
        : m_port(freeLoopbackPort()),
          m_process(arguments(m_port, (upstreamTls ? "tls:" : "") + std::to_string(upstreamPort), rules, recordFile),
                    m_port)
    {
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    static std::vector<std::string> arguments(int port, const std::string& upstream, const std::string& rules,
                                              const std::string& recordFile)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", storageEmulatorsDir() + "/fault_proxy.py",
                                         std::to_string(port), upstream, rules};
        if (!recordFile.empty())
            argv.push_back(recordFile);
        return argv;
    }

    int m_port;
    ServerProcess m_process;
};

} // namespace CaldrixTest
