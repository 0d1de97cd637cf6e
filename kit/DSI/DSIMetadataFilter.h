#pragma once
// One restriction a catalog function's argument puts on the rows of its result: the column it
// tests, the argument's value (null when the application passed none) and how a row's value is
// compared with it. Sources may take filters over (narrowing their own query); the rest the
// kit applies to every row.
#include "KitCodes.h"
#include "Support/simba_wstring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

/// The search escape of pattern arguments (SQL_SEARCH_PATTERN_ESCAPE).
constexpr char16_t SEARCH_PATTERN_ESCAPE = u'\\';

enum class FilterMatch {
    Pattern,    // a LIKE pattern: '%' any text, '_' any one character, the escape makes them plain
    Exact,      // the text itself
    ValueList,  // a comma-separated list of values, each optionally in single quotes; "%" = any
    Number,     // a small integer (SQLGetTypeInfo's DATA_TYPE)
};

class DSIMetadataFilter {
public:
    /// A text filter; a null value lets every row pass.
    DSIMetadataFilter(MetadataColumnTag tag, const simba_wstring& value, FilterMatch match,
                      bool caseSensitive = true, char16_t escape = SEARCH_PATTERN_ESCAPE);
    /// A number filter; the value reads as its decimal text.
    DSIMetadataFilter(MetadataColumnTag tag, int16_t number);

    MetadataColumnTag GetColumnTag() const { return m_tag; }
    /// The argument as the application gave it (escapes included); null when it gave none.
    const simba_wstring& GetFilterValue() const { return m_value; }
    /// How the kit compares rows with the value it tests them against.
    FilterMatch GetMatch() const { return m_match; }
    bool IsCaseSensitive() const { return m_caseSensitive; }
    char16_t GetEscape() const { return m_escape; }

    /// Makes the kit test rows against another value than the argument sources see (a null
    /// value: every row passes).
    void MatchInstead(const simba_wstring& value, FilterMatch match);
    /// Whether every row passes, so the kit need not read the column.
    bool LetsEveryRowPass() const { return m_matchValue.IsNull(); }

    /// Whether a row's text passes. A NULL cell counts as the empty text, which is what an empty
    /// argument asks for ("objects without a catalog").
    bool Matches(const simba_wstring& rowValue) const;
    /// Whether a row's number passes (Number filters only).
    bool Matches(int16_t rowValue) const;

private:
    MetadataColumnTag m_tag;
    simba_wstring m_value;
    simba_wstring m_matchValue;
    FilterMatch m_match;
    bool m_caseSensitive;
    char16_t m_escape;
    int16_t m_number = 0;
};

/// Whether `text` matches the LIKE `pattern` with `escape` as its escape character. The escape
/// makes the '%', '_' or escape after it plain; before any other character it is plain itself.
bool MatchesPattern(const simba_wstring& pattern, const simba_wstring& text, char16_t escape, bool caseSensitive);

/// The pattern without its escapes, when it holds no wildcard; false when it does.
bool UnescapePattern(const simba_wstring& pattern, char16_t escape, simba_wstring& plain);

/// A pattern matching exactly `text`: its wildcards and escapes escaped.
simba_wstring EscapePattern(const simba_wstring& text, char16_t escape);

/// The filters of one catalog call, owned. Sources receive the raw list: one that takes a
/// filter over removes it from the list and deletes it.
class MetadataFilterList {
public:
    MetadataFilterList() = default;
    ~MetadataFilterList();
    MetadataFilterList(MetadataFilterList&& other) noexcept;
    MetadataFilterList& operator=(MetadataFilterList&& other) noexcept;
    MetadataFilterList(const MetadataFilterList&) = delete;
    MetadataFilterList& operator=(const MetadataFilterList&) = delete;

    void Add(std::unique_ptr<DSIMetadataFilter> filter) { m_filters.push_back(filter.release()); }
    std::vector<DSIMetadataFilter*>& Raw() { return m_filters; }
    const std::vector<DSIMetadataFilter*>& Raw() const { return m_filters; }

private:
    void DeleteAll();
    std::vector<DSIMetadataFilter*> m_filters;
};

} // namespace DSI
} // namespace Simba
