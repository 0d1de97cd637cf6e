/*
 * Gives the forward-only result set its default cursor move and bulk fetch. Move accepts only
 * FETCH_NEXT and passes it to the subclass's MoveToNextRow. BulkFetch forwards to DoBulkFetch,
 * which throws unless a subclass overrides it.
 */
#include "DSI/DSISimpleResultSet.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace DSI {

bool DSISimpleResultSet::Move(FetchDirection direction, int64_t)
{
    // The offset is ignored. Any other direction is rejected with its enum value in the message;
    // for example, FETCH_PRIOR shows as 4.
    if (direction != FETCH_NEXT)
        throw Support::DSIException(u"ResultSetTraverseDirNotSupported",
                                    {simba_wstring(std::to_string(static_cast<int>(direction)))},
                                    Support::DIAG_FETCH_TYPE_OUT_OF_RANGE);
    return MoveToNextRow();
}

uint32_t DSISimpleResultSet::BulkFetch(uint32_t rowsetSize, std::vector<ODBC::SqlToCBulkConverterWrapper*>& wrappers)
{
    return DoBulkFetch(rowsetSize, wrappers);
}

uint32_t DSISimpleResultSet::DoBulkFetch(uint32_t, std::vector<ODBC::SqlToCBulkConverterWrapper*>&)
{
    throw Support::DSIException(u"FuncNotSupported", {simba_wstring(u"DoBulkFetch")},
                                Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD);
}

} // namespace DSI
} // namespace Simba
