/*
 * Implements the driver's statement. It keeps the query timeout given at construction and updated
 * by SetProperty, creates the data engine that prepares its queries, and serves the single
 * read-only custom attribute. CustomStmtAttrTypes decides which attributes count as custom, and
 * m_attributes holds the stored value of each. Before handing a value out, GetCustomProperty
 * rebuilds it from m_queryId, which executors update through SetQueryId.
 */
#include "Core/CXStatement.h"

#include "Core/CXConnection.h"
#include "DataEngine/CXDataEngine.h"
#include "Platform/support/Logger.h"

namespace Simba {
namespace Caldrix {

using Support::AttributeData;
using Support::ErrorException;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXStatement";

// Each custom-attribute failure is a general error under the same message key, with the given text
// as its one parameter.
ErrorException CustomStmtAttrError(const char16_t* text)
{
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, u"CXCustomStmtAttrError",
                          {simba_wstring(text)});
}

} // namespace

const std::unordered_map<int32_t, Support::AttributeType> CustomStmtAttrTypes = {
    {QUERY_ID, Support::ATTR_WSTRING},
};

CXStatement::CXStatement(CXConnection* connection, uint32_t queryTimeout)
    : DSIStatement(connection), m_connection(connection), m_queryTimeout(queryTimeout)
{
    CX_LOG_INFO(NS, CLS, "CXStatement", "Entering function");
    // Stores the attribute up front so GetCustomProperty finds an entry before any query has run.
    m_attributes[QUERY_ID] = AttributeData::MakeWStringType(simba_wstring(m_queryId));
}

std::unique_ptr<DSI::DSIDataEngine> CXStatement::CreateDataEngine()
{
    CX_LOG_INFO(NS, CLS, "CreateDataEngine", "Entering function");
    return std::make_unique<CXDataEngine>(this);
}

bool CXStatement::IsCustomProperty(int32_t attribute)
{
    return CustomStmtAttrTypes.count(attribute) > 0;
}

Support::AttributeType CXStatement::GetCustomPropertyType(int32_t attribute)
{
    const auto found = CustomStmtAttrTypes.find(attribute);
    if (found == CustomStmtAttrTypes.end()) {
        CX_LOG_ERROR(NS, CLS, "GetCustomPropertyType", "No such attribute: %d", attribute);
        throw CustomStmtAttrError(u"No such attribute");
    }
    return found->second;
}

const AttributeData* CXStatement::GetCustomProperty(int32_t attribute)
{
    if (!IsCustomProperty(attribute)) {
        CX_LOG_ERROR(NS, CLS, "GetCustomProperty", "No such attribute: %d", attribute);
        throw CustomStmtAttrError(u"No such attribute");
    }
    const auto found = m_attributes.find(attribute);
    if (found == m_attributes.end()) {
        CX_LOG_ERROR(NS, CLS, "GetCustomProperty", "attribute %d does not exist", attribute);
        throw CustomStmtAttrError(u"Attribute not set");
    }
    // Refreshing after the lookup is fine: it replaces the pointer inside the same map entry, so
    // found->second then yields the new object. The returned pointer stays owned by the statement
    // and is replaced when a later call sees a different query id.
    RefreshStringAttribute(attribute);
    return found->second.get();
}

void CXStatement::RefreshStringAttribute(int32_t attribute)
{
    std::unique_ptr<AttributeData>& stored = m_attributes[attribute];
    if (stored->GetWStringValue().GetAsUTF8() != m_queryId)
        stored = AttributeData::MakeWStringType(simba_wstring(m_queryId));
}

void CXStatement::SetCustomProperty(int32_t attribute, std::unique_ptr<AttributeData> value)
{
    if (attribute == QUERY_ID) {
        CX_LOG_ERROR(NS, CLS, "SetCustomProperty", "Attribute %d not settable", attribute);
        throw CustomStmtAttrError(u"Attribute not settable");
    }
    if (!value) {
        CX_LOG_ERROR(NS, CLS, "SetCustomProperty", "Null attribute %s", "");
        throw CustomStmtAttrError(u"Null attribute");
    }
    if (value->GetAttributeType() != GetCustomPropertyType(attribute)) {
        CX_LOG_ERROR(NS, CLS, "SetCustomProperty", "Attribute type mismatch: %d", attribute);
        throw CustomStmtAttrError(u"Attribute type mismatch");
    }
}

void CXStatement::SetProperty(int32_t key, std::unique_ptr<AttributeData> value)
{
    // The seconds are read before the value is moved into the kit's handler. The kept timeout is
    // clamped to 32 bits, so 5000000000 becomes 4294967295.
    const bool isQueryTimeout = key == DSI::DSI_STMT_QUERY_TIMEOUT && value != nullptr;
    const uint64_t seconds = isQueryTimeout ? value->GetNativeUIntValue() : 0;
    DSIStatement::SetProperty(key, std::move(value));
    if (isQueryTimeout)
        m_queryTimeout = static_cast<uint32_t>(seconds > UINT32_MAX ? UINT32_MAX : seconds);
}

} // namespace Caldrix
} // namespace Simba
