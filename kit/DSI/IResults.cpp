/*
 * Keeps the position at most one past the last result, so moving past the end stays there and
 * GetCurrentResult then gives null.
 */
#include "DSI/IResults.h"

namespace Simba {
namespace DSI {

void IResults::Clear()
{
    m_results.clear();
    m_current = 0;
}

IResult* IResults::GetCurrentResult() const
{
    return m_current < m_results.size() ? m_results[m_current].get() : nullptr;
}

bool IResults::MoveToNextResult()
{
    if (m_current < m_results.size())
        ++m_current;
    return m_current < m_results.size();
}

} // namespace DSI
} // namespace Simba
