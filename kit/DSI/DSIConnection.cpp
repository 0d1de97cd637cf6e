/*
 * Gives the connection's default behaviour. Its property map starts from the driver's name and
 * version plus fixed defaults, and reads hand out copies. Custom attributes are rejected, and
 * transaction calls are refused with an optional-feature error. Warnings go to a listener when one
 * is set. ResetProperties rebuilds the map before calling the overridable Reset, so a driver's
 * Reset sees the defaults and may replace them.
 */
#include "DSI/DSIConnection.h"

#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIStatement.h"

#include <sqlext.h>

namespace Simba {
namespace DSI {

using Support::AttributeData;
using Support::ErrorException;

// Builds the optional-feature-not-implemented error, with `function` as its one parameter, and
// returns it without throwing; the transaction methods below throw it.
ErrorException FunctionNotSupported(const char* function)
{
    return ErrorException(Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, Support::KIT_COMPONENT_ID,
                          u"FuncNotSupported", {simba_wstring(function)});
}

DSIConnection::DSIConnection(DSIEnvironment* environment) : m_environment(environment)
{
    // Defaults are set at construction, so GetProperty answers even before the driver's Connect
    // runs.
    SetDefaultProperties();
}

void DSIConnection::SetDefaultProperties()
{
    // Clearing first drops every property set since, so a reset starts from the kit defaults only.
    m_properties.clear();
    // With no environment, or no driver behind it, both copied names become empty strings rather
    // than missing keys.
    DSIDriver* driver = m_environment ? m_environment->GetDriver() : nullptr;
    // Copies the driver's property `from` into this connection's key `to`; an unset driver
    // property yields an empty string, so these two keys always hold a value.
    auto copy = [&](int32_t from, int32_t to) {
        auto value = driver ? driver->GetProperty(from) : nullptr;
        m_properties[to] = value ? std::move(value) : AttributeData::MakeWStringType(simba_wstring(u""));
    };
    copy(DSI_DRIVER_DRIVER_NAME, DSI_CONN_DRIVER_NAME);
    copy(DSI_DRIVER_DRIVER_VERSION, DSI_CONN_DRIVER_VERSION);
    // Read-write access and full transaction capability come first; the driver's own
    // table may replace them.
    m_properties[DSI_CONN_ACCESS_MODE] = AttributeData::MakeUInt32Type(SQL_MODE_READ_WRITE);
    m_properties[DSI_DATA_SOURCE_READ_ONLY] = AttributeData::MakeWStringType(simba_wstring(u"N"));
    m_properties[DSI_TXN_CAPABLE] = AttributeData::MakeUInt16Type(SQL_TC_ALL);
    m_properties[DSI_CONN_AUTOCOMMIT] = AttributeData::MakeUInt32Type(SQL_AUTOCOMMIT_ON);
    // A timeout of 0 is the ODBC value for no timeout.
    m_properties[DSI_CONN_CONNECTION_TIMEOUT] = AttributeData::MakeUInt32Type(0);
    m_properties[DSI_CONN_LOGIN_TIMEOUT] = AttributeData::MakeUInt32Type(0);
    m_properties[DSI_CONN_CURRENT_CATALOG] = AttributeData::MakeWStringType(simba_wstring(u""));
}

void DSIConnection::ResetProperties()
{
    // The order matters: Reset runs after the defaults are in place, so a driver override can set
    // its own values on top of them.
    SetDefaultProperties();
    Reset();
}

bool DSIConnection::PromptDialog(DSIConnSettingResponseMap&, ConnectionSettingsRequest&, void*, PromptType)
{
    // Throws rather than returning false, so a connect that needs a prompt fails with a dialog
    // error unless the driver overrides this.
    throw ErrorException(Support::DIAG_DIALOG_FAILED, Support::KIT_COMPONENT_ID, u"DialogCannotPrompt");
}

DSIFileLogger* DSIConnection::GetLog()
{
    return m_environment->GetDriver()->GetDriverLog();
}

std::unique_ptr<AttributeData> DSIConnection::GetProperty(int32_t key)
{
    const auto it = m_properties.find(key);
    // Returns a clone, so the caller owns its copy and a later SetProperty on the same key cannot
    // invalidate it; a missing key gives null.
    return it == m_properties.end() ? nullptr : it->second->Clone();
}

void DSIConnection::SetProperty(int32_t key, std::unique_ptr<AttributeData> value)
{
    // Replaces any earlier value for the key, which is destroyed here.
    m_properties[key] = std::move(value);
}

bool DSIConnection::IsCustomProperty(int32_t)
{
    // No attribute is custom by default.
    return false;
}

Support::AttributeType DSIConnection::GetCustomPropertyType(int32_t attribute)
{
    // Every attribute is rejected with an invalid-identifier error carrying its number as decimal
    // text.
    throw ErrorException(Support::DIAG_INVALID_ATTR_OPT_IDENT, Support::KIT_COMPONENT_ID,
                         u"InvalidAttrIdentifier", {simba_wstring(std::to_string(attribute))});
}

const AttributeData* DSIConnection::GetCustomProperty(int32_t attribute)
{
    // Called for its check: with the default type lookup the call throws and the return below is
    // never reached.
    GetCustomPropertyType(attribute);
    return nullptr;
}

void DSIConnection::SetCustomProperty(int32_t attribute, std::unique_ptr<AttributeData>)
{
    // Same check as GetCustomProperty; when the lookup does not throw, the value is destroyed on
    // return.
    GetCustomPropertyType(attribute);
}

std::unique_ptr<DSIStatement> DSIConnection::CreateStatement()
{
    return nullptr;
}

void DSIConnection::BeginTransaction()
{
    throw FunctionNotSupported("BeginTransaction");
}

void DSIConnection::Commit()
{
    throw FunctionNotSupported("Commit");
}

void DSIConnection::Rollback()
{
    throw FunctionNotSupported("Rollback");
}

void DSIConnection::ToNativeSQL(const simba_wstring& in, simba_wstring& out)
{
    // Passes the SQL through unchanged.
    out = in;
}

void DSIConnection::PostWarning(Support::DiagState state, int32_t componentId, const simba_wstring& key,
                                std::vector<simba_wstring> parameters, int32_t nativeError, int32_t columnNumber)
{
    // Without a listener the warning is dropped.
    if (m_warningListener)
        m_warningListener->PostWarning(
            ErrorException(state, componentId, key, std::move(parameters), nativeError, -1, columnNumber));
}

} // namespace DSI
} // namespace Simba
