#pragma once
// Driver-wide settings. They live in an ini file, section [Driver]: the file named by
// $CX_DRIVER_CONFIG, else "<brand>.ini" beside the driver library. Tests swap in a source of
// their own.

#include "Support/ErrorException.h"
#include "Support/Variant.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>

namespace Simba {
namespace Support {

/// Where driver-wide settings come from.
class ISettingSource {
public:
    virtual ~ISettingSource() = default;
    /// The value of a setting, or nothing when it is absent. Throws ErrorException when the
    /// store itself is unreadable or malformed.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
};

/// Settings held in memory (tests, and callers that have their values already).
class MemorySettingSource : public ISettingSource {
public:
    explicit MemorySettingSource(std::map<std::string, std::string> values = {}) : m_values(std::move(values)) {}
    std::optional<std::string> Get(const std::string& name) override;
    void Set(const std::string& name, const std::string& value);

private:
    std::mutex m_lock;
    std::map<std::string, std::string> m_values;
};

/// Settings of one section of an ini file, parsed again only when the file changes.
/// Setting names are matched without regard to case, as in ODBC ini files.
class IniSettingSource : public ISettingSource {
public:
    IniSettingSource(std::string path, std::string section);
    std::optional<std::string> Get(const std::string& name) override;
    const std::string& Path() const { return m_path; }

private:
    void Reload();

    const std::string m_path;
    const std::string m_section;
    std::mutex m_lock;
    bool m_loaded = false;
    timespec m_mtime{};
    off_t m_size = -1;
    std::map<std::string, std::string> m_values;   // keys in lower case
    std::optional<ErrorException> m_parseError;
};

/// The kit's settings reader: one process-wide source of driver-wide settings.
class SimbaSettingReader {
public:
    /// The product word under which settings are read ("Caldrix" reads "caldrix.ini").
    static void SetBranding(const std::string& product);
    /// A driver-wide setting, empty when absent.
    static std::string ReadSetting(const std::string& name);
    /// Replaces the source (tests); null returns to the ini file.
    static void SetSource(std::shared_ptr<ISettingSource> source);

private:
    static std::shared_ptr<ISettingSource> CurrentSource();
};

} // namespace Support
} // namespace Simba
