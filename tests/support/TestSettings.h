/*
 * Points the driver-wide setting reader at an in-memory source for the object's lifetime. set
 * changes that same shared source in place, so later reads see the new value. The destructor
 * clears the source rather than restoring any earlier one.
 */
#pragma once
// Installs in-memory driver-wide settings for one test and removes them afterwards.

#include "Support/SettingReader.h"

#include <map>
#include <memory>
#include <string>

namespace cxtest {

class ScopedSettings {
public:
    explicit ScopedSettings(std::map<std::string, std::string> values = {})
        : m_source(std::make_shared<Simba::Support::MemorySettingSource>(std::move(values)))
    {
        Simba::Support::SimbaSettingReader::SetSource(m_source);
    }
    ~ScopedSettings() { Simba::Support::SimbaSettingReader::SetSource(nullptr); }

    void set(const std::string& name, const std::string& value) { m_source->Set(name, value); }

private:
    std::shared_ptr<Simba::Support::MemorySettingSource> m_source;
};

} // namespace cxtest
