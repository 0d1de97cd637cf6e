/*
 * Constructs the recursive mutex with its id and traces both the id and the native handle.
 */
#include "Platform/support/RecursiveMutex.h"

#include "Platform/support/Logger.h"

namespace cx {

RecursiveMutex::RecursiveMutex(int64_t id) : m_id(id)
{
    CX_LOG_TRACE("cx", "Mutex", "RecursiveMutex", "id=%lld mutex=%p", static_cast<long long>(m_id),
                 static_cast<void*>(m_mutex.native_handle()));
}

} // namespace cx
