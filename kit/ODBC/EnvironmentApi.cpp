// Handles, environment attributes and transactions.
#include "ODBC/Api.h"
#include "ODBC/Dispatch.h"

namespace Simba {
namespace ODBC {

using Support::ErrorException;

namespace {

ErrorException KitError(Support::DiagState state, const char16_t* key, std::vector<simba_wstring> parameters = {})
{
    // Kit errors carry KIT_COMPONENT_ID, so their records read fromDriver false.
    return ErrorException(state, Support::KIT_COMPONENT_ID, simba_wstring(key), std::move(parameters));
}

SQLRETURN AllocEnvironment(SQLHANDLE* output)
{
    // A null output pointer gives SQL_ERROR; otherwise output is nulled first, so a failed Add
    // leaves SQL_NULL_HENV there.
    if (!output)
        return SQL_ERROR;
    *output = SQL_NULL_HENV;
    try {
        *output = HandleRegistry::Add(std::make_shared<EnvironmentHandle>());
        return SQL_SUCCESS;
    } catch (...) {
        return SQL_ERROR;   // no handle exists yet to hold a diagnostic
    }
}

template <typename Child, typename Parent>
SQLRETURN AllocChild(SQLSMALLINT parentType, SQLHANDLE input, SQLHANDLE* output,
                     void (*check)(Parent&))
{
    // Dispatch runs on the parent, so errors from allocating the child are posted to the parent's
    // diagnostics.
    return Dispatch<Parent>(input, parentType, [&](Parent& parent) {
        RequirePointer(output);
        *output = SQL_NULL_HANDLE;
        check(parent);
        // The parent is looked up again for a shared pointer, which the child's constructor takes
        // and Dispatch's reference cannot give.
        const auto self = HandleRegistry::Find(input, parentType);
        *output = HandleRegistry::Add(std::make_shared<Child>(std::static_pointer_cast<Parent>(self)));
        return SQL_SUCCESS;
    });
}

void CheckEnvironmentReady(EnvironmentHandle& environment)
{
    // odbcVersion stays 0 until SQL_ATTR_ODBC_VERSION is set, so a connection cannot be allocated
    // before that; it is a function sequence error.
    if (environment.odbcVersion == 0)
        throw KitError(Support::DIAG_FUNC_SEQ_ERR, u"OdbcVersionNotSet");
}

void CheckConnected(ConnectionHandle& connection)
{
    if (!connection.connected)
        throw KitError(Support::DIAG_CONN_NOT_OPEN, u"ConnectionNotOpen");
}

} // namespace

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output)
{
    switch (type) {
    case SQL_HANDLE_ENV:
        return AllocEnvironment(output);
    case SQL_HANDLE_DBC:
        return AllocChild<ConnectionHandle, EnvironmentHandle>(SQL_HANDLE_ENV, input, output, &CheckEnvironmentReady);
    case SQL_HANDLE_STMT:
        return AllocChild<StatementHandle, ConnectionHandle>(SQL_HANDLE_DBC, input, output, &CheckConnected);
    case SQL_HANDLE_DESC:
        return AllocDescriptor(input, output);
    // An unknown type is tried against the input as an environment, then as a connection; the
    // first live match records the invalid attribute identifier error, and otherwise the call
    // gives SQL_INVALID_HANDLE.
    default: {
        // The input handle decides where the error goes; an invalid one is just that.
        for (SQLSMALLINT parentType : {SQL_HANDLE_ENV, SQL_HANDLE_DBC})
            if (HandleRegistry::Find(input, parentType))
                return Dispatch<Handle>(input, parentType, [](Handle&) -> SQLRETURN {
                    throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidHandleType");
                });
        return SQL_INVALID_HANDLE;
    }
    }
}

SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE value)
{
    // Descriptors have their own path; any type other than the three below is an invalid handle.
    if (type == SQL_HANDLE_DESC)
        return FreeDescriptor(value);
    if (type != SQL_HANDLE_ENV && type != SQL_HANDLE_DBC && type != SQL_HANDLE_STMT)
        return SQL_INVALID_HANDLE;
    return Dispatch<Handle>(value, type, [&](Handle& handle) {
        // A handle that still has children, or a connection still connected, is refused with a
        // function sequence error and stays registered.
        if (handle.Children() > 0)
            throw KitError(Support::DIAG_FUNC_SEQ_ERR, u"HandleHasChildren");
        if (type == SQL_HANDLE_DBC) {
            auto& connection = static_cast<ConnectionHandle&>(handle);
            if (connection.connected)
                throw KitError(Support::DIAG_FUNC_SEQ_ERR, u"ConnectionStillOpen");
        }
        // The handle leaves the registry here but lives until Dispatch returns: Dispatch's found
        // pointer is released after its lock guard, so the handle's mutex is unlocked before the
        // handle can be destroyed.
        HandleRegistry::Remove(value);
        return SQL_SUCCESS;
    });
}

SQLRETURN FreeStmt(SQLHSTMT statement, SQLUSMALLINT option)
{
    // Only SQL_DROP frees the handle itself; every other option is handed to
    // FreeStatementResources.
    if (option == SQL_DROP)
        return FreeHandle(SQL_HANDLE_STMT, statement);
    return FreeStatementResources(statement, option);
}

SQLRETURN SetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    return Dispatch<EnvironmentHandle>(handle, SQL_HANDLE_ENV, [&](EnvironmentHandle& environment) {
        // The attribute value comes in the pointer itself, so it is read as an integer, not
        // dereferenced.
        const auto number = static_cast<SQLINTEGER>(reinterpret_cast<intptr_t>(value));
        switch (attribute) {
        case SQL_ATTR_ODBC_VERSION:
            if (number != SQL_OV_ODBC2 && number != SQL_OV_ODBC3 && number != SQL_OV_ODBC3_80)
                throw KitError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
            // The version cannot change once a connection exists on this environment.
            if (environment.Children() > 0)
                throw KitError(Support::DIAG_FUNC_SEQ_ERR, u"HandleHasChildren");
            environment.odbcVersion = number;
            return SQL_SUCCESS;
        case SQL_ATTR_OUTPUT_NTS:
            // Only SQL_TRUE, null-terminated output, is accepted; anything else is the optional
            // feature error.
            if (number != SQL_TRUE)
                throw KitError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"OptionalFeatureNotImplemented");
            return SQL_SUCCESS;
        // Both are accepted and dropped; GetEnvAttr reports SQL_CP_OFF and SQL_CP_STRICT_MATCH
        // whatever was set.
        case SQL_ATTR_CONNECTION_POOLING:
        case SQL_ATTR_CP_MATCH:
            return SQL_SUCCESS;   // pooling is the driver manager's
        default:
            throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidAttrIdentifier",
                           {simba_wstring(std::to_string(attribute))});
        }
    });
}

SQLRETURN GetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length)
{
    return Dispatch<EnvironmentHandle>(handle, SQL_HANDLE_ENV, [&](EnvironmentHandle& environment) {
        SQLINTEGER answer = 0;
        switch (attribute) {
        // This is 0 until the version is set.
        case SQL_ATTR_ODBC_VERSION: answer = environment.odbcVersion; break;
        case SQL_ATTR_OUTPUT_NTS: answer = SQL_TRUE; break;
        case SQL_ATTR_CONNECTION_POOLING: answer = SQL_CP_OFF; break;
        case SQL_ATTR_CP_MATCH: answer = SQL_CP_STRICT_MATCH; break;
        default:
            throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidAttrIdentifier",
                           {simba_wstring(std::to_string(attribute))});
        }
        // A null value buffer skips the store, but the length is still written.
        if (value)
            *static_cast<SQLINTEGER*>(value) = answer;
        StoreLength(length, sizeof(SQLINTEGER));
        return SQL_SUCCESS;
    });
}

SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion)
{
    // Checked first in both branches, so a bad completion type gives the invalid transaction
    // operation error even on an unconnected connection.
    auto checkCompletion = [&] {
        if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
            throw KitError(Support::DIAG_INVALID_TXN_OP_CODE, u"InvalidTxnOperation");
    };
    if (type == SQL_HANDLE_ENV)
        return Dispatch<EnvironmentHandle>(handle, SQL_HANDLE_ENV, [&](EnvironmentHandle&) -> SQLRETURN {
            // On an environment a valid completion still always fails, with the optional feature
            // error.
            checkCompletion();
            throw KitError(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, u"FuncNotSupported",
                           {simba_wstring(u"SQLEndTran on an environment")});
        });
    if (type != SQL_HANDLE_DBC)
        return SQL_INVALID_HANDLE;
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        checkCompletion();
        CheckConnected(connection);
        // Never under a statement call (HY010): it would end that call's transaction.
        const SessionGate::Change change(connection.Gate());
        const auto autocommit = connection.Dsi().GetProperty(DSI::DSI_CONN_AUTOCOMMIT);
        // With autocommit on there is nothing to end; a missing property counts as off, so Commit
        // or Rollback runs.
        if (autocommit && autocommit->GetUInt32Value() == SQL_AUTOCOMMIT_ON)
            return SQL_SUCCESS;   // nothing is pending
        if (completion == SQL_COMMIT)
            connection.Dsi().Commit();
        else
            connection.Dsi().Rollback();
        return SQL_SUCCESS;
    });
}

} // namespace ODBC
} // namespace Simba
