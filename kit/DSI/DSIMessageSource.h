#pragma once
// Message texts by (component, key), read at run time from XML message files that sit beside
// the driver library. A missing file or key gives a fallback text naming the key and its
// parameters, so a diagnostic is never empty.
//
// File format:
//   <Messages Component="102" Name="Caldrix ODBC">
//     <Message Key="CXAssertionFailure">Assertion failed: %1</Message>
//   </Messages>
// %1 .. %9 are replaced by the parameters; %% is a percent sign.

#include "Support/ErrorException.h"
#include "Support/simba_wstring.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Simba {
namespace DSI {

class DSIMessageSource {
public:
    /// A source that already knows the kit's own component.
    DSIMessageSource();

    /// Registers a message file (its name without ".xml") as a component.
    void RegisterMessages(const std::string& fileName, int32_t componentId);
    void SetVendorName(const simba_wstring& vendor);
    const simba_wstring& GetVendorName() const { return m_vendor; }
    /// The folder the message files are read from (default: beside the module).
    void SetMessageDirectory(const std::string& directory);

    /// The text of a key with its parameters placed.
    simba_wstring LoadMessage(int32_t componentId, const simba_wstring& key,
                              const std::vector<simba_wstring>& parameters) const;

    /// The full diagnostic text of an error: "[vendor][component name] text".
    simba_wstring FormatDiagnostic(const Support::ErrorException& error) const;

private:
    struct Component {
        std::string fileName;
        bool loaded = false;
        std::string name;
        std::map<std::string, std::string> messages;
    };

    const Component* LoadedComponent(int32_t componentId) const;

    mutable std::mutex m_lock;
    mutable std::map<int32_t, Component> m_components;
    simba_wstring m_vendor{u"Caldrix"};
    std::string m_directory;
};

/// Places parameters into a message text ("%1".."%9", "%%").
std::string SubstituteParameters(const std::string& text, const std::vector<simba_wstring>& parameters);

} // namespace DSI
} // namespace Simba
