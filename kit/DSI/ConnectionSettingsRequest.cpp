/*
 * Collects the connection keys a request still lacks into a response map and renders that map as a
 * browse string. Verify inserts a placeholder entry, valued "?", whenever a key is absent. It also
 * inserts one when the key is present with an empty value, unless empty values count as supplied.
 * HasRequiredSettings and FirstRequiredKey scan the entries in m_entries order.
 */
#include "DSI/ConnectionSettingsRequest.h"

namespace Simba {
namespace DSI {

bool DSIConnSettingResponseMap::HasRequiredSettings() const
{
    for (const auto& entry : m_entries)
        if (entry.required)
            return true;
    return false;
}

simba_wstring DSIConnSettingResponseMap::FirstRequiredKey() const
{
    for (const auto& entry : m_entries)
        if (entry.required)
            return entry.key;
    // Returns empty text when no entry is required.
    return simba_wstring(u"");
}

simba_wstring DSIConnSettingResponseMap::ToBrowseString() const
{
    std::u16string out;
    for (const auto& entry : m_entries) {
        // Optional keys are prefixed with '*'. Example: a required UID gives "UID:UID=?;" and an
        // optional PWD gives "*PWD:PWD=?;".
        if (!entry.required)
            out += u'*';
        out += entry.key.Str();
        out += u':';
        out += entry.label.Str();
        out += u'=';
        // A single value is written bare. Any other count is braced and comma-separated, so no
        // values gives "{}".
        if (entry.values.size() == 1) {
            out += entry.values.front().Str();
        } else {
            out += u'{';
            for (size_t i = 0; i < entry.values.size(); ++i) {
                if (i)
                    out += u',';
                out += entry.values[i].Str();
            }
            out += u'}';
        }
        out += u';';
    }
    return simba_wstring(out);
}

namespace {

void Verify(const simba_wstring& key, const DSIConnSettingsMap& request, DSIConnSettingResponseMap& response,
            bool emptyValueCountsAsSupplied, bool required)
{
    const auto found = request.find(key);
    if (found != request.end() && (emptyValueCountsAsSupplied || !found->second.GetWString().IsEmpty()))
        return;
    DSIConnSetting entry;
    entry.key = key;
    entry.label = key;
    entry.values = {simba_wstring(u"?")};
    entry.required = required;
    entry.emptyValueCountsAsSupplied = emptyValueCountsAsSupplied;
    response.Insert(std::move(entry));
}

} // namespace

void VerifyRequiredSetting(const simba_wstring& key, const DSIConnSettingsMap& request,
                           DSIConnSettingResponseMap& response, bool emptyValueCountsAsSupplied)
{
    Verify(key, request, response, emptyValueCountsAsSupplied, true);
}

void VerifyOptionalSetting(const simba_wstring& key, const DSIConnSettingsMap& request,
                           DSIConnSettingResponseMap& response, bool emptyValueCountsAsSupplied)
{
    Verify(key, request, response, emptyValueCountsAsSupplied, false);
}

} // namespace DSI
} // namespace Simba
