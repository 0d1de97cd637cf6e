/*
 * Creates the data engine of one statement and holds references to that statement and to its
 * connection. Prepare hands both to a new CXQueryExecutor for each SQL text. MakeNewMetadataTable
 * picks a metadata source by catalog request id and builds most of them on the connection with the
 * caller's escape and quote characters. The statement is checked before either reference is bound,
 * and FormatRestrictions serves only the trace log.
 */
#include "DataEngine/CXDataEngine.h"

#include "Core/CXConnection.h"
#include "Core/CXStatement.h"
#include "DataEngine/CXQueryExecutor.h"
#include "DataEngine/Metadata/CXColumnsMetadataSource.h"
#include "DataEngine/Metadata/CXKeysMetadataSources.h"
#include "DataEngine/Metadata/CXTablesMetadataSources.h"
#include "DataEngine/Metadata/CXTypeInfoMetadataSource.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXDataEngine";

// Runs inside the member initializer list, so a null statement or one without a parent connection
// throws the incident before m_statement.Connection() is called.
CXStatement& CheckedStatement(CXStatement* statement)
{
    if (statement == nullptr || statement->GetParentConnection() == nullptr)
        CX_THROW_INCIDENT("CXAssertionFailure", "no_connection");
    return *statement;
}

} // namespace

CXDataEngine::CXDataEngine(CXStatement* statement)
    : DSIDataEngine(statement), m_statement(CheckedStatement(statement)), m_connection(m_statement.Connection())
{
    CX_LOG_INFO(NS, CLS, "CXDataEngine", "Entering function");
}

std::unique_ptr<DSI::IQueryExecutor> CXDataEngine::Prepare(const simba_wstring& sql)
{
    CX_LOG_INFO(NS, CLS, "Prepare", "Entering function");
    // Each call builds a fresh executor, which takes the statement's query timeout at that moment,
    // so a timeout set later applies only to queries prepared afterwards.
    return std::make_unique<CXQueryExecutor>(sql, m_connection, m_statement);
}

std::unique_ptr<DSI::DSIMetadataSource> CXDataEngine::MakeNewMetadataTable(DSI::MetadataSourceId id,
                                                                           const DSI::MetadataRestrictions& restrictions,
                                                                           const simba_wstring& escapeChar,
                                                                           const simba_wstring& identifierQuoteChar,
                                                                           bool filterAsIdentifier)
{
    CX_LOG_TRACE(NS, CLS, "MakeNewMetadataTable",
                 "Metadata type: %u, Restrictions: %s, escapeChar: '%s', identifierQuoteChar: '%s', "
                 "filterAsIdentifer: %u",
                 static_cast<unsigned>(id), FormatRestrictions(restrictions).c_str(), escapeChar.GetAsUTF8().c_str(),
                 identifierQuoteChar.GetAsUTF8().c_str(), filterAsIdentifier ? 1u : 0u);
    // Only the columns and type-info sources receive the IsODBC3() flag, and type info also takes
    // the connection's useStandardTimestampColumnSize setting. The table-type list needs only the
    // restrictions.
    switch (id) {
    case DSI::DSI_TABLES_METADATA:
        return std::make_unique<CXTablesMetadataSource>(restrictions, m_connection, escapeChar, identifierQuoteChar,
                                                        filterAsIdentifier);
    case DSI::DSI_CATALOGONLY_METADATA:
        return std::make_unique<CXCatalogOnlyMetadataSource>(restrictions, m_connection, escapeChar,
                                                             identifierQuoteChar, filterAsIdentifier);
    case DSI::DSI_SCHEMAONLY_METADATA:
        return std::make_unique<CXSchemaOnlyMetadataSource>(restrictions, m_connection, escapeChar,
                                                            identifierQuoteChar, filterAsIdentifier);
    case DSI::DSI_COLUMNS_METADATA:
        return std::make_unique<CXColumnsMetadataSource>(restrictions, m_connection, escapeChar, identifierQuoteChar,
                                                         filterAsIdentifier, IsODBC3());
    case DSI::DSI_PRIMARY_KEYS_METADATA:
        return std::make_unique<CXPrimaryKeysMetadataSource>(restrictions, m_connection, escapeChar,
                                                             identifierQuoteChar, filterAsIdentifier);
    case DSI::DSI_FOREIGN_KEYS_METADATA:
        return std::make_unique<CXForeignKeysMetadataSource>(restrictions, m_connection, escapeChar,
                                                             identifierQuoteChar, filterAsIdentifier);
    case DSI::DSI_TABLETYPEONLY_METADATA: return std::make_unique<DSI::DSITableTypeOnlyMetadataSource>(restrictions);
    case DSI::DSI_TYPE_INFO_METADATA:
        return std::make_unique<CXTypeInfoMetadataSource>(restrictions, IsODBC3(),
                                                          m_connection.Settings().useStandardTimestampColumnSize);
    // An id with no case gets an empty source, so an unhandled catalog function returns zero rows
    // rather than an error.
    default: return std::make_unique<DSI::DSIEmptyMetadataSource>(restrictions);
    }
}

std::string CXDataEngine::FormatRestrictions(const DSI::MetadataRestrictions& restrictions)
{
    // Pairs are written in the restriction container's iteration order; no restrictions give "[]".
    std::string text = "[";
    for (const auto& restriction : restrictions)
        text += "(Key: " + std::to_string(restriction.first) + ",Value:" + restriction.second.GetAsUTF8() + ")";
    return text + "]";
}

} // namespace Caldrix
} // namespace Simba
