#pragma once
// The identity-token cache: one file per host and user in a private folder of the user's
// (mode 0700, files 0600), written atomically under a lock that holds across processes. A
// folder or file that is not the user's own, or that others may read or write, is never used.
#include <string>

namespace cx {

class SecureStorage {
public:
    /// $CX_TEMPORARY_CREDENTIAL_CACHE_DIR, else $XDG_CACHE_HOME/caldrix, else
    /// $HOME/.cache/caldrix ("" when none of them is set).
    static std::string defaultFolder();

    explicit SecureStorage(std::string folder = defaultFolder());

    /// Replaces the entry of host and user; false (logged) when it cannot be written.
    bool storeToken(const std::string& host, const std::string& user, const std::string& token) const;
    /// The entry of host and user; false when there is none, it is empty, or it may not be used.
    bool retrieveToken(const std::string& host, const std::string& user, std::string& token) const;
    /// Removes the entry of host and user, if there is one.
    void removeToken(const std::string& host, const std::string& user) const;

    /// "HOST:USER:CALDRIX_ODBC_DRIVER", host and user upper-cased (ASCII letters only).
    static std::string buildTargetName(const std::string& host, const std::string& user);
    /// The entry's file: the hex SHA-256 of its target name, in the folder.
    std::string entryPath(const std::string& host, const std::string& user) const;
    const std::string& folder() const { return m_folder; }

    /// The longest token an entry may hold.
    static constexpr size_t kMaxTokenBytes = 64 * 1024;

private:
    /// Makes the folder (0700) when missing; false when it exists but is not private to us.
    bool usableFolder(bool create) const;

    std::string m_folder;
};

} // namespace cx
