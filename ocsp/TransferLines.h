#pragma once
// The diagnostic lines of one revocation check, kept with the transfer whose handshake is being
// checked: trace lines go to the transfer's verbose dump (when verbose mode is on) and to the
// generic log at trace level; the first failure line becomes the transfer's error text.

#include <functional>
#include <string>

namespace cx {
namespace ocsp {

class TransferLines {
public:
    /// Receives the lines meant for the verbose dump; empty when verbose mode is off.
    using VerboseSink = std::function<void(const std::string&)>;

    static constexpr size_t kMaxTraceLength = 2048;
    static constexpr size_t kMaxFailureLength = 255;

    explicit TransferLines(VerboseSink verbose = {}) : m_verbose(std::move(verbose)) {}

    void setVerboseSink(VerboseSink verbose) { m_verbose = std::move(verbose); }

    /// A trace line (written as data, never read as a format).
    void trace(const std::string& line);
    void tracef(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// A failure line: the first one of the transfer is kept as its error text.
    void failure(const std::string& line);
    void failuref(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// The first failure line since the last clear(), without its line end.
    const std::string& errorText() const { return m_errorText; }
    /// Why the check rejected the connection ("" while it did not).
    void setRejection(std::string reason, bool revoked)
    {
        m_rejection = std::move(reason);
        m_revoked = revoked;
    }
    const std::string& rejection() const { return m_rejection; }
    bool revoked() const { return m_revoked; }
    void clear()
    {
        m_errorText.clear();
        m_rejection.clear();
        m_revoked = false;
    }

private:
    VerboseSink m_verbose;
    std::string m_errorText;
    std::string m_rejection;
    bool m_revoked = false;
};

/// printf into a string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace ocsp
} // namespace cx
