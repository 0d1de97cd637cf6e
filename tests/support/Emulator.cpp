/*
 * Starts the emulator script as a child python3 process, learns where it listens from the first
 * line it prints, and then drives it over HTTP through control routes under /__emulator/. The
 * constructor runs start, which spawns the child with its stdout on a pipe, reads the ready line
 * through readReadyLine and fills the URL, host, port and CA fields that control later needs. stop
 * closes the pipe and ends the child, first with SIGTERM and then with SIGKILL after kStopTimeout;
 * start also calls it when it fails, and the destructor calls it. faults and requests are thin
 * wrappers over control.
 */
#include "Emulator.h"

#include <curl/curl.h>
#include <picojson.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace cxtest {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// How long stop waits after SIGTERM before it sends SIGKILL.
constexpr auto kStopTimeout = std::chrono::seconds(10);
// Limit on each whole control request, connection included.
constexpr long kControlTimeoutMs = 15000;

// Owns the file actions of one spawn.
class SpawnActions {
public:
    // Tying init and destroy to scope frees the file actions on every exit from start, including
    // its throws.
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Splits the line on whitespace and keeps words holding '=', split at the first one: "a=b=c" gives
// key "a" and value "b=c". Other words are ignored, and a repeated key keeps its last value.
std::map<std::string, std::string> readyFields(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
        const auto eq = word.find('=');
        if (eq != std::string::npos)
            fields[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return fields;
}

// libcurl write callback; returning the full size*count tells curl every byte was taken, and any
// smaller count would make it fail the transfer.
size_t appendToString(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One PKI per build folder (beside bin/), shared by the tests of that build: making it is the
// slow part of a start. Empty when the program's own path is unknown (the emulator then makes
// a private one).
std::string sharedPkiDir()
{
    char self[4096];
    // readlink adds no terminator, so only the returned length is used.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string path(self, static_cast<size_t>(length));
    // Drops two trailing components: "/x/build/bin/test" becomes "/x/build", then "/emulator-pki"
    // is appended. A path that runs out of components, or reaches the root, gives empty.
    for (int up = 0; up < 2; ++up) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return {};
        path.erase(slash);
    }
    return path + "/emulator-pki";
}

} // namespace

Emulator::Emulator() : Emulator(Options{}) {}

Emulator::Emulator(const Options& options)
{
    start(options);
}

Emulator::~Emulator()
{
    stop();
}

void Emulator::start(const Options& options)
{
    // The port is asked as 0, and the real one is taken from the ready line.
    std::vector<std::string> args = {kPython, std::string(CX_SOURCE_DIR) + "/tools/emulator/emulator.py",
                                     "--port", "0", "--parent-pid", std::to_string(getpid())};
    if (options.plainHttp)
        args.push_back("--http");
    if (!options.configFile.empty())
        args.insert(args.end(), {"--config", options.configFile});
    // The responder's port is written into the PKI, so a responder never shares the build's PKI.
    const std::string pkiDir = !options.pkiDir.empty() ? options.pkiDir
                               : options.ocspResponder ? std::string()
                                                       : sharedPkiDir();
    // Plain HTTP gets no --pki-dir, even when one was given.
    if (!options.plainHttp && !pkiDir.empty())
        args.insert(args.end(), {"--pki-dir", pkiDir});
    if (options.ocspResponder)
        args.push_back("--ocsp");
    if (!options.leaf.empty())
        args.insert(args.end(), {"--leaf", options.leaf});
    if (options.leafOnly)
        args.push_back("--leaf-only");
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    std::vector<char*> argv;
    // argv points into args, so args must outlive the posix_spawn call.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("emulator: pipe: ") + std::strerror(errno));
    SpawnActions actions;
    // The write end becomes the child's stdout; O_CLOEXEC on the pipe keeps the original
    // descriptors from leaking into it.
    posix_spawn_file_actions_adddup2(actions.get(), pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawn(&m_pid, kPython, actions.get(), nullptr, argv.data(), environ);
    // The parent drops its write end so that a read sees end of file once the child exits.
    close(pipeFds[1]);
    m_stdout = pipeFds[0];
    if (spawned != 0) {
        // With no child, stop only closes the pipe.
        m_pid = -1;
        stop();
        throw std::runtime_error(std::string("emulator: posix_spawn: ") + std::strerror(spawned));
    }

    try {
        const std::string line = readReadyLine(options.readyTimeout);
        // rfind from position 0 is a prefix test.
        if (line.rfind("EMULATOR READY ", 0) != 0)
            throw std::runtime_error("emulator: unexpected first line: " + line);
        auto fields = readyFields(line);
        m_baseUrl = fields["base_url"];
        m_host = fields["host"];
        // std::stoi throws on a missing or non-numeric port, which the catch turns into stop and a
        // rethrow.
        m_port = std::stoi(fields["port"]);
        m_caFile = fields["ca_file"];
        m_ocspUrl = fields["ocsp_url"];
        m_idpUrl = fields["idp_url"];
    } catch (...) {
        stop();
        throw;
    }
}

// Reads one byte at a time so that nothing after the newline is taken from the pipe. A single
// deadline covers every wait, EINTR retries, and the newline is not returned.
std::string Emulator::readReadyLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("emulator: not ready in time");
        pollfd watched{m_stdout, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw std::runtime_error("emulator: not ready in time");
        char c;
        const ssize_t got = read(m_stdout, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw std::runtime_error("emulator: ended before it was ready");
        if (c == '\n')
            return line;
        line += c;
    }
}

void Emulator::stop()
{
    // Both fields are reset, so a second call only returns.
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    // Checks every 10 ms whether the child has exited.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

// Needs a finished start, since the target is built from m_baseUrl. A transport failure, or any
// status but 200, throws with the reply body; CURLOPT_NOSIGNAL keeps libcurl from using signals
// for its timeout.
std::string Emulator::control(const std::string& method, const std::string& path,
                              const std::string& jsonBody) const
{
    std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw std::runtime_error("emulator control: curl_easy_init failed");
    std::unique_ptr<curl_slist, CurlListDeleter> headers(
        curl_slist_append(nullptr, "Content-Type: application/json"));
    const std::string target = m_baseUrl + "/__emulator/" + path;
    std::string reply;
    curl_easy_setopt(curl.get(), CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, kControlTimeoutMs);
    if (!m_caFile.empty())
        curl_easy_setopt(curl.get(), CURLOPT_CAINFO, m_caFile.c_str());
    // GET sends no body, so jsonBody is ignored for it.
    if (method != "GET") {
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, jsonBody.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(jsonBody.size()));
    }
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendToString);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reply);
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK)
        throw std::runtime_error("emulator control " + path + ": " + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        throw std::runtime_error("emulator control " + path + ": HTTP " + std::to_string(status) +
                                 " " + reply);
    return reply;
}

void Emulator::faults(const std::string& path, const std::string& stepsJson) const
{
    // The path goes through picojson so it is quoted and escaped, while stepsJson is inserted as
    // is and must already be JSON.
    control("POST", "faults", "{\"path\": " + picojson::value(path).serialize() + ", \"steps\": " + stepsJson + "}");
}

std::string Emulator::requests(const std::string& path) const
{
    // An empty path lists all requests; a non-empty one is appended to the query without encoding.
    return control("GET", path.empty() ? "requests" : "requests?path=" + path);
}

} // namespace cxtest
