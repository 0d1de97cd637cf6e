#pragma once
// The one way into the ODBC layer: every exported function hands its work to Dispatch, which
// finds the handle (an unknown, null or freed handle gives SQL_INVALID_HANDLE), takes its
// lock, clears its diagnostics and turns every exception into a diagnostic record. No
// exception crosses the C interface.
#include "ODBC/Handles.h"

#include <sql.h>

#include <memory>
#include <mutex>
#include <new>

namespace Simba {
namespace ODBC {

/// The registry of live handles. Handle values are opaque numbers, never reused, so a freed
/// handle stays invalid even when its memory is reused.
class HandleRegistry {
public:
    static SQLHANDLE Add(std::shared_ptr<Handle> handle);
    /// The live handle of that value and type, or null.
    static std::shared_ptr<Handle> Find(SQLHANDLE value, SQLSMALLINT type);
    static SQLHANDLE ValueOf(const Handle* handle);
    static void Remove(SQLHANDLE value);
    /// Frees every handle allocated on `parent` (the statements of a connection that ends).
    static void RemoveChildrenOf(const Handle* parent);
};

/// Records an exception in the handle's diagnostics; returns SQL_ERROR.
SQLRETURN RecordException(Handle& handle) noexcept;

enum class Diag { Clear, Keep };

template <typename HandleClass, typename Body>
SQLRETURN Dispatch(SQLHANDLE value, SQLSMALLINT type, Body&& body, Diag diag = Diag::Clear) noexcept
{
    std::shared_ptr<Handle> found;
    try {
        found = HandleRegistry::Find(value, type);
    } catch (...) {
        return SQL_ERROR;
    }
    if (!found)
        return SQL_INVALID_HANDLE;
    auto& handle = static_cast<HandleClass&>(*found);
    std::lock_guard<std::recursive_mutex> guard(handle.Lock());
    if (diag == Diag::Keep) {
        try {
            return body(handle);
        } catch (...) {
            return SQL_ERROR;   // reading diagnostics must not change them
        }
    }
    handle.Diags().Clear();
    try {
        return handle.Diags().Finish(body(handle));
    } catch (...) {
        return handle.Diags().Finish(RecordException(handle));
    }
}

/// Dispatch for a statement function. The call stays in its connection's SessionGate as well, so
/// the session cannot change or end under it; a statement whose connection disconnected while
/// the call waited to get in is gone (SQL_INVALID_HANDLE). A SQLCancel from another thread from
/// here on is this call's (StatementHandle::Call).
template <typename Body>
SQLRETURN OnStatement(SQLHSTMT value, Body&& body) noexcept
{
    return Dispatch<StatementHandle>(value, SQL_HANDLE_STMT, [&](StatementHandle& statement) -> SQLRETURN {
        const StatementHandle::Call call(statement);
        const SessionGate::Use use(statement.Conn().Gate());
        if (use.Session() != statement.Session())
            return SQL_INVALID_HANDLE;
        return body(statement);
    });
}

/// The error of a null output pointer (HY009).
Support::ErrorException NullPointerError();
/// Raises HY009 when `pointer` is null.
inline void RequirePointer(const void* pointer)
{
    if (!pointer)
        throw NullPointerError();
}

} // namespace ODBC
} // namespace Simba
