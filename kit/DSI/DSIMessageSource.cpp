/*
 * Looks up diagnostic texts by component id and message key, reads each component's XML file
 * lazily, fills in %1..%9 parameters and prefixes vendor and component name. RegisterMessages and
 * SetMessageDirectory only record settings and mark components unloaded. LoadedComponent parses a
 * file on first use and caches its key map and Name attribute, and it must run under m_lock.
 * LoadMessage and FormatDiagnostic each take that lock around the lookup. When a file or key is
 * missing, the text falls back to the key followed by its parameters.
 */
#include "DSI/DSIMessageSource.h"

#include "KitCodes.h"
#include "Support/ModuleInfo.h"

#include <fstream>
#include <sstream>

namespace Simba {
namespace DSI {

namespace {

// Replaces the five predefined XML entities in one left-to-right pass. Output is never rescanned,
// so "&amp;lt;" becomes "&lt;", not "<". Any other '&', including numeric references, is copied
// unchanged.
std::string UnescapeXml(const std::string& text)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                // compare clamps its length at the end of the string, so a truncated "&am" at the
                // end compares unequal and is copied literally.
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out.push_back(c);
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(text[i++]);
    }
    return out;
}

// The value of attribute `name` inside one start tag, or empty.
std::string AttributeOf(const std::string& tag, const std::string& name)
{
    // Only a double-quoted value is read. It runs from the first occurrence of the marker to the
    // next double quote, and its entities are then unescaped.
    const std::string marker = name + "=\"";
    const size_t start = tag.find(marker);
    if (start == std::string::npos)
        return "";
    const size_t valueStart = start + marker.size();
    const size_t end = tag.find('"', valueStart);
    if (end == std::string::npos)
        return "";
    return UnescapeXml(tag.substr(valueStart, end - valueStart));
}

// Reads the messages of one file; a file that is missing or not in the format gives none.
void ParseMessageFile(const std::string& path, std::string& name, std::map<std::string, std::string>& messages)
{
    std::ifstream in(path);
    if (!in)
        return;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string xml = buffer.str();

    // Only the first "<Messages" start tag supplies the name. If it is absent, `name` keeps
    // whatever value it had.
    const size_t root = xml.find("<Messages");
    if (root != std::string::npos) {
        const size_t rootEnd = xml.find('>', root);
        if (rootEnd != std::string::npos)
            name = AttributeOf(xml.substr(root, rootEnd - root), "Name");
    }
    size_t pos = 0;
    for (;;) {
        // The trailing space keeps this search from matching the "<Messages" root tag.
        const size_t open = xml.find("<Message ", pos);
        if (open == std::string::npos)
            break;
        const size_t openEnd = xml.find('>', open);
        // A start tag without '>' or without a later "</Message>" ends the scan, and the messages
        // already read are kept.
        const size_t close = openEnd == std::string::npos ? std::string::npos : xml.find("</Message>", openEnd);
        if (close == std::string::npos)
            break;
        const std::string key = AttributeOf(xml.substr(open, openEnd - open), "Key");
        // Messages without a Key are skipped. For a repeated key the later body overwrites the
        // earlier one, so the last one in the file wins.
        if (!key.empty())
            messages[key] = UnescapeXml(xml.substr(openEnd + 1, close - openEnd - 1));
        // Continuing from the close tag makes the next search begin after this message's body.
        pos = close;
    }
}

} // namespace

// Scans the text once. "%%" gives '%', and "%1".."%9" give parameter n-1 as UTF-8, or nothing when
// there are fewer parameters. Example: "Failed: %1 (%2)" with only "x" gives "Failed: x ()". Only
// one digit is read, so "%10" is parameter 1 followed by '0'. A '%' before any other character, or
// at the end, is copied.
std::string SubstituteParameters(const std::string& text, const std::vector<simba_wstring>& parameters)
{
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size()) {
            const char next = text[i + 1];
            if (next == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
            if (next >= '1' && next <= '9') {
                const size_t index = static_cast<size_t>(next - '1');
                if (index < parameters.size())
                    out += parameters[index].GetAsUTF8();
                ++i;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

DSIMessageSource::DSIMessageSource()
{
    // Registering the kit's own file here lets kit errors resolve before a driver registers
    // anything.
    RegisterMessages("KitMessages", Support::KIT_COMPONENT_ID);
}

void DSIMessageSource::RegisterMessages(const std::string& fileName, int32_t componentId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Component component;
    component.fileName = fileName;
    // Re-registering an id replaces its entry and discards cached messages, so the file is read
    // again on next use.
    m_components[componentId] = std::move(component);
}

void DSIMessageSource::SetVendorName(const simba_wstring& vendor)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_vendor = vendor;
}

void DSIMessageSource::SetMessageDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_directory = directory;
    // Resetting the flag makes each component reparse from the new directory on its next lookup.
    for (auto& entry : m_components)
        entry.second.loaded = false;
}

// The caller must hold m_lock, because this mutates the mutable cache from const methods. It
// returns null for an unregistered id.
const DSIMessageSource::Component* DSIMessageSource::LoadedComponent(int32_t componentId) const
{
    const auto it = m_components.find(componentId);
    if (it == m_components.end())
        return nullptr;
    Component& component = it->second;
    if (!component.loaded) {
        component.messages.clear();
        // An empty setting means the module's own directory. Example: directory "/opt/d" and file
        // "KitMessages" give "/opt/d/KitMessages.xml".
        const std::string directory = m_directory.empty() ? Support::ModuleDirectory() : m_directory;
        ParseMessageFile(directory + "/" + component.fileName + ".xml", component.name, component.messages);
        // The component is marked loaded even when the file was missing, so a missing file is not
        // reopened on every lookup.
        component.loaded = true;
    }
    return &component;
}

simba_wstring DSIMessageSource::LoadMessage(int32_t componentId, const simba_wstring& key,
                                            const std::vector<simba_wstring>& parameters) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Component* component = LoadedComponent(componentId);
    const std::string keyText = key.GetAsUTF8();
    if (component) {
        const auto it = component->messages.find(keyText);
        if (it != component->messages.end())
            return simba_wstring(SubstituteParameters(it->second, parameters));
    }
    // Fallback: the key and its parameters, so nothing the error carried is lost.
    std::string text = keyText;
    // Example: key "CXAssertionFailure" with parameters "a" and "b" gives "CXAssertionFailure: a,
    // b".
    for (size_t i = 0; i < parameters.size(); ++i)
        text += (i == 0 ? ": " : ", ") + parameters[i].GetAsUTF8();
    return simba_wstring(text);
}

simba_wstring DSIMessageSource::FormatDiagnostic(const Support::ErrorException& error) const
{
    // This runs before the guarded block below because LoadMessage takes m_lock itself, and
    // std::mutex is not recursive.
    const simba_wstring text = error.HasLiteralText()
        ? error.GetLiteralText()
        : LoadMessage(error.GetComponentId(), error.GetMessageKey(), error.GetParameters());
    std::string componentName;
    simba_wstring vendor;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const Component* component = LoadedComponent(error.GetComponentId());
        // "ODBC" is used when the id is unregistered or its file had no Name. The result then
        // reads like "[vendor][ODBC] text".
        componentName = component && !component->name.empty() ? component->name : "ODBC";
        vendor = m_vendor;
    }
    return simba_wstring(u"[") + vendor + simba_wstring(u"][") + simba_wstring(componentName)
        + simba_wstring(u"] ") + text;
}

} // namespace DSI
} // namespace Simba
