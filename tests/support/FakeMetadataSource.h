#pragma once
// An in-memory metadata source for tests: rows of values by column tag (text or small
// integers, either may be NULL), with a record of what the kit asked of it.
#include "DSI/DSIMetadataSource.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cxtest {

using Simba::DSI::MetadataColumnTag;

/// A cell: text, a small integer, or NULL (std::monostate).
using FakeCell = std::variant<std::monostate, std::u16string, int16_t>;
using FakeRow = std::map<MetadataColumnTag, FakeCell>;

/// What a fake source saw; shared so a test can read it after the kit deleted the source.
struct FakeSourceLog {
    int passdownCalls = 0;
    int movesBeforePassdown = 0;
    int moves = 0;
    int closes = 0;
    bool destroyed = false;
    std::vector<MetadataColumnTag> passedTags;   // the filters' tags handed down
    std::vector<MetadataColumnTag> readTags;     // every GetMetadata
};

class FakeMetadataSource : public Simba::DSI::DSIMetadataSource {
public:
    FakeMetadataSource(std::vector<FakeRow> rows, std::shared_ptr<FakeSourceLog> log,
                       std::optional<MetadataColumnTag> takeOverTag = std::nullopt,
                       const Simba::DSI::MetadataRestrictions& restrictions = {})
        : DSIMetadataSource(restrictions), m_rows(std::move(rows)), m_log(std::move(log)), m_takeOver(takeOverTag)
    {
    }
    ~FakeMetadataSource() override { m_log->destroyed = true; }

    void CloseCursor() override
    {
        ++m_log->closes;
        m_current = 0;
    }

    bool GetMetadata(MetadataColumnTag tag, Simba::Support::SqlData& data, int64_t offset, int64_t maxSize) override
    {
        m_log->readTags.push_back(tag);
        if (m_current == 0 || m_current > m_rows.size())
            throw Simba::DSI::NoCurrentRowError();
        const FakeRow& row = m_rows[m_current - 1];
        const auto found = row.find(tag);
        if (found == row.end())
            throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, 1, u"MetadataColumnNotFound");
        if (const auto* text = std::get_if<std::u16string>(&found->second))
            return Simba::DSI::OutputWString(simba_wstring(*text), data, offset, maxSize);
        if (const auto* number = std::get_if<int16_t>(&found->second))
            data.SetFixed(*number);
        else
            data.SetNull();
        return false;
    }

    /// Records the tags; takes over (removes and deletes) the filter of `takeOverTag`, as a
    /// driver that narrows its own query with it would.
    void PassdownFilters(std::vector<Simba::DSI::DSIMetadataFilter*>& filters) override
    {
        ++m_log->passdownCalls;
        m_log->movesBeforePassdown = m_log->moves;
        for (auto it = filters.begin(); it != filters.end();) {
            m_log->passedTags.push_back((*it)->GetColumnTag());
            if (m_takeOver && (*it)->GetColumnTag() == *m_takeOver) {
                delete *it;
                it = filters.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool Move(Simba::DSI::MetadataDirection direction, int64_t) override
    {
        RequireNext(direction);
        ++m_log->moves;
        if (m_current <= m_rows.size())
            ++m_current;
        return m_current <= m_rows.size();
    }

private:
    std::vector<FakeRow> m_rows;
    std::shared_ptr<FakeSourceLog> m_log;
    std::optional<MetadataColumnTag> m_takeOver;
    size_t m_current = 0;
};

} // namespace cxtest
