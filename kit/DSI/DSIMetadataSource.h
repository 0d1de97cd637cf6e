#pragma once
// The rows of one catalog function's result as a driver delivers them: moved forward one row
// at a time, each value asked for by its column tag. The kit wraps a source in a
// FilteredMetadataResult, which gives it the standard columns and applies the filters.
#include "DSI/DSIMetadataFilter.h"
#include "KitCodes.h"
#include "Support/ErrorException.h"
#include "Support/simba_wstring.h"
#include "TypeSystem/SqlData.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Simba {
namespace DSI {

/// The arguments of a catalog call that name objects exactly, by column tag, in ascending tag
/// order. Pattern arguments are in it only when they hold no wildcard, without their escapes.
using MetadataRestrictions = std::map<MetadataColumnTag, simba_wstring>;

class DSIMetadataSource {
public:
    /// Keeps its own copy of the restrictions.
    explicit DSIMetadataSource(const MetadataRestrictions& restrictions) : m_restrictions(restrictions) {}
    virtual ~DSIMetadataSource() = default;
    DSIMetadataSource(const DSIMetadataSource&) = delete;
    DSIMetadataSource& operator=(const DSIMetadataSource&) = delete;

    /// Back to before the first row; the next Move starts again.
    virtual void CloseCursor() = 0;
    /// Writes the current row's value of the column into `data` from byte `offset`, at most
    /// `maxSize` bytes (-1: all); true when more of it remains. Called only while a row is current.
    virtual bool GetMetadata(MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) = 0;
    /// A driver-defined column beyond the standard ones; the kit offers none.
    virtual bool GetCustomMetadata(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize);
    /// Called once, before the first Move: a source may narrow its own query with the filters,
    /// and may take one over by removing it from the list and deleting it. The rest the kit
    /// applies to every row.
    virtual void PassdownFilters(std::vector<DSIMetadataFilter*>& filters);
    /// Moves to the next row (DSI_DIR_NEXT only); false past the last.
    virtual bool Move(MetadataDirection direction, int64_t offset) = 0;

    const MetadataRestrictions& GetRestrictions() const { return m_restrictions; }

protected:
    /// The error of a direction other than next (HY106).
    static void RequireNext(MetadataDirection direction);
    /// The error of a column the source does not deliver.
    [[noreturn]] static void ThrowColumnNotFound(MetadataColumnTag tag);

private:
    MetadataRestrictions m_restrictions;
};

/// The error of reading a value while no row is current (24000).
Support::ErrorException NoCurrentRowError();

/// Copies text into `data` as UTF-16LE from byte `offset`, at most `maxSize` bytes (-1: all);
/// true when more remains. An offset at or past the end gives an empty value.
bool OutputWString(const simba_wstring& text, Support::SqlData& data, int64_t offset, int64_t maxSize);

/// The source of the catalog functions a driver does not answer: no rows.
class DSIEmptyMetadataSource : public DSIMetadataSource {
public:
    using DSIMetadataSource::DSIMetadataSource;
    void CloseCursor() override {}
    bool GetMetadata(MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
    bool Move(MetadataDirection direction, int64_t offset) override;
};

/// The table types of SQLTables' type enumeration: "TABLE", "SYSTEM TABLE", "VIEW".
class DSITableTypeOnlyMetadataSource : public DSIMetadataSource {
public:
    using DSIMetadataSource::DSIMetadataSource;
    void CloseCursor() override { m_row = 0; }
    bool GetMetadata(MetadataColumnTag tag, Support::SqlData& data, int64_t offset, int64_t maxSize) override;
    bool Move(MetadataDirection direction, int64_t offset) override;

private:
    size_t m_row = 0;   // 1-based; 0 before the first row
};

} // namespace DSI
} // namespace Simba
