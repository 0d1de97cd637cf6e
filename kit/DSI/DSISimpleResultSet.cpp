#include "DSI/DSISimpleResultSet.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace DSI {

bool DSISimpleResultSet::Move(FetchDirection direction, int64_t)
{
    if (direction != FETCH_NEXT)
        throw Support::DSIException(u"ResultSetTraverseDirNotSupported",
                                    {simba_wstring(std::to_string(static_cast<int>(direction)))},
                                    Support::DIAG_FETCH_TYPE_OUT_OF_RANGE);
    return MoveToNextRow();
}

} // namespace DSI
} // namespace Simba
