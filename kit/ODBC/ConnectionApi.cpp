// Connecting (SQLConnect, SQLDriverConnect, SQLBrowseConnect), SQLGetInfo, SQLGetFunctions,
// connection attributes and SQLNativeSql.
#include "ODBC/Api.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/ConnectionString.h"
#include "ODBC/Dispatch.h"
#include "ODBC/ExportedFunctions.h"
#include "ODBC/InfoTable.h"
#include "SqlEngine/OdbcEscapes.h"

#include <cstring>

namespace Simba {
namespace ODBC {

using DSI::ConnectionSettingsRequest;
using DSI::DSIConnSettingResponseMap;
using Support::AttributeData;
using Support::ErrorException;

namespace {

// Builds a kit-component diagnostic from a state, a message key and the key's substitution
// parameters, so call sites only name the state and key.
ErrorException KitError(Support::DiagState state, const char16_t* key, std::vector<simba_wstring> parameters = {})
{
    return ErrorException(state, Support::KIT_COMPONENT_ID, simba_wstring(key), std::move(parameters));
}

void RequireConnected(ConnectionHandle& connection)
{
    if (!connection.connected)
        throw KitError(Support::DIAG_CONN_NOT_OPEN, u"ConnectionNotOpen");
}

// Checked first by every connect entry point, so connecting an already open handle fails before
// any setting is read or negotiated.
void RequireNotConnected(ConnectionHandle& connection)
{
    if (connection.connected)
        throw KitError(Support::DIAG_CONN_NAME_IN_USE, u"ConnectionAlreadyOpen");
}

// Only a negative capacity is rejected. Zero passes, so an application may pass a zero-size buffer
// just to learn the length.
void RequireCapacity(SQLLEN capacity)
{
    if (capacity < 0)
        throw KitError(Support::DIAG_INVALID_STR_OR_BUF_LEN, u"InvalidStrOrBufLen");
}

// The message names the first key the driver still reports as required, taken from the final
// negotiation round.
ErrorException MissingRequiredSetting(const DSIConnSettingResponseMap& response)
{
    return ErrorException("28000", Support::KIT_COMPONENT_ID, u"DSIReqSettingNotFound", {response.FirstRequiredKey()});
}

/// Asks the driver what is missing; the response is filled anew.
void Negotiate(ConnectionHandle& connection, const ConnectionSettingsRequest& request,
               DSIConnSettingResponseMap& response)
{
    // Clearing first keeps keys reported by an earlier round from lingering. RunConnect negotiates
    // again after the dialog and reuses the same response.
    response.Clear();
    connection.Dsi().UpdateConnectionSettings(request, response);
}

/// Hands the final settings to the driver's Connect; the connection keeps a copy.
void Establish(ConnectionHandle& connection, const ConnectionSettingsRequest& request)
{
    // The stored settings are replaced by the request's before Connect, so the handle keeps
    // exactly what the driver was given. connected is set only after Connect returns, so a
    // throwing Connect leaves the handle unconnected.
    auto& settings = connection.Dsi().GetConnectionSettings();
    settings = request.GetSettings();
    connection.Dsi().Connect(settings);
    connection.connected = true;
}

/// The connect protocol of SQLConnect and SQLDriverConnect. Returns SQL_NO_DATA when the user
/// cancelled the dialog.
SQLRETURN RunConnect(ConnectionHandle& connection, ConnectionSettingsRequest& request, SQLUSMALLINT completion,
                     SQLHWND window)
{
    DSIConnSettingResponseMap response;
    Negotiate(connection, request, response);
    // Without a parent window the driver does not prompt (as SQL_DRIVER_NOPROMPT).
    const bool mayPrompt = window != nullptr && completion != SQL_DRIVER_NOPROMPT;
    // SQL_DRIVER_PROMPT with a window always prompts. SQL_DRIVER_COMPLETE or COMPLETE_REQUIRED
    // prompts only while required keys are missing. For example, COMPLETE with a window and
    // nothing missing connects without a dialog.
    const bool mustPrompt = mayPrompt && (completion == SQL_DRIVER_PROMPT || response.HasRequiredSettings());
    if (mustPrompt) {
        // PROMPT shows every setting and COMPLETE_REQUIRED only the required ones. The remaining
        // case, SQL_DRIVER_COMPLETE, shows the missing ones.
        const DSI::PromptType type = completion == SQL_DRIVER_PROMPT         ? DSI::PROMPT_COMPLETE
                                     : completion == SQL_DRIVER_COMPLETE_REQUIRED ? DSI::PROMPT_REQUIRED_ONLY
                                                                                  : DSI::PROMPT_COMPLETE_MISSING;
        if (!connection.Dsi().PromptDialog(response, request, window, type))
            return SQL_NO_DATA;
        // The dialog edits the request, so the driver is asked again what is still missing.
        Negotiate(connection, request, response);
    }
    // Reached with or without a dialog, so a no-prompt connect that lacks a required key fails
    // here with 28000 and never calls the driver's Connect.
    if (response.HasRequiredSettings())
        throw MissingRequiredSetting(response);
    Establish(connection, request);
    return SQL_SUCCESS;
}

/// How an attribute's value crosses the interface.
enum class AttrKind { UInt32, Text, Pointer };

// Ties an ODBC connection attribute to a DSI connection property and says whether its value
// travels as a number or as text.
struct AttrMapping {
    SQLINTEGER attribute;
    int32_t property;
    AttrKind kind;
};

/// Attributes answered by the connection's properties.
const AttrMapping kPropertyAttributes[] = {
    {SQL_ATTR_ACCESS_MODE, DSI::DSI_CONN_ACCESS_MODE, AttrKind::UInt32},
    {SQL_ATTR_AUTOCOMMIT, DSI::DSI_CONN_AUTOCOMMIT, AttrKind::UInt32},
    {SQL_ATTR_CONNECTION_TIMEOUT, DSI::DSI_CONN_CONNECTION_TIMEOUT, AttrKind::UInt32},
    {SQL_ATTR_CURRENT_CATALOG, DSI::DSI_CONN_CURRENT_CATALOG, AttrKind::Text},
    {SQL_ATTR_LOGIN_TIMEOUT, DSI::DSI_CONN_LOGIN_TIMEOUT, AttrKind::UInt32},
};

// A linear search of the small table. Null means the attribute is handled by the later branches of
// Set/GetConnectAttr.
const AttrMapping* PropertyAttribute(SQLINTEGER attribute)
{
    for (const auto& mapping : kPropertyAttributes)
        if (mapping.attribute == attribute)
            return &mapping;
    return nullptr;
}

// Numeric attributes arrive in the pointer argument itself; the value is narrowed to 32 bits here.
SQLUINTEGER NumberOf(SQLPOINTER value)
{
    return static_cast<SQLUINTEGER>(AttributeNumber(value));
}

// Only access mode and autocommit have their values checked. Every other numeric attribute accepts
// any number.
void CheckAttributeValue(SQLINTEGER attribute, SQLUINTEGER number)
{
    bool valid = true;
    if (attribute == SQL_ATTR_ACCESS_MODE)
        valid = number == SQL_MODE_READ_ONLY || number == SQL_MODE_READ_WRITE;
    else if (attribute == SQL_ATTR_AUTOCOMMIT)
        valid = number == SQL_AUTOCOMMIT_ON || number == SQL_AUTOCOMMIT_OFF;
    if (!valid)
        throw KitError(Support::DIAG_INVALID_ATTR_VALUE, u"InvalidAttrValue");
}

} // namespace

// DSN is always set, as the empty string when the argument is null. UID and PWD are set only when
// non-empty. The DSN entry then only fills keys the arguments left unset, and the connect never
// prompts.
SQLRETURN Connect(SQLHDBC handle, TextIn dsn, TextIn user, TextIn password)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        RequireNotConnected(connection);
        ConnectionSettingsRequest request;
        const simba_wstring dsnName = dsn.Get();
        request.SetSetting(simba_wstring(u"DSN"), Support::Variant(dsnName.IsNull() ? simba_wstring(u"") : dsnName));
        const simba_wstring uid = user.Get(), pwd = password.Get();
        if (!uid.IsNull() && !uid.IsEmpty())
            request.SetSetting(simba_wstring(u"UID"), Support::Variant(uid));
        if (!pwd.IsNull() && !pwd.IsEmpty())
            request.SetSetting(simba_wstring(u"PWD"), Support::Variant(pwd));
        MergeDsnEntry(dsnName, request);
        return RunConnect(connection, request, SQL_DRIVER_NOPROMPT, nullptr);
    });
}

SQLRETURN DriverConnect(SQLHDBC handle, SQLHWND window, TextIn in, const TextTarget& out, SQLSMALLINT* outLength,
                        SQLUSMALLINT completion)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        RequireNotConnected(connection);
        // The completion mode is validated before the string is parsed, so a bad mode fails even
        // with a malformed string.
        if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE &&
            completion != SQL_DRIVER_PROMPT && completion != SQL_DRIVER_COMPLETE_REQUIRED)
            throw KitError(Support::DIAG_INVALID_DRIVER_COMPLETION, u"InvalidDriverCompletion");
        RequireCapacity(out.capacity);
        const simba_wstring text = in.Get();
        // A null input string is treated as an empty one, which yields an empty request that
        // negotiation then completes or rejects.
        ConnectionSettingsRequest request = RequestFromConnectionString(text.IsNull() ? simba_wstring(u"") : text);
        const SQLRETURN result = RunConnect(connection, request, completion, window);
        // The completed connection string is written only after a successful connect. A cancelled
        // dialog (SQL_NO_DATA) leaves the output buffer and length untouched.
        if (result == SQL_SUCCESS)
            PutText(connection.Diags(), out, ComposeConnectionString(request.GetSettings()), outLength);
        return result;
    });
}

// Browsing spans calls through connection.browsing and connection.browseRequest. The first call
// builds the request with first-key-wins and the DSN entry. Later calls overwrite keys with the
// answers. Each call returns SQL_NEED_DATA with the browse string while keys are missing, and
// connects once none are.
SQLRETURN BrowseConnect(SQLHDBC handle, TextIn in, const TextTarget& out, SQLSMALLINT* outLength)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        RequireNotConnected(connection);
        RequireCapacity(out.capacity);
        try {
            const simba_wstring text = in.Get();
            const KeyValueList pairs = ParseConnectionString(text.IsNull() ? simba_wstring(u"") : text);
            auto& request = connection.browseRequest;
            // Only a fresh browse clears the request and merges the DSN entry. A continuing browse
            // keeps what earlier calls gathered.
            if (!connection.browsing) {
                request.Clear();
                for (const auto& [key, value] : pairs)
                    request.AddIfAbsent(key, Support::Variant(value));
                const auto& settings = request.GetSettings();
                const auto dsn = settings.find(simba_wstring(u"DSN"));
                if (dsn != settings.end() && settings.find(simba_wstring(u"DRIVER")) == settings.end())
                    MergeDsnEntry(dsn->second.GetWString(), request);
            } else {
                for (const auto& [key, value] : pairs)   // a later call answers what was asked
                    request.SetSetting(key, Support::Variant(value));
            }
            DSIConnSettingResponseMap response;
            Negotiate(connection, request, response);
            if (response.HasRequiredSettings()) {
                connection.browsing = true;
                PutText(connection.Diags(), out, response.ToBrowseString(), outLength);
                // Both returns are cast to SQLRETURN so the lambda has one return type.
                return SQLRETURN(SQL_NEED_DATA);
            }
            Establish(connection, request);
            connection.browsing = false;
            PutText(connection.Diags(), out, ComposeConnectionString(request.GetSettings()), outLength);
            return SQLRETURN(SQL_SUCCESS);
        } catch (...) {
            // A failed browse starts over at the next call.
            connection.browsing = false;
            connection.browseRequest.Clear();
            throw;
        }
    });
}

// Disconnect during an unfinished browse only abandons it. No session exists yet, so the connected
// check and the driver are skipped.
SQLRETURN Disconnect(SQLHDBC handle)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        if (connection.browsing) {
            connection.browsing = false;
            connection.browseRequest.Clear();
            return SQL_SUCCESS;
        }
        RequireConnected(connection);
        // Refused while the driver reports an open transaction, before any session state is torn
        // down.
        if (connection.Dsi().HasOpenTransaction())
            throw KitError(Support::DIAG_INVALID_TXN_STATE, u"TransactionStillOpen");
        // Never under a statement call (HY010): the statements go with the session.
        SessionGate::Change change(connection.Gate());
        change.EndSession();
        // The session is ended and child handles removed before the driver disconnects. connected
        // is cleared first, so a throwing driver Disconnect still leaves the handle marked
        // unconnected.
        HandleRegistry::RemoveChildrenOf(&connection);
        connection.connected = false;
        connection.Dsi().Disconnect();
        return SQL_SUCCESS;
    });
}

SQLRETURN GetInfo(SQLHDBC handle, SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length, bool wide)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        // Driver-level info types are answered without a connection; all others need one.
        if (!connection.connected && !IsDriverLevelInfo(infoType))
            throw KitError(Support::DIAG_CONN_NOT_OPEN, u"ConnectionNotOpen");
        const auto answer = AnswerInfo(infoType, connection.Dsi());
        if (!answer)
            throw KitError(Support::DIAG_INVALID_INFO_TYPE, u"InvalidInfoType",
                           {simba_wstring(std::to_string(infoType))});
        // Text answers go through PutText with a capacity check. Numeric answers are written whole
        // when value is non-null, and their fixed size is always stored in length.
        switch (answer->width) {
        case InfoWidth::Text:
            RequireCapacity(capacity);
            PutText(connection.Diags(), wide ? TextTarget::WideBytes(value, capacity) : TextTarget::Ansi(value, capacity),
                    answer->text, length);
            break;
        case InfoWidth::UInt16:
            if (value)
                *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(answer->number);
            StoreLength(length, sizeof(SQLUSMALLINT));
            break;
        case InfoWidth::UInt32:
            if (value)
                *static_cast<SQLUINTEGER*>(value) = answer->number;
            StoreLength(length, sizeof(SQLUINTEGER));
            break;
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN GetFunctions(SQLHDBC handle, SQLUSMALLINT function, SQLUSMALLINT* supported)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle&) {
        RequirePointer(supported);
        // Bitmap form: id n sets bit n & 15 of word n >> 4. For example, id 1006 sets bit 14 of
        // word 62.
        if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE);
            for (SQLUSMALLINT id : ExportedFunctionIds())
                supported[id >> 4] |= static_cast<SQLUSMALLINT>(1u << (id & 0xF));
        } else if (function == SQL_API_ALL_FUNCTIONS) {
            // The older form is one flag per id in a 100-entry array. Ids of 100 or more are not
            // reported there.
            std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
            for (SQLUSMALLINT id : ExportedFunctionIds())
                if (id < 100)
                    supported[id] = SQL_TRUE;
        } else {
            *supported = SQL_FALSE;
            // A single id is supported only if it appears in the exported list; anything else,
            // including unknown ids, reads SQL_FALSE.
            for (SQLUSMALLINT id : ExportedFunctionIds())
                if (id == function)
                    *supported = SQL_TRUE;
        }
        return SQL_SUCCESS;
    });
}

SQLRETURN SetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        // Never under a statement call (HY010): an attribute may change the session.
        const SessionGate::Change change(connection.Gate());
        auto& dsi = connection.Dsi();
        // Lookup order is the property table, then the layer's own attributes, then the two
        // read-only ones, then the driver's custom properties. Anything else fails with an
        // invalid-identifier error naming the number.
        if (const AttrMapping* mapping = PropertyAttribute(attribute)) {
            if (mapping->kind == AttrKind::Text) {
                dsi.SetProperty(mapping->property, AttributeData::MakeWStringType(AttributeText(value, length, wide)));
            } else {
                // The value is checked before SetProperty, so an invalid access mode or autocommit
                // value leaves the property unchanged.
                CheckAttributeValue(attribute, NumberOf(value));
                dsi.SetProperty(mapping->property, AttributeData::MakeUInt32Type(NumberOf(value)));
            }
            return SQL_SUCCESS;
        }
        const auto layer = connection.layerAttributes.find(attribute);
        if (layer != connection.layerAttributes.end()) {
            // A request for any async mode other than off posts a warning, and the stored value is
            // never changed.
            if (attribute == SQL_ATTR_ASYNC_ENABLE && NumberOf(value) != SQL_ASYNC_ENABLE_OFF) {
                connection.Diags().Post(KitError(Support::DIAG_OPT_VAL_CHANGED, u"OptionValueChanged"));
                return SQL_SUCCESS;   // asynchronous execution stays off
            }
            // Other layer attributes keep the pointer argument's bits as given, and GetConnectAttr
            // returns them unchanged.
            layer->second = reinterpret_cast<uintptr_t>(value);
            return SQL_SUCCESS;
        }
        // These two are computed on read, so setting them is refused.
        if (attribute == SQL_ATTR_AUTO_IPD || attribute == SQL_ATTR_CONNECTION_DEAD)
            throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"ReadOnlyAttribute");
        if (!dsi.IsCustomProperty(attribute))
            throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidAttrIdentifier",
                           {simba_wstring(std::to_string(attribute))});
        // The driver's declared type of the custom property picks the conversion. String
        // properties are decoded as text; every other type keeps the raw pointer.
        if (dsi.GetCustomPropertyType(attribute) == Support::ATTR_WSTRING)
            dsi.SetCustomProperty(attribute, AttributeData::MakeWStringType(AttributeText(value, length, wide)));
        else
            dsi.SetCustomProperty(attribute, AttributeData::MakePointerType(value));
        return SQL_SUCCESS;
    });
}

SQLRETURN GetConnectAttr(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length, bool wide)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        auto& dsi = connection.Dsi();
        // The capacity is checked only when text is returned, so numeric attributes ignore the
        // buffer length argument.
        auto putText = [&](const simba_wstring& text) {
            RequireCapacity(capacity);
            PutText(connection.Diags(), wide ? TextTarget::WideBytes(value, capacity) : TextTarget::Ansi(value, capacity),
                    text, length);
        };
        if (const AttrMapping* mapping = PropertyAttribute(attribute)) {
            const auto property = dsi.GetProperty(mapping->property);
            // A property the driver does not hold reads as empty text or as 0.
            if (mapping->kind == AttrKind::Text)
                putText(property ? property->GetWStringValue() : simba_wstring(u""));
            else
                WriteNumber(value, length, property ? property->GetUInt32Value() : 0, sizeof(SQLUINTEGER));
            return SQL_SUCCESS;
        }
        const auto layer = connection.layerAttributes.find(attribute);
        if (layer != connection.layerAttributes.end()) {
            // Quiet mode holds a window handle and is returned pointer-sized; the other layer
            // attributes are returned as 32-bit numbers.
            const bool pointerSized = attribute == SQL_ATTR_QUIET_MODE;
            WriteNumber(value, length, layer->second, pointerSized ? sizeof(SQLULEN) : sizeof(SQLUINTEGER));
            return SQL_SUCCESS;
        }
        // Always reported as false, whatever the connection.
        if (attribute == SQL_ATTR_AUTO_IPD) {
            WriteNumber(value, length, SQL_FALSE, sizeof(SQLUINTEGER));
            return SQL_SUCCESS;
        }
        if (attribute == SQL_ATTR_CONNECTION_DEAD) {
            // The connection counts as dead exactly when the handle is not connected; the driver
            // is not asked.
            WriteNumber(value, length, connection.connected ? SQL_CD_FALSE : SQL_CD_TRUE, sizeof(SQLUINTEGER));
            return SQL_SUCCESS;
        }
        if (!dsi.IsCustomProperty(attribute))
            throw KitError(Support::DIAG_INVALID_ATTR_OPT_IDENT, u"InvalidAttrIdentifier",
                           {simba_wstring(std::to_string(attribute))});
        const Support::AttributeData* custom = dsi.GetCustomProperty(attribute);
        if (dsi.GetCustomPropertyType(attribute) == Support::ATTR_WSTRING)
            putText(custom ? custom->GetWStringValue() : simba_wstring(u""));
        else
            WriteNumber(value, length, custom ? reinterpret_cast<uintptr_t>(custom->GetPointerValue()) : 0,
                        sizeof(SQLULEN));
        return SQL_SUCCESS;
    });
}

SQLRETURN NativeSql(SQLHDBC handle, TextIn in, const TextTarget& out, SQLINTEGER* outLength)
{
    return Dispatch<ConnectionHandle>(handle, SQL_HANDLE_DBC, [&](ConnectionHandle& connection) {
        RequireConnected(connection);
        // Unlike the connect functions, a null input text is rejected here rather than read as
        // empty.
        RequirePointer(in.text);
        RequireCapacity(out.capacity);
        // The text as a statement with the default attributes would send it: the driver's
        // translation, then the ODBC escapes it left rewritten.
        simba_wstring native;
        connection.Dsi().ToNativeSQL(in.Get(), native);
        PutText(connection.Diags(), out, SQLEngine::ProcessOdbcEscapes(native), outLength);
        return SQL_SUCCESS;
    });
}

} // namespace ODBC
} // namespace Simba
