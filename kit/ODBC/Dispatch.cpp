/*
 * Maps opaque handle values to live handle objects behind one mutex, and turns an exception in
 * flight into a diagnostic record. byValue owns each handle and valueOf is its reverse index;
 * every method that changes one changes the other under the same lock. Removed handles are
 * released only after the lock is dropped.
 */
#include "ODBC/Dispatch.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Simba {
namespace ODBC {

using Support::ErrorException;

namespace {

struct Registry {
    std::mutex lock;
    // The first handle gets 0x1000 and each later one 0x10 more (0x1010, 0x1020), so no value is
    // null.
    uintptr_t next = 0x1000;
    std::unordered_map<uintptr_t, std::shared_ptr<Handle>> byValue;
    std::unordered_map<const Handle*, uintptr_t> valueOf;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();   // handles may be freed by exit-time code
    return *registry;
}

} // namespace

SQLHANDLE HandleRegistry::Add(std::shared_ptr<Handle> handle)
{
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const uintptr_t value = registry.next;
    registry.next += 0x10;
    // valueOf is filled first because the move on the next line leaves handle empty.
    registry.valueOf[handle.get()] = value;
    registry.byValue[value] = std::move(handle);
    return reinterpret_cast<SQLHANDLE>(value);
}

std::shared_ptr<Handle> HandleRegistry::Find(SQLHANDLE value, SQLSMALLINT type)
{
    if (!value)
        return nullptr;
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.byValue.find(reinterpret_cast<uintptr_t>(value));
    // A live value of the wrong type is refused too, so a connection passed as a statement gives
    // null.
    if (it == registry.byValue.end() || it->second->Type() != type)
        return nullptr;
    return it->second;
}

SQLHANDLE HandleRegistry::ValueOf(const Handle* handle)
{
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.valueOf.find(handle);
    return it == registry.valueOf.end() ? SQL_NULL_HANDLE : reinterpret_cast<SQLHANDLE>(it->second);
}

void HandleRegistry::Remove(SQLHANDLE value)
{
    std::shared_ptr<Handle> removed;   // destroyed after the registry's lock is released
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    const auto it = registry.byValue.find(reinterpret_cast<uintptr_t>(value));
    if (it == registry.byValue.end())
        return;
    // removed is declared before guard, so it is destroyed after the guard unlocks; an unknown
    // value is simply ignored.
    removed = std::move(it->second);
    registry.valueOf.erase(removed.get());
    registry.byValue.erase(it);
}

void HandleRegistry::RemoveChildrenOf(const Handle* parent)
{
    std::vector<std::shared_ptr<Handle>> removed;   // destroyed after the registry's lock is released
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.byValue.begin(); it != registry.byValue.end();) {
        // Only direct children match by Parent(); handles allocated on those children stay
        // registered.
        if (it->second->Parent() == parent) {
            registry.valueOf.erase(it->second.get());
            removed.push_back(std::move(it->second));
            // erase returns the next iterator, keeping the loop valid while it removes.
            it = registry.byValue.erase(it);
        } else {
            ++it;
        }
    }
}

SQLRETURN RecordException(Handle& handle) noexcept
{
    try {
        try {
            // Rethrows the exception being handled, so this must be called from inside a catch
            // block; with none active, std::terminate runs.
            throw;
        } catch (const ErrorException& error) {
            handle.Diags().Post(error);
        } catch (const std::bad_alloc&) {
            handle.Diags().Post(ErrorException(Support::DIAG_MEMORY_ALLOC_ERROR, Support::KIT_COMPONENT_ID,
                                               u"MemoryAllocationError"));
        } catch (const std::exception& error) {
            handle.Diags().Post(ErrorException(Support::DIAG_GENERAL_ERROR, Support::KIT_COMPONENT_ID,
                                               u"UnexpectedError", {simba_wstring(error.what())}));
        } catch (...) {
            handle.Diags().Post(ErrorException(Support::DIAG_GENERAL_ERROR, Support::KIT_COMPONENT_ID,
                                               u"UnexpectedError", {simba_wstring(u"unknown exception")}));
        }
    } catch (...) {
        // Not even the record could be made (out of memory): the return code still says it.
    }
    return SQL_ERROR;
}

ErrorException NullPointerError()
{
    return ErrorException(Support::DIAG_INVALID_USE_OF_NULL_PTR, Support::KIT_COMPONENT_ID, u"InvalidNullPointer");
}

} // namespace ODBC
} // namespace Simba
