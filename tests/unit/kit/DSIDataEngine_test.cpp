// The data engine's default answer to catalog functions.
#include "DSI/DSIDataEngine.h"

#include <gtest/gtest.h>

namespace {

using namespace Simba::DSI;

// A minimal concrete engine, built with nullptr and with Prepare returning nothing, so that only
// the inherited catalog default is exercised.
class PlainEngine : public DSIDataEngine {
public:
    PlainEngine() : DSIDataEngine(nullptr) {}
    std::unique_ptr<IQueryExecutor> Prepare(const simba_wstring&) override { return nullptr; }
};

TEST(DSIDataEngine, DefaultMetadataTableIsEmptyForEveryId)
{
    PlainEngine engine;
    for (MetadataSourceId id : {DSI_TABLES_METADATA, DSI_TABLETYPEONLY_METADATA, DSI_COLUMNS_METADATA,
                                DSI_TYPE_INFO_METADATA, DSI_STATISTICS_METADATA}) {
        auto source = engine.MakeNewMetadataTable(id, {{DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"T")}},
                                                  simba_wstring(u"\\"), simba_wstring(u"\""), false);
        ASSERT_NE(source, nullptr);
        // Moving to the next row fails at once, so the table has no rows for any of the five ids.
        EXPECT_FALSE(source->Move(DSI_DIR_NEXT, 0)) << id;
        // The single restriction passed in is kept on the source.
        EXPECT_EQ(source->GetRestrictions().size(), 1u);
    }
}

} // namespace
