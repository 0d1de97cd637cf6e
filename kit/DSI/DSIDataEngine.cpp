/*
 * Gives the data engine's default catalog answer: an empty metadata source for any table id.
 */
#include "DSI/DSIDataEngine.h"

namespace Simba {
namespace DSI {

std::unique_ptr<DSIMetadataSource> DSIDataEngine::MakeNewMetadataTable(MetadataSourceId,
                                                                       const MetadataRestrictions& restrictions,
                                                                       const simba_wstring&, const simba_wstring&,
                                                                       bool)
{
    // Only the restrictions are passed on; the id, the escape and quote characters and the
    // identifier flag are ignored.
    return std::make_unique<DSIEmptyMetadataSource>(restrictions);
}

} // namespace DSI
} // namespace Simba
